#include "demo/live_run.h"

#include <cmath>
#include <cstdio>

#include "demo/command_line.h"
#include "demo/startup.h"
#include "demo/timeline.h"
#include "platform/gfx/display.h"
#include "platform/os/clock.h"
#include "platform/os/process.h"
#include "platform/os/signals.h"

namespace {

// What --stats reports: presents by the clock, steps by demo time.
struct LiveCounts {
  int64_t presents = 0;
  int32_t firstPresentMillis = 0;
  int32_t lastPresentMillis = 0;
  int64_t steps = 0;        // drawn and caught up, from the first drawn frame on
  int64_t letGo = 0;        // steps not taken where drawing fell more than a second behind
  float firstElapsed = 0.0f;
  float lastElapsed = 0.0f;
  bool onTheMusic = false;     // the run's clock is the music as heard
  double largestGapMillis = 0.0;  // the step on screen against the clock just after its present, from the second on
};

void PrintStats(const LiveCounts& counts) {
  // Rates over what followed the first present, which may wait for the display to settle.
  const double presentSeconds = (counts.lastPresentMillis - counts.firstPresentMillis) / 1000.0;
  const double presentRate = presentSeconds > 0.0 ? static_cast<double>(counts.presents - 1) / presentSeconds : 0.0;
  const double demoSeconds = (static_cast<double>(counts.lastElapsed) - counts.firstElapsed) / 1000.0;
  const double stepRate = demoSeconds > 0.0 ? static_cast<double>(counts.steps - 1) / demoSeconds : 0.0;
  std::fprintf(stderr, "korvessa: %lld frame%s presented, %.1f per second; %lld step%s, %.1f per second of demo time\n",
               static_cast<long long>(counts.presents), counts.presents == 1 ? "" : "s", presentRate,
               static_cast<long long>(counts.steps), counts.steps == 1 ? "" : "s", stepRate);
  // Said only where it happened: with these, the steps account for all of the demo time.
  if (counts.letGo > 0)
    std::fprintf(stderr, "korvessa: %lld step%s let go where drawing fell more than a second behind\n",
                 static_cast<long long>(counts.letGo), counts.letGo == 1 ? "" : "s");
  std::fprintf(stderr, "korvessa: picture and %s at most %.0f ms apart\n", counts.onTheMusic ? "music" : "clock",
               counts.largestGapMillis);
}

int32_t Ended(const LiveOptions& options, const LiveCounts& counts) {
  EndDemo();
  if (options.stats) PrintStats(counts);
  const int32_t signal = StopSignal();
  if (signal == 0) return 0;
  PrintStopLine(signal, "");
  return StopStatus(signal);
}

struct LiveHost {
  RunClock clock = ClockMillis;
  LiveCounts counts;
};

int32_t ReadLiveClock(void* context, int64_t) { return static_cast<LiveHost*>(context)->clock(); }

// The run's window events are handled here, once a frame.
bool LiveStopRequested(void*) { return StopRequested(PumpWindowEvents()); }

// Just after the present: how far the music (or the clock) has gone from the step now on screen.
void CountPresent(void* context, const DemoRun& run) {
  LiveHost& host = *static_cast<LiveHost*>(context);
  LiveCounts& counts = host.counts;
  const double gap = std::fabs(static_cast<double>(ElapsedAt(run, host.clock())) - VirtualMillisForFrame(run.frame));
  const int32_t presented = ClockMillis();
  if (counts.presents == 0) {
    counts.firstPresentMillis = presented;
    counts.firstElapsed = run.values.elapsed;
  } else if (gap > counts.largestGapMillis) {
    counts.largestGapMillis = gap;
  }
  counts.lastPresentMillis = presented;
  counts.lastElapsed = run.values.elapsed;
  ++counts.presents;
}

} // namespace

int32_t RunLive(const LiveOptions& options) {
  DemoRun run;
  StartOptions start;
  start.displayKind = options.window ? DisplayKind::Window : DisplayKind::FullScreen;
  start.watchForStop = true;
  SelectScreen(options.displayNumber);
  KeepDisplayMode(options.keepMode);
  LiveHost live;
  const StartResult started = StartDemo(&run, start);
  if (started == StartResult::Failed) return ScreenWasMissing() ? kUsageError : 1;
  if (started == StartResult::Stopped) {
    // The loading threads are still at work: end here, without the exit handlers.
    const int32_t status = Ended(options, live.counts);
    std::fflush(nullptr);
    ExitAtOnce(status);
  }
  // The run up to the start point, as a whole run has it there.
  SkipToFrame(&run, FramesBeforeMillis(options.fromMillis));
  live.clock = StartMusic(&run, ClockMillis, options.fromMillis);
  live.counts.onTheMusic = live.clock != ClockMillis;

  FrameHost host;
  host.context = &live;
  host.readClock = ReadLiveClock;
  host.stopRequested = LiveStopRequested;
  host.catchUp = true;
  host.shown = CountPresent;
  for (;;) {
    const FrameResult frame = RunFrame(&run, host);
    if (frame.outcome != FrameOutcome::Shown) break;
    // Steps from the first drawn frame on: those caught up before it are the start's.
    if (live.counts.presents > 1) {
      live.counts.steps += frame.caught.taken;
      live.counts.letGo += frame.caught.dropped;
    }
    ++live.counts.steps;
  }
  return Ended(options, live.counts);
}

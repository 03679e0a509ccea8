#include "demo/live_run.h"

#include <cstdio>

#include "demo/startup.h"
#include "demo/timeline.h"
#include "platform/clock.h"
#include "platform/display.h"
#include "platform/draw2d.h"
#include "platform/keyboard.h"

namespace {

struct PresentCount {
  int64_t frames = 0;
  int32_t firstMillis = 0;
  int32_t lastMillis = 0;
};

void CountPresent(PresentCount* count, int32_t now) {
  if (count->frames == 0) count->firstMillis = now;
  count->lastMillis = now;
  ++count->frames;
}

void PrintStats(const PresentCount& count) {
  // Rate over the presents after the first, which may wait for the display to settle.
  const double seconds = (count.lastMillis - count.firstMillis) / 1000.0;
  const double rate = seconds > 0.0 ? static_cast<double>(count.frames - 1) / seconds : 0.0;
  std::fprintf(stderr, "korvessa: %lld frames presented, %.1f per second\n", static_cast<long long>(count.frames),
               rate);
}

} // namespace

int64_t FramesBefore(int32_t millis) {
  if (millis <= 0) return 0;
  // floor(k * 1000 / 60) < millis  <=>  k * 1000 < millis * 60: ceil(millis * 60 / 1000) frames
  return (static_cast<int64_t>(millis) * kFramesPerSecond + 999) / 1000;
}

int32_t RunLive(const LiveOptions& options) {
  DemoRun run;
  StartOptions start;
  start.displayKind = options.window ? DisplayKind::Window : DisplayKind::FullScreen;
  if (!StartDemo(&run, start)) return 1;
  if (options.fromMillis > 0) {
    // The run up to the start point, as a whole run has it there.
    SuspendDrawing();
    StepFramesUntil(&run, FramesBefore(options.fromMillis));
    ResumeDrawing();
    Cls();
  }
  StartMusic(&run, ClockMillis, options.fromMillis);

  PresentCount presents;
  while (NextFrame(&run)) {
    const int32_t now = ClockMillis();
    // The run's window events are handled here, once a frame: KeyPresses
    // processes every pending one (keys, focus changes, close requests).
    const bool escape = KeyPresses(kKeyEscape) != 0;
    if (escape || (options.window && CloseRequested())) break;
    DrawFrame(&run, ElapsedAt(run, now));
    Flip(-1);
    CountPresent(&presents, ClockMillis());
    FinishFrame(&run);
  }
  EndDemo();
  if (options.stats) PrintStats(presents);
  return 0;
}

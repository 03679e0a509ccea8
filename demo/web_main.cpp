// The demo in a web page: the browser's animation callback is the host loop.
//
// The page loads the packed pictures and music, then main runs start-up as
// every host does and waits for the click (state 'ready'). The click starts
// the music; from then on each animation frame is a frame of the live run:
// read the clock (the music as heard, see platform/audio/sound_web.cpp), look for Escape,
// take the steps a slow frame missed, draw, present, clear. Escape or the
// end of the last scene ends the run (state 'ended'); a further click plays it
// again from the start (or the ?from= point) without loading anything again.
// Address parameters, as the desktop's options:
//   ?from=SECONDS   start that far in, as --from
//   ?frame=N        the test mode: frame N as --render draws it (the frames
//                   before it stepped, not drawn), published as a PNG data URL
//                   in window.korvessa.frame (state 'frame')
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "demo/number_text.h"
#include "demo/page_text.h"
#include "demo/startup.h"
#include "demo/timeline.h"
#include "platform/audio/sound.h"
#include "platform/gfx/display.h"
#include "platform/os/clock.h"
#include "platform/os/page.h"
#include "scenes/stage.h"

namespace {

enum class WebPhase { Ready, Playing, Ended };

struct WebHost {
  DemoRun run;
  WebPhase phase = WebPhase::Ready;
  int32_t fromMillis = 0;
  RunClock clock = ClockMillis;  // the music as heard once it plays
  FrameHost frameHost;
};

WebHost gHost;

int32_t ReadWebClock(void*, int64_t) { return gHost.clock(); }

// Escape (or the page's stop) ends the run at the next frame.
bool WebStopRequested(void*) { return StopRequested(PumpWindowEvents()); }

int32_t VirtualClockAtStart() { return VirtualMillisForFrame(0); }

// The test mode's frame, once presented: read back and published.
void PublishShownFrame(void*, const DemoRun& run) {
  SetPageElapsed(run.values.elapsed);
  std::vector<uint8_t> rgb(static_cast<size_t>(W) * H * 3);
  ReadBackBuffer(rgb.data());
  if (PublishFrame(rgb.data(), W, H)) SetPageState(PageState::Frame);
}

// The test mode: frame `frame` exactly as the render mode draws it.
void DrawTestFrame(int64_t frame) {
  DemoRun& run = gHost.run;
  StartMusic(&run, VirtualClockAtStart, 0);
  SkipToFrame(&run, frame);
  FrameHost host;  // the 60 Hz virtual clock
  host.shown = PublishShownFrame;
  if (RunFrame(&run, host).outcome != FrameOutcome::Shown)
    std::fprintf(stderr, "korvessa: frame %lld lies after the last scene\n", static_cast<long long>(frame));
}

void EndRun() {
  ShutdownSound();
  gHost.phase = WebPhase::Ended;
  SetPageState(PageState::Ended);
  ShowRunEnded();
}

// "Play again": the run from its start (or its ?from= point), loaded files kept.
void RestartRun() {
  RestartDemo(&gHost.run);
  SkipToFrame(&gHost.run, FramesBeforeMillis(gHost.fromMillis));
}

// One animation frame of the page.
bool WebFrame(void*) {
  DemoRun& run = gHost.run;
  if (gHost.phase != WebPhase::Playing) {
    // Keys pressed before the click (an Escape while "Click to play" shows)
    // are no part of the run the click starts.
    PumpWindowEvents();
    if (!TakePlayRequest()) return true;
    if (gHost.phase == WebPhase::Ended) RestartRun();
    gHost.clock = StartMusic(&run, ClockMillis, gHost.fromMillis);
    gHost.phase = WebPhase::Playing;
    SetPageState(PageState::Playing);
  }
  const FrameResult frame = RunFrame(&run, gHost.frameHost);
  if (frame.outcome != FrameOutcome::Shown) {
    EndRun();
    return true;
  }
  SetPageElapsed(frame.elapsed);
  return true;
}

} // namespace

int main() {
  std::string text;
  int64_t testFrame = -1;
  // The command line's grammar: ?from= as --from, ?frame= as one frame of --frames.
  if (PageParameter("frame", &text) && !ParseFrameNumber(text, &testFrame)) {
    std::fprintf(stderr, "korvessa: ?frame= needs a frame from 0 to %lld, not %s\n",
                 static_cast<long long>(LastFrame()), QuotedValue(text).c_str());
    return 1;
  }
  if (PageParameter("from", &text) && !ParseSeconds(text, &gHost.fromMillis)) {
    std::fprintf(stderr, "korvessa: ?from= needs seconds from 0 up to (not including) %lld, not %s\n",
                 static_cast<long long>(DemoMillis() / 1000), QuotedValue(text).c_str());
    return 1;
  }

  StartOptions start;
  start.displayKind = DisplayKind::FullScreen;
  start.soundOutput = testFrame >= 0 ? SoundOutput::Manual : SoundOutput::Device;
  if (StartDemo(&gHost.run, start) != StartResult::Started) return 1;
  if (testFrame >= 0) {
    DrawTestFrame(testFrame);
    return 0;
  }
  // The run up to the start point, as a whole run has it there.
  SkipToFrame(&gHost.run, FramesBeforeMillis(gHost.fromMillis));
  gHost.frameHost.readClock = ReadWebClock;
  gHost.frameHost.stopRequested = WebStopRequested;
  gHost.frameHost.catchUp = true;
  SetPageState(PageState::Ready);
  RunEachAnimationFrame(WebFrame, nullptr);
  return 0;
}

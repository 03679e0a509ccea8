// live_run: the demo played on a real display, full screen or in a window,
// with the music on the sound device and the system's clock.
//
// The loop of the live run: read the clock, handle the window events (Escape,
// and a desktop window's close request, end the run at once), draw, present,
// clear. With a start point, the frames before it are stepped without drawing
// under the 60 Hz virtual clock, then the music starts there and the scenes
// follow the real clock as usual.
#pragma once
#include <cstdint>

struct LiveOptions {
  bool window = false;      // a desktop window in place of full screen
  bool stats = false;       // on exit, print the frames presented and their rate
  int32_t fromMillis = 0;   // start this far into the demo
};

// Frames of the 60 Hz virtual clock that come before `millis`: those k with
// floor(k * 1000 / 60) < millis.
int64_t FramesBefore(int32_t millis);

// Plays the demo. Returns the exit status.
int32_t RunLive(const LiveOptions& options);

// live_run: the demo played on a real display, full screen or in a window,
// with the music on the sound device as its clock (the monotonic clock where
// no device plays it).
//
// The loop of the live run: read the clock, handle the window events (Escape,
// a desktop window's close request and a stop signal end the run at once),
// take the steps a slow machine had no time to draw, draw, present, clear.
// With a start point, the frames before it are stepped without drawing under
// the 60 Hz virtual clock, then the music starts there and the scenes follow
// the run's clock as usual.
#pragma once
#include <cstdint>

struct LiveOptions {
  bool window = false;      // a desktop window in place of full screen
  bool stats = false;       // on exit, print the frames presented and the steps taken, with their rates,
                            // and the largest gap seen between the picture and the music
  int32_t fromMillis = 0;   // start this far into the demo
  int32_t displayNumber = 0;  // the display to play on, counting from 1; 0: the primary one
  bool keepMode = false;      // full screen in the display's current mode, letterboxed
};

// Plays the demo. Returns the exit status: 0 at the end or on Escape,
// 128 + n when signal n stopped it, 1 when no display opens, 2 (the command
// line's error) when the display asked for is not there.
int32_t RunLive(const LiveOptions& options);

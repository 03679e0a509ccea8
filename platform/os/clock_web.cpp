// clock in a browser: the page's monotonic clock, performance.now() (see clock.h).
//
// A run with music follows the music as heard instead (SoundOutputHeardMillis
// in sound_web.cpp); this clock serves the runs without it. The origin is the
// first reading.
#include "platform/os/clock.h"

#include <emscripten/emscripten.h>

namespace {

struct ClockModule {
  bool started = false;
  int64_t originMillis = 0;
};

ClockModule gClock;

} // namespace

int32_t ClockMillis() {
  const int64_t now = static_cast<int64_t>(emscripten_get_now());
  if (!gClock.started) {
    gClock.originMillis = now;
    gClock.started = true;
  }
  return ClockMillisAt(now, gClock.originMillis);
}

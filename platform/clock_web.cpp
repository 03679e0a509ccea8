// clock in a browser: the music's clock (see clock.h).
//
// While the page's AudioContext runs, a reading is the context's time as
// heard (its output timestamp carried forward by the page's clock), so the
// scenes follow the music however the tab is throttled. Without Web Audio the
// page's own monotonic clock stands in. Which of the two is chosen at the
// first reading, also the origin, and kept: a context suspended later holds
// the clock still, as it holds the music.
#include "platform/clock.h"

#include <emscripten/emscripten.h>

EM_JS(int, korvessa_audio_running, (), {
  return Module.korvessaAudio && Module.korvessaAudio.state == 'running' ? 1 : 0;
});

// Milliseconds of the page's audio clock, or of performance.now().
EM_JS(double, korvessa_clock_millis, (int audioClock), {
  var audio = Module.korvessaAudio;
  if (audioClock) {
    if (audio.getOutputTimestamp) {
      var stamp = audio.getOutputTimestamp();
      if (stamp.contextTime > 0 && stamp.performanceTime > 0)
        return stamp.contextTime * 1000 + (performance.now() - stamp.performanceTime);
    }
    return audio.currentTime * 1000;
  }
  return performance.now();
});

namespace {

struct ClockModule {
  bool started = false;
  bool audioClock = false;
  int64_t originMillis = 0;
};

ClockModule gClock;

} // namespace

int32_t ClockMillisAt(int64_t monotonicMillis, int64_t originMillis) {
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(monotonicMillis - originMillis)));
}

int32_t ClockMillis() {
  if (!gClock.started) gClock.audioClock = korvessa_audio_running() != 0;
  const int64_t now = static_cast<int64_t>(korvessa_clock_millis(gClock.audioClock ? 1 : 0));
  if (!gClock.started) {
    gClock.originMillis = now;
    gClock.started = true;
  }
  return ClockMillisAt(now, gClock.originMillis);
}

// music_clock: the heard position from the device's requests (see music_clock.h).
#include "platform/audio/music_clock.h"

#include <algorithm>

// The whole struct is reset, including latestReading back to INT64_MIN, so the first reading after
// a start is never held back by an earlier run.
void StartMusicClock(MusicClock* clock, int32_t rate, int32_t bufferFrames, int32_t nowMillis) {
  *clock = MusicClock{};
  clock->rate = rate;
  clock->bufferFrames = bufferFrames;
  clock->requestMillis = nowMillis;
}

void NoteDeviceRequest(MusicClock* clock, int64_t handedFrames, int32_t nowMillis) {
  clock->handedFrames = handedFrames;
  clock->requestMillis = nowMillis;
}

int32_t MusicClockMillis(MusicClock* clock, int32_t nowMillis, bool carryOn) {
  if (clock->rate <= 0) return 0;
  const int64_t heardFrames = clock->handedFrames - clock->bufferFrames;
  // floor(frames * 1000 / rate), also below zero
  const int64_t scaled = heardFrames * 1000;
  // The ceiling is rounded on the magnitude so that negatives round down. Example at 48000 Hz:
  // -1024 frames gives -(1024000 + 47999) / 48000 = -22 ms, the floor of -21.33.
  const int64_t heardMillis = scaled >= 0 ? scaled / clock->rate : -((-scaled + clock->rate - 1) / clock->rate);
  const int64_t sinceRequest = std::max<int64_t>(0, static_cast<int64_t>(nowMillis) - clock->requestMillis);
  const int64_t bufferMillis = static_cast<int64_t>(clock->bufferFrames) * 1000 / clock->rate;
  // Example at 48000 Hz with a buffer of 1024: 4096 frames handed gives 64 ms heard. 30 ms since
  // the request is capped at the 21 ms buffer, so the reading is 85.
  const int64_t carried = carryOn ? sinceRequest : std::min(sinceRequest, bufferMillis);
  clock->latestReading = std::max(clock->latestReading, heardMillis + carried);
  return static_cast<int32_t>(clock->latestReading);
}

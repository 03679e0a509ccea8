// music_clock: the position of the sound being heard, from what the output
// device's callback has been handed, for a run whose clock is its music.
//
// The device asks for one buffer of frames at a time. When it asks, the
// frames handed before are playing or queued: the one heard now lies one
// buffer (the latency) behind them, which is when the run's first sample is
// heard, one buffer after the device starts. Between two requests the
// position is carried forward by the monotonic clock, by at most one buffer:
// a stalled device (the process stopped, the machine busy) holds the clock
// where the sound stopped instead of running on without it. A reading never
// runs backwards: a request that comes early moves the clock on, one that
// comes late holds it until it comes.
// Units: device frames and milliseconds of the monotonic clock (ClockMillis).
// The struct is plain data: the caller guards what its device thread writes.
#pragma once
#include <cstdint>

struct MusicClock {
  int32_t rate = 0;               // device frames per second; 0 until started
  int32_t bufferFrames = 0;       // one request's frames, the latency
  int64_t handedFrames = 0;       // handed to the device before its latest request
  int32_t requestMillis = 0;      // monotonic reading at that request
  int64_t latestReading = INT64_MIN;  // ms, the latest reading given
};

// The device starts at `nowMillis`: nothing handed yet, the first sample heard
// one buffer later.
void StartMusicClock(MusicClock* clock, int32_t rate, int32_t bufferFrames, int32_t nowMillis);
// The device asks for its next buffer at `nowMillis`, `handedFrames` having
// been handed before.
void NoteDeviceRequest(MusicClock* clock, int64_t handedFrames, int32_t nowMillis);
// Milliseconds of sound heard since the first sample at `nowMillis` (negative
// before it): never less than the reading before. With `carryOn` (a device
// that has stopped for good) the monotonic clock carries the position on
// without the one-buffer bound.
int32_t MusicClockMillis(MusicClock* clock, int32_t nowMillis, bool carryOn);

// The heard position from the device's requests: the buffer's latency, the
// carry between requests and its one-buffer bound, and never running backwards.
#include "platform/audio/music_clock.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>

namespace {

// 44.1 kHz with 441-frame buffers: a request every 10 ms, 10 ms of latency.
constexpr int32_t kRate = 44100;
constexpr int32_t kBuffer = 441;
constexpr int32_t kStart = 5000;  // monotonic ms when the device starts

// One event of a script: the device asks (request) or the run reads the clock.
struct Event {
  int32_t atMillis;
  int64_t handedFrames;  // >= 0: a request, with the frames handed before it; -1: a reading
  int32_t expected;      // for a reading: the clock's value
  bool carryOn = false;  // the device has stopped for good
};

struct Script {
  const char* name;
  Event events[8];
  int32_t count;
};

const Script kScripts[] = {
    {"before the first request: from minus the latency up to the first sample",
     {{kStart, -1, -10}, {kStart + 4, -1, -6}, {kStart + 10, -1, 0}, {kStart + 25, -1, 0}}, 4},
    {"requests on time: the position less one buffer, carried between them",
     {{kStart, 0, 0}, {kStart + 3, -1, -7}, {kStart + 10, 441, 0}, {kStart + 20, 882, 0}, {kStart + 27, -1, 17},
      {kStart + 30, 1323, 0}, {kStart + 30, -1, 20}}, 7},
    {"a stall: the clock holds one buffer past the last request, then goes on from it",
     {{kStart, 0, 0}, {kStart + 10, 441, 0}, {kStart + 15, -1, 5}, {kStart + 4010, -1, 10}, {kStart + 4011, 882, 0},
      {kStart + 4013, -1, 12}}, 6},
    {"a request that comes early moves the clock on; a late one only holds it",
     {{kStart, 0, 0}, {kStart + 8, -1, -2}, {kStart + 9, 441, 0}, {kStart + 9, -1, 0}, {kStart + 12, 882, 0},
      {kStart + 12, -1, 10}, {kStart + 15, -1, 13}}, 7},
    {"never backwards: a request behind an earlier reading leaves the reading",
     {{kStart, 0, 0}, {kStart + 10, 882, 0}, {kStart + 20, -1, 20}, {kStart + 21, 441, 0}, {kStart + 21, -1, 20},
      {kStart + 35, -1, 20}, {kStart + 36, 1764, 0}, {kStart + 36, -1, 30}}, 8},
    {"a device stopped for good: the monotonic clock carries it on",
     {{kStart, 0, 0}, {kStart + 10, 441, 0}, {kStart + 2010, -1, 2000, true}, {kStart + 2020, -1, 2010, true}}, 4},
};

void PrintTo(const Script& script, std::ostream* os) { *os << script.name; }

class MusicClockScript : public testing::TestWithParam<Script> {};

TEST_P(MusicClockScript, ReadsTheHeardPosition) {
  const Script& script = GetParam();
  SCOPED_TRACE(script.name);
  MusicClock clock;
  StartMusicClock(&clock, kRate, kBuffer, kStart);
  for (int32_t i = 0; i < script.count; ++i) {
    const Event& event = script.events[i];
    if (event.handedFrames >= 0) {
      NoteDeviceRequest(&clock, event.handedFrames, event.atMillis);
    } else {
      EXPECT_EQ(MusicClockMillis(&clock, event.atMillis, event.carryOn), event.expected)
          << "event " << i << " at " << event.atMillis - kStart << " ms";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Scripts, MusicClockScript, testing::ValuesIn(kScripts),
                         [](const testing::TestParamInfo<Script>& info) { return "script" + std::to_string(info.index); });

TEST(MusicClock, TenHoursOfFramesReadExactly) {
  MusicClock clock;
  StartMusicClock(&clock, 48000, 512, 0);
  const int64_t handed = int64_t{48000} * 3600 * 10 + 512;  // ten hours and a buffer
  NoteDeviceRequest(&clock, handed, 100);
  EXPECT_EQ(MusicClockMillis(&clock, 100, false), 36000000);
}

TEST(MusicClock, NoRateReadsZero) {
  MusicClock clock;
  EXPECT_EQ(MusicClockMillis(&clock, 1234, false), 0);
}

}  // namespace

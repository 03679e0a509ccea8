// clock: monotonic milliseconds (see clock.h).
#include "platform/clock.h"

#include <chrono>

int32_t ClockMillis() {
  // steady_clock is CLOCK_MONOTONIC on Linux: time since boot, never set back.
  const auto sinceEpoch = std::chrono::steady_clock::now().time_since_epoch();
  const int64_t millis = std::chrono::duration_cast<std::chrono::milliseconds>(sinceEpoch).count();
  // Low 32 bits read as signed; the conversion wraps modulo 2^32 (well defined since C++20).
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(millis)));
}

// clock: the millisecond counter the timeline reads.
//
// ClockMillis returns monotonic milliseconds counted from a fixed origin taken
// when the process starts, as a signed 32-bit value (the low 32 bits, read as
// signed), advancing in 1 ms steps. Counting from the process start keeps the
// readings small: a float start mark holds them exactly, and the counter
// cannot wrap during a run of under 24 days however long the machine is up.
#pragma once
#include <cstdint>

int32_t ClockMillis();

// Monotonic milliseconds from an arbitrary origin (the machine's start), never
// set back; for measuring spans of time.
int64_t MonotonicMillis();

// The reading for a monotonic time of `monotonicMillis` with the origin at
// `originMillis`: the difference, low 32 bits read as signed (the conversion
// wraps modulo 2^32, well defined since C++20). Every system's clock uses it.
inline int32_t ClockMillisAt(int64_t monotonicMillis, int64_t originMillis) {
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(monotonicMillis - originMillis)));
}

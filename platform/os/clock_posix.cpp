// clock on POSIX: monotonic milliseconds from the process start (see clock.h).
#include "platform/os/clock.h"

#include <chrono>

int64_t MonotonicMillis() {
  // steady_clock is CLOCK_MONOTONIC on Linux: time since boot, never set back,
  // not advancing while the machine sleeps.
  const auto sinceBoot = std::chrono::steady_clock::now().time_since_epoch();
  return std::chrono::duration_cast<std::chrono::milliseconds>(sinceBoot).count();
}

namespace {

// Taken during static initialisation, before main runs.
const int64_t gOriginMillis = MonotonicMillis();

} // namespace

int32_t ClockMillis() { return ClockMillisAt(MonotonicMillis(), gOriginMillis); }

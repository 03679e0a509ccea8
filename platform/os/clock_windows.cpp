// clock on Windows: the performance counter from the process start (see
// clock.h), with the system timer at 1 ms while the program runs.
#include "platform/os/clock.h"

#include <windows.h>
#include <timeapi.h>

namespace {

int64_t CounterFrequency() {
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  return frequency.QuadPart;
}

// Sleeps and waits wake on the system timer's tick, 15.6 ms by default: far
// too coarse to pace 60 frames a second. The finer tick is asked for once, at
// start, and given back when the program ends (the system would also drop it
// with the process).
struct TimerResolution {
  TimerResolution() { raised = timeBeginPeriod(1) == TIMERR_NOERROR; }
  ~TimerResolution() {
    if (raised) timeEndPeriod(1);
  }
  bool raised = false;
};

const int64_t gFrequency = CounterFrequency();
const TimerResolution gTimerResolution;

} // namespace

int64_t MonotonicMillis() {
  LARGE_INTEGER counter;
  QueryPerformanceCounter(&counter);
  // Whole seconds and the rest apart: counter * 1000 could overflow on a long uptime.
  const int64_t seconds = counter.QuadPart / gFrequency;
  const int64_t rest = counter.QuadPart % gFrequency;
  return seconds * 1000 + rest * 1000 / gFrequency;
}

namespace {

// Taken during static initialisation, before main runs (after gFrequency: same file, defined later).
const int64_t gOriginMillis = MonotonicMillis();

} // namespace

int32_t ClockMillis() { return ClockMillisAt(MonotonicMillis(), gOriginMillis); }

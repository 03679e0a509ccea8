// clock: the millisecond counter the timeline reads.
//
// ClockMillis returns a monotonic millisecond count as a signed 32-bit value
// (the low 32 bits, read as signed), advancing in 1 ms steps.
#pragma once
#include <cstdint>

int32_t ClockMillis();

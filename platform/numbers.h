// numbers: the arithmetic rules every animation step follows.
//
// Every run must draw the same frames, so conversions and trigonometry never
// depend on the compiler or the rounding mode:
// - Truncate: double -> int32 toward zero; NaN, infinities and values whose
//   nearest integer (ties to even) lies outside int32 give INT32_MIN. A plain
//   C++ cast of an out-of-range value is undefined behaviour, so code never casts.
// - DivInt: int32 division toward zero; never traps (x / 0 gives 0, INT32_MIN / -1 gives INT32_MIN).
// - SinDeg / CosDeg: argument in degrees, evaluated in double precision.
// - AddWrap: int32 sum that wraps modulo 2^32 as the machine's adder does,
//   never undefined behaviour; the demo's values stay far from the limits.
#pragma once
#include <cstdint>

constexpr double kRadiansPerDegree = 0.017453292519943295; // nearest double to pi/180

int32_t Truncate(double value);
int32_t DivInt(int32_t numerator, int32_t denominator);
double SinDeg(double degrees);
double CosDeg(double degrees);
int32_t AddWrap(int32_t a, int32_t b);

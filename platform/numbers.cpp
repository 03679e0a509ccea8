// numbers: truncation, integer division and degree trigonometry (see numbers.h).
#include "platform/numbers.h"

#include <cmath>
#include <limits>

namespace {

// Nearest-integer range of int32 with ties to even, as doubles (both exact):
// -2147483648.5 rounds to -2147483648 (even, inside), 2147483647.5 rounds to
// 2147483648 (even, outside).
constexpr double kLowestInRange = -2147483648.5;
constexpr double kFirstAboveRange = 2147483647.5;

} // namespace

int32_t Truncate(double value) {
  // The comparisons are false for NaN, so NaN and both infinities fall through.
  if (!(value >= kLowestInRange && value < kFirstAboveRange)) {
    return std::numeric_limits<int32_t>::min();
  }
  // std::trunc ignores the rounding mode; the result now fits int32 exactly.
  return static_cast<int32_t>(std::trunc(value));
}

int32_t DivInt(int32_t numerator, int32_t denominator) {
  if (denominator == 0) return 0;
  // The one quotient that overflows; it wraps to itself.
  if (denominator == -1 && numerator == std::numeric_limits<int32_t>::min()) return numerator;
  return numerator / denominator; // C++ integer division truncates toward zero
}

double SinDeg(double degrees) { return std::sin(degrees * kRadiansPerDegree); }

double CosDeg(double degrees) { return std::cos(degrees * kRadiansPerDegree); }

int32_t AddWrap(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

// Truncation, integer division and degree trigonometry.
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <limits>

#include "platform/numbers.h"

namespace {

constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
constexpr double kInf = std::numeric_limits<double>::infinity();

struct TruncateCase {
  double value;
  int32_t expected;
};

const TruncateCase kTruncateCases[] = {
    {2.7, 2},
    {-2.7, -2},
    {-0.4, 0},
    {0.9999999999, 0},
    {-0.0, 0},
    {2147483647.4, 2147483647},
    {2147483647.5, kMin}, // nearest integer (ties to even) is 2^31: out of range
    {2147483648.0, kMin},
    {-2147483648.0, kMin},
    {-2147483648.4, kMin},        // in range: truncates to -2^31 itself
    {-2147483648.5, kMin},        // tie rounds to even -2^31: still in range
    {-2147483648.6, kMin},        // nearest is -2^31 - 1: out of range
    {-2147483647.9, -2147483647},
    {1e300, kMin},
    {kInf, kMin},
    {-kInf, kMin},
    {std::numeric_limits<double>::quiet_NaN(), kMin},
};

TEST(Truncate, DropsTheFractionTowardZeroAndMapsOutOfRangeToMinimum) {
  for (const TruncateCase& c : kTruncateCases) {
    EXPECT_EQ(Truncate(c.value), c.expected) << "Truncate(" << c.value << ")";
  }
}

TEST(Truncate, IgnoresTheRoundingMode) {
  const int saved = std::fegetround();
  for (int mode : {FE_UPWARD, FE_DOWNWARD, FE_TONEAREST, FE_TOWARDZERO}) {
    ASSERT_EQ(std::fesetround(mode), 0);
    // volatile keeps the compiler from folding the calls at the default mode
    volatile double up = 2.7, down = -2.7, tie = 2147483647.5, inside = 2147483647.4;
    EXPECT_EQ(Truncate(up), 2) << "rounding mode " << mode;
    EXPECT_EQ(Truncate(down), -2) << "rounding mode " << mode;
    EXPECT_EQ(Truncate(tie), kMin) << "rounding mode " << mode;
    EXPECT_EQ(Truncate(inside), 2147483647) << "rounding mode " << mode;
  }
  std::fesetround(saved);
}

TEST(DivInt, TruncatesTowardZeroAndNeverTraps) {
  struct Case {
    int32_t numerator, denominator, expected;
  };
  const Case cases[] = {
      {-7, 6, -1}, {7, 6, 1}, {7, -6, -1}, {-7, -6, 1}, {1440, 2, 720}, {900, 2, 450},
      {-1, 6, 0},  {5, 0, 0}, {kMin, -1, kMin},          {kMin, 1, kMin},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DivInt(c.numerator, c.denominator), c.expected) << c.numerator << " / " << c.denominator;
  }
}

TEST(Trigonometry, TakesDegreesAndWorksInDoublePrecision) {
  EXPECT_EQ(SinDeg(90.0), 1.0);
  EXPECT_EQ(CosDeg(0.0), 1.0);
  EXPECT_EQ(SinDeg(0.0), 0.0);
  // sin of the double nearest to pi: a single-precision evaluation would give about -8.7e-8.
  EXPECT_EQ(SinDeg(180.0), 1.2246467991473532e-16);
  EXPECT_NEAR(CosDeg(60.0), 0.5, 1e-15);
  EXPECT_NEAR(SinDeg(-30.0), -0.5, 1e-15);
  EXPECT_NEAR(SinDeg(390.0), 0.5, 1e-15);
  // The demo's first particle: 150 degrees, distance from the check values.
  EXPECT_EQ(Truncate(SinDeg(150.0) * 300.0), 149);
}

TEST(AddWrap, SumsAndWrapsAtTheLimitsWithoutUndefinedBehaviour) {
  struct Case {
    int32_t a, b, expected;
  };
  const Case cases[] = {
      {720, -35, 685},
      {INT32_MAX, 1, INT32_MIN},
      {INT32_MIN, -1, INT32_MAX},
      {-5, -7, -12},
  };
  for (const Case& c : cases) EXPECT_EQ(AddWrap(c.a, c.b), c.expected) << c.a << " + " << c.b;
}

} // namespace

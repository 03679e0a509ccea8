// The fixed-start random generator: its check values and bound rule.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "scenes/random.h"

namespace {

class RandomTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetRandom(); }
};

TEST_F(RandomTest, StartsAt4660AndStepsThroughTheCheckStates) {
  EXPECT_EQ(RandomState(), 4660);
  // A unit draw takes two steps, so every second state is visible.
  RandomUnit();
  EXPECT_EQ(RandomState(), 539475828) << "second state";
  RandomUnit();
  EXPECT_EQ(RandomState(), 1951098782) << "fourth state";
}

TEST_F(RandomTest, UnitDrawsGiveTheCheckValues) {
  // The first two draws from the fixed start, each made of two generator states.
  EXPECT_EQ(RandomUnit(), 0.4189887270692887);
  EXPECT_EQ(RandomUnit(), 0.21256311710331344);
}

TEST_F(RandomTest, DemoSequenceOfBetweenDraws) {
  EXPECT_EQ(RandomBetween(360.0, 0.0), 150.83594174494394);
  EXPECT_EQ(RandomBetween(1000.0, 0.0), 212.56311710331343);
}

TEST_F(RandomTest, BetweenRunsFromTheSmallerBoundWhicheverComesFirst) {
  const double low = 10.0, high = 20.0;
  const double upperFirst = RandomBetween(high, low);
  ResetRandom();
  const double lowerFirst = RandomBetween(low, high);
  EXPECT_EQ(upperFirst, lowerFirst);
  EXPECT_EQ(upperFirst, 10.0 + 0.4189887270692887 * 10.0);
  EXPECT_EQ(RandomBetween(5.0, 5.0), 5.0) << "equal bounds give the bound";
  EXPECT_TRUE(std::isnan(RandomBetween(std::numeric_limits<double>::quiet_NaN(), 0.0)));
}

TEST_F(RandomTest, StaysInRangeOverALongRun) {
  constexpr int32_t kDraws = 200000;
  for (int32_t i = 0; i < kDraws; ++i) {
    const double r = RandomUnit();
    ASSERT_GE(r, 0.0);
    ASSERT_LT(r, 1.0);
    ASSERT_GE(RandomState(), 1);
    ASSERT_LE(RandomState(), 2147483646);
  }
}

} // namespace

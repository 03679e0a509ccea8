/*
 * Compares two equal-length byte arrays in one pass, summing absolute differences, counting values
 * within 2 and 4 levels and keeping the largest, then turns these into the mean and percentages
 * that the two bound checks test.
 */
#include "tools/renderer_diff/frame_difference.h"

#include <cstdlib>

FrameDifference CompareFrames(const uint8_t* a, const uint8_t* b, size_t values) {
  FrameDifference d;
  // With no values, both shares are set to 100 and the mean stays 0, so an empty comparison passes
  // both checks without dividing by zero.
  if (values == 0) {
    d.withinTwoPercent = 100.0;
    d.withinFourPercent = 100.0;
    return d;
  }
  uint64_t sum = 0;
  size_t withinTwo = 0;
  size_t withinFour = 0;
  for (size_t i = 0; i < values; ++i) {
    // Widening to int32 before subtracting keeps the sign, so 3 against 250 gives 247.
    const int32_t delta = std::abs(int32_t{a[i]} - int32_t{b[i]});
    sum += static_cast<uint64_t>(delta);
    if (delta <= 2) ++withinTwo;
    if (delta <= 4) ++withinFour;
    if (delta != 0) ++d.differingValues;
    if (delta > d.maxLevels) d.maxLevels = delta;
  }
  d.meanLevels = static_cast<double>(sum) / static_cast<double>(values);
  d.withinTwoPercent = 100.0 * static_cast<double>(withinTwo) / static_cast<double>(values);
  d.withinFourPercent = 100.0 * static_cast<double>(withinFour) / static_cast<double>(values);
  return d;
}

bool WithinRendererBounds(const FrameDifference& d) {
  // The mean test is strict here, so a mean of exactly 0.5 fails, while the architecture check
  // accepts a mean of exactly 1.0.
  return d.meanLevels < kRendererMeanBound && d.withinTwoPercent >= kRendererWithinTwoBound;
}

bool WithinArchitectureBounds(const FrameDifference& d) {
  return d.meanLevels <= kArchitectureMeanBound && d.withinFourPercent >= kArchitectureWithinFourBound;
}

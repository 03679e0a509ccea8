// frame_difference: how far apart two frames of the same size are, value by value.
//
// Frames are 8-bit RGB (or any equal-length byte arrays); a "value" is one
// channel of one pixel, a "level" one step of 255.
#pragma once
#include <cstddef>
#include <cstdint>

struct FrameDifference {
  double meanLevels = 0.0;      // mean absolute difference
  double withinTwoPercent = 0.0; // share of values at most 2 levels apart, percent
  double withinFourPercent = 0.0; // share of values at most 4 levels apart, percent
  int32_t maxLevels = 0;
  size_t differingValues = 0;
};

FrameDifference CompareFrames(const uint8_t* a, const uint8_t* b, size_t values);

// The bounds the two renderers keep on llvmpipe: mean under 0.5 level and
// 99.5 % of values within 2 levels.
constexpr double kRendererMeanBound = 0.5;
constexpr double kRendererWithinTwoBound = 99.5;
bool WithinRendererBounds(const FrameDifference& d);

// The bounds the same frames keep across processor architectures (the arm64
// program against the x86-64 one, each on its own llvmpipe, whose texture
// filtering differs by architecture): a mean of at most 1 level and 99 % of
// values within 4 levels.
constexpr double kArchitectureMeanBound = 1.0;
constexpr double kArchitectureWithinFourBound = 99.0;
bool WithinArchitectureBounds(const FrameDifference& d);

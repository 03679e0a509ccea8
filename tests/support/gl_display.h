// Shared off-screen display for the GL tests of one test binary.
#pragma once
#include <cstdint>
#include <vector>

// Opens the 1440 x 900 off-screen display once per process (later calls do
// nothing) and leaves the 2D layer in its defaults; aborts the test on failure.
void EnsureTestDisplay();

struct Rgb {
  uint8_t r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
};

// Back-buffer pixels in display coordinates: (0, 0) top-left, y downwards.
std::vector<uint8_t> ReadBackBufferRgb();
Rgb PixelAt(const std::vector<uint8_t>& frame, int32_t x, int32_t y);
Rgb ReadPixel(int32_t x, int32_t y);

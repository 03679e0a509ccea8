// Halo blur on the real off-screen display: the mean of eight shifted copies
// (2.16 pixels across, 1.35 up or down), darker where copies leave the frame.
#include <gtest/gtest.h>
#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "glow/capture.h"
#include "glow/effects.h"
#include "platform/gfx/draw2d.h"
#include "scenes/stage.h"
#include "tests/support/gl_display.h"
#include "tests/support/glow_fixture.h"

namespace {

using HaloBlurGl = GlowTest;

// Regions of a uniform frame of 160 after the blur, display coordinates,
// inclusive. A column or row whose shifted samples fall wholly outside the
// frame loses those copies (the texels there are black): the two outer columns
// each side lose three copies (5/8), the outer row top and bottom too, the
// second row keeps 0.65 of them, a corner keeps three copies (3/8).
struct Region {
  const char* name;
  int32_t x0, x1, y0, y1;
  double expected;
  double tolerance;
};

TEST_F(HaloBlurGl, UniformFrameStaysUniformInsideAndDarkensAlongTheEdges) {
  constexpr int32_t kGrey = 160;
  FillFrame(kGrey, kGrey, kGrey);
  HaloBlur();
  const std::vector<uint8_t> frame = ReadBackBufferRgb();

  const double fiveEighths = kGrey * 5.0 / 8.0;
  const double secondRow = kGrey * (5.0 + 3.0 * 0.65) / 8.0;
  const double corner = kGrey * 3.0 / 8.0;
  const Region regions[] = {
      {"inside", 3, W - 4, 2, H - 3, kGrey, 1.0},
      {"two left columns", 0, 1, 2, H - 3, fiveEighths, 1.0},
      {"two right columns", W - 2, W - 1, 2, H - 3, fiveEighths, 1.0},
      {"top row", 3, W - 4, 0, 0, fiveEighths, 1.0},
      {"bottom row", 3, W - 4, H - 1, H - 1, fiveEighths, 1.0},
      {"second row from the top", 3, W - 4, 1, 1, secondRow, 2.0},
      {"second row from the bottom", 3, W - 4, H - 2, H - 2, secondRow, 2.0},
      {"top-left corner", 0, 1, 0, 0, corner, 1.0},
      {"top-right corner", W - 2, W - 1, 0, 0, corner, 1.0},
      {"bottom-left corner", 0, 1, H - 1, H - 1, corner, 1.0},
      {"bottom-right corner", W - 2, W - 1, H - 1, H - 1, corner, 1.0},
  };
  for (const Region& r : regions) {
    double worst = 0.0;
    int32_t worstX = r.x0, worstY = r.y0;
    for (int32_t y = r.y0; y <= r.y1; ++y) {
      for (int32_t x = r.x0; x <= r.x1; ++x) {
        const Rgb v = PixelAt(frame, x, y);
        for (uint8_t channel : {v.r, v.g, v.b}) {
          const double error = std::abs(channel - r.expected);
          if (error > worst) {
            worst = error;
            worstX = x;
            worstY = y;
          }
        }
      }
    }
    EXPECT_LE(worst, r.tolerance) << r.name << " should be " << r.expected << "; worst at (" << worstX
                                  << ", " << worstY << ") is off by " << worst;
  }
}

// One white pixel on black: each copy moves its eighth of it by the offset,
// and the linear filter splits it between the two pixels around the shifted
// position (2.16 -> 0.84 at 2 and 0.16 at 3; 1.35 -> 0.65 at 1 and 0.35 at 2).
double ShiftWeight(int32_t pixel, double shift) {
  return std::max(0.0, 1.0 - std::abs(pixel - shift));
}

TEST_F(HaloBlurGl, SingleBrightPixelBecomesEightDimmerSpotsAroundIt) {
  constexpr int32_t kPx = 720;
  constexpr int32_t kPy = 450;
  constexpr int32_t kReach = 5; // pixels around it that the spots may touch
  constexpr double kAcross = 0.003 * 720.0; // pixels
  constexpr double kUp = 0.003 * 450.0;     // pixels
  FillFrame(0, 0, 0);
  SetColor(255, 255, 255);
  DrawRect(static_cast<float>(kPx), static_cast<float>(kPy), 1.0f, 1.0f);
  HaloBlur();
  const std::vector<uint8_t> frame = ReadBackBufferRgb();

  EXPECT_EQ(PixelAt(frame, kPx, kPy), (Rgb{0, 0, 0})) << "the pixel's own place receives nothing";
  // Display y grows downwards: a copy moved up (+o) lands at smaller y.
  const int32_t directions[8][2] = {{0, 1}, {0, -1}, {-1, 0}, {1, 0}, {1, 1}, {1, -1}, {-1, 1}, {-1, -1}};
  for (int32_t dy = -kReach; dy <= kReach; ++dy) {
    for (int32_t dx = -kReach; dx <= kReach; ++dx) {
      double expected = 0.0;
      for (const auto& d : directions) {
        expected += 255.0 / 8.0 * ShiftWeight(dx, d[0] * kAcross) * ShiftWeight(dy, -d[1] * kUp);
      }
      const Rgb v = PixelAt(frame, kPx + dx, kPy + dy);
      EXPECT_NEAR(v.g, expected, 2.0) << "offset (" << dx << ", " << dy << ")";
    }
  }
  int64_t elsewhere = 0;
  for (int32_t y = 0; y < H; ++y) {
    for (int32_t x = 0; x < W; ++x) {
      if (std::abs(x - kPx) <= kReach && std::abs(y - kPy) <= kReach) continue;
      const Rgb v = PixelAt(frame, x, y);
      elsewhere += v.r + v.g + v.b;
    }
  }
  EXPECT_EQ(elsewhere, 0) << "nothing may land further away";
}

} // namespace

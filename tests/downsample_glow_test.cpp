// Downsample glow on the real off-screen display: the frame squeezed to 40 x 40,
// stretched back (36 x 22.5 pixels a texel), tinted, alone or over the frame.
#include <gtest/gtest.h>
#include <GL/gl.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "glow/capture.h"
#include "glow/effects.h"
#include "platform/gfx/draw2d.h"
#include "platform/numbers.h"
#include "scenes/stage.h"
#include "tests/support/gl_display.h"
#include "tests/support/glow_fixture.h"

namespace {

constexpr float kGlowSize = 40.0f; // pixels, as every scene passes
constexpr int32_t kBlockWidth = 36; // W / 40 pixels; a block is 22.5 pixels tall

using DownsampleGlowGl = GlowTest;

// Smooth ramps: red rises to the right, green downwards.
void DrawGradient() {
  FillFrame(0, 0, 0);
  for (int32_t x = 0; x < W; ++x) {
    SetColor(DivInt(x * 255, W - 1), 0, 0);
    DrawRect(static_cast<float>(x), 0.0f, 1.0f, static_cast<float>(H));
  }
  SetBlend(kBlendAdditive);
  for (int32_t y = 0; y < H; ++y) {
    SetColor(0, DivInt(y * 255, H - 1), 0);
    DrawRect(0.0f, static_cast<float>(y), static_cast<float>(W), 1.0f);
  }
  SetBlend(kBlendAlpha);
  SetColor(255, 255, 255);
}

struct Extent {
  int32_t x0, x1, y0, y1; // inclusive, display coordinates
};

int32_t MaxChannelError(const std::vector<uint8_t>& frame, Extent e, Rgb expected) {
  int32_t worst = 0;
  for (int32_t y = e.y0; y <= e.y1; ++y) {
    for (int32_t x = e.x0; x <= e.x1; ++x) {
      const Rgb v = PixelAt(frame, x, y);
      worst = std::max({worst, std::abs(v.r - expected.r), std::abs(v.g - expected.g),
                        std::abs(v.b - expected.b)});
    }
  }
  return worst;
}

TEST_F(DownsampleGlowGl, ZeroColourWithRestoreLeavesTheFrameExactly) {
  for (bool nearest : {false, true}) {
    DrawPattern();
    const std::vector<uint8_t> before = ReadBackBufferRgb();
    DownsampleGlow(kGlowSize, nearest, true, 0.0f, 0.0f, 0.0f);
    EXPECT_TRUE(before == ReadBackBufferRgb()) << "nearestFilter " << nearest;
  }
}

// A uniform grey frame of 100 with the current colour white: the glow is the
// grey times the tint, alone or added to the frame. The linear glow mixes in
// the black texels around the square along its outer half block.
struct UniformCase {
  const char* name;
  bool nearestFilter;
  bool overFrame;
  float red, green, blue;
  Rgb expected;
  bool wholeFrame; // false: only away from the edges
};

void PrintTo(const UniformCase& c, std::ostream* os) { *os << c.name; }

class DownsampleGlowUniform : public DownsampleGlowGl, public ::testing::WithParamInterface<UniformCase> {};

TEST_P(DownsampleGlowUniform, GivesTheFrameTimesTheTint) {
  const UniformCase& c = GetParam();
  FillFrame(100, 100, 100);
  SetColor(255, 255, 255);
  DownsampleGlow(kGlowSize, c.nearestFilter, c.overFrame, c.red, c.green, c.blue);
  const std::vector<uint8_t> frame = ReadBackBufferRgb();
  const Extent inside = c.wholeFrame ? Extent{0, W - 1, 0, H - 1} : Extent{kBlockWidth, W - 1 - kBlockWidth, 23, H - 24};
  EXPECT_LE(MaxChannelError(frame, inside, c.expected), 1)
      << "expected (" << int{c.expected.r} << ", " << int{c.expected.g} << ", " << int{c.expected.b} << ")";
  if (!c.wholeFrame) {
    const Rgb edge = PixelAt(frame, 0, 450);
    EXPECT_LT(edge.b, c.expected.b - 10) << "the linear glow's outer half block fades to the black border";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DownsampleGlowUniform,
    ::testing::Values(UniformCase{"AloneNearest", true, false, 0.5f, 0.25f, 1.0f, {50, 25, 100}, true},
                      UniformCase{"AloneLinear", false, false, 0.5f, 0.25f, 1.0f, {50, 25, 100}, false},
                      UniformCase{"OverFrameNearest", true, true, 0.5f, 0.25f, 1.0f, {150, 125, 200}, true},
                      UniformCase{"OverFrameLinear", false, true, 0.5f, 0.25f, 1.0f, {150, 125, 200}, false}),
    [](const ::testing::TestParamInfo<UniformCase>& info) { return std::string(info.param.name); });

// On the gradient alone (tint 1): nearest shows flat 36 x 22.5 blocks with steps
// between them; linear is smooth inside a block.
class DownsampleGlowFilter : public DownsampleGlowGl, public ::testing::WithParamInterface<bool> {};

TEST_P(DownsampleGlowFilter, NearestGivesFlatBlocksLinearIsSmooth) {
  const bool nearestFilter = GetParam();
  const bool flat = nearestFilter;
  DrawGradient();
  DownsampleGlow(kGlowSize, nearestFilter, false, 1.0f, 1.0f, 1.0f);
  const std::vector<uint8_t> frame = ReadBackBufferRgb();

  // Block 10 across spans x 360..395; block 10 up spans window y 225..247.5,
  // display y 652..674. Measured two pixels inside its edges.
  int32_t minR = 255, maxR = 0, minG = 255, maxG = 0;
  for (int32_t y = 654; y <= 672; ++y) {
    for (int32_t x = 362; x <= 393; ++x) {
      const Rgb v = PixelAt(frame, x, y);
      minR = std::min<int32_t>(minR, v.r);
      maxR = std::max<int32_t>(maxR, v.r);
      minG = std::min<int32_t>(minG, v.g);
      maxG = std::max<int32_t>(maxG, v.g);
    }
  }
  if (flat) {
    EXPECT_EQ(maxR - minR, 0) << "a nearest block is flat across";
    EXPECT_EQ(maxG - minG, 0) << "a nearest block is flat up and down";
  } else {
    EXPECT_GE(maxR - minR, 3) << "the linear glow keeps ramping inside a block";
    EXPECT_GE(maxG - minG, 3) << "the linear glow keeps ramping inside a block";
  }

  // Block edges where nearest puts them: between x 395 and 396, and between
  // window rows 44 and 45 (display 855 and 854); not one pixel earlier.
  const int32_t row = 660;
  const int32_t column = 370;
  const int32_t stepAcross = PixelAt(frame, 396, row).r - PixelAt(frame, 395, row).r;
  const int32_t beforeAcross = PixelAt(frame, 395, row).r - PixelAt(frame, 394, row).r;
  const int32_t stepUp = PixelAt(frame, column, 855).g - PixelAt(frame, column, 854).g;
  const int32_t beforeUp = PixelAt(frame, column, 856).g - PixelAt(frame, column, 855).g;
  if (flat) {
    EXPECT_GE(stepAcross, 4) << "a step of about 6 between blocks 10 and 11 across";
    EXPECT_EQ(beforeAcross, 0);
    EXPECT_GE(stepUp, 4) << "a step of about 6 between blocks 1 and 2 up";
    EXPECT_EQ(beforeUp, 0);
  } else {
    EXPECT_LE(std::abs(stepAcross), 1) << "no step in the smooth glow";
    EXPECT_LE(std::abs(stepUp), 1) << "no step in the smooth glow";
  }
}

INSTANTIATE_TEST_SUITE_P(Filters, DownsampleGlowFilter, ::testing::Values(true, false));

// The shrink pass sets no colour: the colour the 2D layer last sent tints the
// whole glow. A white frame alone (tint 1) therefore shows that colour.
struct TintCase {
  Rgb colourInForce;
};

void PrintTo(const TintCase& c, std::ostream* os) {
  *os << "colour " << c.colourInForce;
}

class DownsampleGlowColourInForce : public DownsampleGlowGl, public ::testing::WithParamInterface<TintCase> {};

TEST_P(DownsampleGlowColourInForce, TintsTheGlow) {
  const Rgb c = GetParam().colourInForce;
  FillFrame(255, 255, 255);
  SetColor(c.r, c.g, c.b);
  DownsampleGlow(kGlowSize, true, false, 1.0f, 1.0f, 1.0f);
  EXPECT_LE(MaxChannelError(ReadBackBufferRgb(), Extent{0, W - 1, 0, H - 1}, c), 1)
      << "colour in force (" << int{c.r} << ", " << int{c.g} << ", " << int{c.b} << ")";
}

INSTANTIATE_TEST_SUITE_P(Colours, DownsampleGlowColourInForce,
                         ::testing::Values(TintCase{{0, 0, 0}}, TintCase{{255, 128, 0}}));

// As in scene 4: what the 2D layer draws after the call sits unblurred on top
// of the glow, with its own colour exactly.
TEST_F(DownsampleGlowGl, DrawingAfterTheCallSitsSharpOnTopOfTheGlow) {
  FillFrame(50, 50, 50);
  SetColor(10, 200, 30);
  DrawRect(300.0f, 200.0f, 100.0f, 80.0f);
  DownsampleGlow(kGlowSize, true, true, 0.5f, 0.5f, 0.5f);
  const std::vector<uint8_t> glowed = ReadBackBufferRgb();
  DrawRect(300.0f, 200.0f, 100.0f, 80.0f); // colour and alpha as before the call
  const std::vector<uint8_t> frame = ReadBackBufferRgb();

  EXPECT_EQ(MaxChannelError(frame, Extent{300, 399, 200, 279}, Rgb{10, 200, 30}), 0)
      << "the rectangle keeps its exact colour";
  EXPECT_NE(PixelAt(glowed, 350, 240), (Rgb{10, 200, 30})) << "the glow lay over it before";
  // The shrink ran under the rectangle's colour: 50 + 0.5 * 50 * colour / 255.
  const Rgb around = PixelAt(frame, 100, 700);
  EXPECT_NEAR(around.r, 50 + 0.5 * 50 * 10 / 255, 1) << "the background keeps its glow";
  EXPECT_NEAR(around.g, 50 + 0.5 * 50 * 200 / 255, 1) << "the background keeps its glow";
  EXPECT_NEAR(around.b, 50 + 0.5 * 50 * 30 / 255, 1) << "the background keeps its glow";
}

} // namespace

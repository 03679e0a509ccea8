// Echo zoom on the real off-screen display: what the fifteen copies add, where
// perspective puts them, and the 2D layer drawing right after.
#include <gtest/gtest.h>
#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "glow/capture.h"
#include "glow/effects.h"
#include "platform/gfx/draw2d.h"
#include "scenes/stage.h"
#include "tests/support/gl_display.h"
#include "tests/support/glow_fixture.h"

namespace {

constexpr float kCentreX = 720.0f; // display pixels
constexpr float kCentreY = 450.0f;

using EchoZoomGl = GlowTest;

int32_t MaxChannelError(const std::vector<uint8_t>& frame, Rgb expected) {
  int32_t worst = 0;
  for (size_t i = 0; i < frame.size(); i += 3) {
    worst = std::max(worst, std::abs(frame[i] - expected.r));
    worst = std::max(worst, std::abs(frame[i + 1] - expected.g));
    worst = std::max(worst, std::abs(frame[i + 2] - expected.b));
  }
  return worst;
}

// Bright regions of the red channel (4-connected), with their value-weighted centres.
struct Blob {
  double x = 0.0, y = 0.0;
  int32_t pixels = 0;
};

std::vector<Blob> FindBlobs(const std::vector<uint8_t>& frame, uint8_t threshold) {
  std::vector<uint8_t> seen(static_cast<size_t>(W) * H, 0);
  std::vector<Blob> blobs;
  std::vector<int32_t> stack;
  for (int32_t start = 0; start < W * H; ++start) {
    if (seen[start] || frame[static_cast<size_t>(start) * 3] <= threshold) continue;
    Blob blob;
    double weight = 0.0;
    seen[start] = 1;
    stack.push_back(start);
    while (!stack.empty()) {
      const int32_t at = stack.back();
      stack.pop_back();
      const int32_t x = at % W;
      const int32_t y = at / W;
      const double v = frame[static_cast<size_t>(at) * 3];
      blob.x += (x + 0.5) * v;
      blob.y += (y + 0.5) * v;
      weight += v;
      ++blob.pixels;
      const int32_t next[4][2] = {{x - 1, y}, {x + 1, y}, {x, y - 1}, {x, y + 1}};
      for (const auto& n : next) {
        if (n[0] < 0 || n[1] < 0 || n[0] >= W || n[1] >= H) continue;
        const int32_t to = n[1] * W + n[0];
        if (!seen[to] && frame[static_cast<size_t>(to) * 3] > threshold) {
          seen[to] = 1;
          stack.push_back(to);
        }
      }
    }
    blob.x /= weight;
    blob.y /= weight;
    blobs.push_back(blob);
  }
  return blobs;
}

TEST_F(EchoZoomGl, ZeroColourLeavesTheFrameUnchanged) {
  DrawPattern();
  const std::vector<uint8_t> before = ReadBackBufferRgb();
  EchoZoom(0.0f, 0.0f, 0.0f, 0.2f, 0.3f);
  EXPECT_TRUE(before == ReadBackBufferRgb()) << "adding fifteen black copies must change nothing";
}

// With no steps every copy lies exactly on the frame: value * (1 + 15 * colour).
struct ExactCopiesCase {
  int32_t grey;
  float red, green, blue;
  Rgb expected;
};

void PrintTo(const ExactCopiesCase& c, std::ostream* os) {
  *os << "grey " << c.grey << " colour " << c.red << "/" << c.green << "/" << c.blue;
}

class EchoZoomExactCopies : public EchoZoomGl, public ::testing::WithParamInterface<ExactCopiesCase> {};

TEST_P(EchoZoomExactCopies, EveryPixelGainsFifteenTimesItsColouredValue) {
  const ExactCopiesCase& c = GetParam();
  FillFrame(c.grey, c.grey, c.grey);
  EchoZoom(c.red, c.green, c.blue, 0.0f, 0.0f);
  EXPECT_LE(MaxChannelError(ReadBackBufferRgb(), c.expected), 2)
      << "grey " << c.grey << " should become (" << int{c.expected.r} << ", " << int{c.expected.g}
      << ", " << int{c.expected.b} << ") everywhere";
}

INSTANTIATE_TEST_SUITE_P(Colours, EchoZoomExactCopies,
                         ::testing::Values(ExactCopiesCase{40, 0.1f, 0.1f, 0.1f, {100, 100, 100}},
                                           ExactCopiesCase{40, 0.1f, 0.2f, 0.0f, {100, 160, 40}},
                                           ExactCopiesCase{100, 0.2f, 0.2f, 0.2f, {255, 255, 255}}));

// A small white square 60 pixels right of the centre. Copy i scales about the
// centre by 1 / (1 - 0.2 i) (1.25, 1.667, 2.5, 5) and turns by i * angle; one
// eye unit is 720 pixels across and 600 up, so a turned copy is stretched.
// Copy 5 lies on the eye plane and copies beyond it behind the eye: none shows.
struct PlacementCase {
  const char* name;
  float angleStep;
  double expected[5][2]; // the frame's own square first, then copies 1 to 4
};

void PrintTo(const PlacementCase& c, std::ostream* os) { *os << c.name; }

class EchoZoomPlacement : public EchoZoomGl, public ::testing::WithParamInterface<PlacementCase> {};

TEST_P(EchoZoomPlacement, OnlyFourCopiesReachTheScreenWherePerspectivePutsThem) {
  const PlacementCase& c = GetParam();
  constexpr float kSquareSide = 8.0f;  // pixels
  constexpr float kSquareOffset = 60.0f; // pixels right of the centre
  constexpr float kCopyColour = 0.5f;
  FillFrame(0, 0, 0);
  SetColor(255, 255, 255);
  DrawRect(kCentreX + kSquareOffset - kSquareSide / 2, kCentreY - kSquareSide / 2, kSquareSide,
           kSquareSide);
  EchoZoom(kCopyColour, kCopyColour, kCopyColour, 0.2f, c.angleStep);

  const std::vector<uint8_t> frame = ReadBackBufferRgb();
  const std::vector<Blob> blobs = FindBlobs(frame, 24);
  ASSERT_EQ(blobs.size(), 5u) << "the square and exactly four visible copies";
  for (int32_t i = 0; i < 5; ++i) {
    const double ex = c.expected[i][0];
    const double ey = c.expected[i][1];
    bool found = false;
    for (const Blob& b : blobs) found = found || (std::abs(b.x - ex) < 1.5 && std::abs(b.y - ey) < 1.5);
    EXPECT_TRUE(found) << (i == 0 ? "the square itself" : "copy ") << (i == 0 ? 0 : i) << " near ("
                       << ex << ", " << ey << ")";
    if (i > 0) {
      const Rgb centre = PixelAt(frame, static_cast<int32_t>(ex), static_cast<int32_t>(ey));
      EXPECT_NEAR(centre.r, 0.5 * 255, 2.0) << "copy " << i << " carries colour * texel";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Steps, EchoZoomPlacement,
    ::testing::Values(
        PlacementCase{"Straight", 0.0f, {{780, 450}, {795, 450}, {820, 450}, {870, 450}, {1020, 450}}},
        // 90 degrees a copy: right, then up, left, down and right again on the screen.
        PlacementCase{"Turning", 90.0f,
                      {{780, 450}, {720, 450 - 62.5}, {720 - 100, 450}, {720, 450 + 125}, {1020, 450}}}),
    [](const ::testing::TestParamInfo<PlacementCase>& info) { return std::string(info.param.name); });

// Copy i at scale 1 / (1 + 0.1 i): a point at a given distance from the centre
// is covered by the copies still large enough to reach it.
TEST_F(EchoZoomGl, NegativeStepShrinksTheCopiesTowardTheCentre) {
  FillFrame(100, 100, 100);
  EchoZoom(0.1f, 0.1f, 0.1f, -0.1f, 0.0f);
  const std::vector<uint8_t> frame = ReadBackBufferRgb();
  struct Probe {
    int32_t x, y, copies;
  };
  const Probe probes[] = {
      {2, 2, 0},        {W - 3, 450, 0}, {720, H - 3, 0}, // outside every copy (largest 0.909)
      {720 + 500, 450, 4},                                  // copies 1-4 reach 514 px, copy 5 480
      {720, 450 - 260, 7},                                  // copy 7 reaches 264.7 px up, copy 8 250
      {720, 450, 15},                                       // the centre: all of them
  };
  for (const Probe& p : probes) {
    const Rgb v = PixelAt(frame, p.x, p.y);
    EXPECT_NEAR(v.r, 100 + 10 * p.copies, 2) << "(" << p.x << ", " << p.y << ") should lie under " << p.copies
                                             << " copies";
  }
}

// The effect restores what the 2D layer's records claim, so the layer's next
// rectangle lands in place with its colour, alpha blending and no texture.
TEST_F(EchoZoomGl, TwoDLayerDrawsCorrectlyRightAfter) {
  FillFrame(100, 100, 100);
  SetColor(200, 0, 0);
  SetAlpha(0.5f);
  EchoZoom(0.1f, 0.1f, 0.1f, 0.2f, 0.3f);
  const std::vector<uint8_t> echoed = ReadBackBufferRgb();
  DrawRect(100.0f, 100.0f, 50.0f, 40.0f); // colour and alpha as set before the effect
  const std::vector<uint8_t> after = ReadBackBufferRgb();

  const double alpha = 127.0 / 255.0; // the alpha byte of 0.5
  for (int32_t y = 100; y < 140; ++y) {
    for (int32_t x = 100; x < 150; ++x) {
      const Rgb under = PixelAt(echoed, x, y);
      const Rgb got = PixelAt(after, x, y);
      ASSERT_NEAR(got.r, 200 * alpha + under.r * (1 - alpha), 1.0) << "(" << x << ", " << y << ")";
      ASSERT_NEAR(got.g, under.g * (1 - alpha), 1.0) << "(" << x << ", " << y << ")";
    }
  }
  const int32_t outside[][2] = {{99, 120}, {150, 120}, {120, 99}, {120, 140}};
  for (const auto& p : outside) {
    EXPECT_EQ(PixelAt(after, p[0], p[1]), PixelAt(echoed, p[0], p[1]))
        << "(" << p[0] << ", " << p[1] << ") lies outside the rectangle";
  }
}

} // namespace

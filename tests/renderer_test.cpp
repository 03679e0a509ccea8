// The two renderers: the OpenGL ES 2.0 one draws the sampled frames of every
// scene as the OpenGL 1.x one does (both on Mesa's llvmpipe here), within the
// renderers' bounds, and equal wherever no perspective copy is drawn; the
// frame comparison itself; the --renderer option.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "platform/gfx/picture.h"
#include "tests/support/binary_run.h"
#include "tools/renderer_diff/frame_difference.h"

namespace {

// ---- The comparison ----

struct DifferenceCase {
  std::vector<uint8_t> a, b;
  double mean;
  double withinTwo;
  int32_t max;
  bool withinBounds;
};

TEST(FrameDifference, MeanShareWithinTwoLevelsAndLargest) {
  const DifferenceCase cases[] = {
      {{10, 20, 30, 40}, {10, 20, 30, 40}, 0.0, 100.0, 0, true},
      {{0, 0, 0, 0}, {2, 0, 0, 0}, 0.5, 100.0, 2, false},     // mean 0.5 is not under 0.5
      {{0, 0, 0, 0}, {0, 0, 0, 1}, 0.25, 100.0, 1, true},
      {{255, 0, 0, 0}, {0, 0, 0, 0}, 63.75, 75.0, 255, false}, // one value in four far off
      {{5, 5}, {2, 8}, 3.0, 0.0, 3, false},                    // either direction counts
  };
  for (const DifferenceCase& c : cases) {
    const FrameDifference d = CompareFrames(c.a.data(), c.b.data(), c.a.size());
    EXPECT_DOUBLE_EQ(d.meanLevels, c.mean);
    EXPECT_DOUBLE_EQ(d.withinTwoPercent, c.withinTwo);
    EXPECT_EQ(d.maxLevels, c.max);
    EXPECT_EQ(WithinRendererBounds(d), c.withinBounds) << "mean " << d.meanLevels << ", within 2: " << d.withinTwoPercent;
  }
  // 995 of 1000 values within 2 levels is the bound itself.
  std::vector<uint8_t> zeros(1000, 0), some(1000, 0);
  for (int i = 0; i < 5; ++i) some[i] = 3;
  EXPECT_TRUE(WithinRendererBounds(CompareFrames(zeros.data(), some.data(), zeros.size())));
  some[5] = 3;
  EXPECT_FALSE(WithinRendererBounds(CompareFrames(zeros.data(), some.data(), zeros.size())));
}

TEST(FrameDifference, BoundsAcrossArchitectures) {
  struct Case {
    int32_t fourLevelsOff;  // values 4 levels apart, of 100
    int32_t fiveLevelsOff;  // values 5 levels apart
    int32_t farOff;         // values 101 levels apart
    double withinFour;
    bool withinBounds;
  };
  const Case cases[] = {
      {25, 0, 0, 100.0, true},  // mean 1 level is the bound itself
      {26, 0, 0, 100.0, false}, // mean 1.04
      {0, 1, 0, 99.0, true},    // 99 of 100 within 4 is the bound itself
      {0, 2, 0, 98.0, false},
      {0, 0, 1, 99.0, false},   // 99 % within 4, but the one far off lifts the mean to 1.01
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> a(100, 50), b(100, 50);
    int32_t i = 0;
    for (int32_t k = 0; k < c.fourLevelsOff; ++k) b[i++] = 54;
    for (int32_t k = 0; k < c.fiveLevelsOff; ++k) b[i++] = 45;
    for (int32_t k = 0; k < c.farOff; ++k) b[i++] = 151;
    const FrameDifference d = CompareFrames(a.data(), b.data(), a.size());
    EXPECT_DOUBLE_EQ(d.withinFourPercent, c.withinFour);
    EXPECT_EQ(WithinArchitectureBounds(d), c.withinBounds)
        << c.fourLevelsOff << " values 4 off, " << c.fiveLevelsOff << " 5 off, " << c.farOff << " far off: mean "
        << d.meanLevels << ", within 4: " << d.withinFourPercent;
  }
}

// ---- The renderers on the demo's frames ----

struct SampledFrame {
  int32_t frame;
  int32_t scene;
  bool identical; // no echo copies in perspective: the renderers agree on every value
};

void PrintTo(const SampledFrame& sample, std::ostream* out) {
  *out << "frame " << sample.frame << " (scene " << sample.scene << ")";
}

const SampledFrame kSampledFrames[] = {
    {10, 1, true},   {800, 1, true},   {1500, 2, true},  {3000, 3, false}, {3600, 4, true},
    {4200, 5, false}, {5200, 6, false}, {6300, 7, false}, {7000, 8, true},  {7680, 8, true},
};

class RendererFrames : public testing::TestWithParam<SampledFrame> {};

// Renders one frame with the renderer named and decodes it.
DecodedPicture RenderFrame(const std::filesystem::path& folder, const std::string& renderer, int32_t frame) {
  const std::filesystem::path out = folder / ("frames-" + renderer);
  const std::string range = std::to_string(frame) + ":" + std::to_string(frame);
  std::string output;
  const int32_t status =
      RunShell(KorvessaIn(folder, "--renderer " + renderer + " --render '" + out.string() + "' --frames " + range),
               &output);
  EXPECT_EQ(status, 0) << "--renderer " << renderer << " --frames " << range << ":\n" << output;
  char name[32];
  std::snprintf(name, sizeof name, "frame-%05d.png", static_cast<int>(frame));
  DecodedPicture picture;
  std::string error;
  EXPECT_TRUE(DecodePng((out / name).c_str(), &picture, &error)) << (out / name) << ": " << error;
  return picture;
}

TEST_P(RendererFrames, OpenGlEsFrameMatchesTheOpenGl1Frame) {
  const SampledFrame& sample = GetParam();
  const std::filesystem::path folder = DemoFolder("renderer-" + std::to_string(sample.frame));
  const DecodedPicture gl1 = RenderFrame(folder, "gl1", sample.frame);
  const DecodedPicture gles2 = RenderFrame(folder, "gles2", sample.frame);
  ASSERT_EQ(gl1.width, 1440);
  ASSERT_EQ(gl1.height, 900);
  ASSERT_EQ(gles2.width, gl1.width);
  ASSERT_EQ(gles2.height, gl1.height);
  ASSERT_EQ(gles2.pixels.size(), gl1.pixels.size());

  const FrameDifference d = CompareFrames(gl1.pixels.data(), gles2.pixels.data(), gl1.pixels.size());
  const std::string figures = "frame " + std::to_string(sample.frame) + " (scene " + std::to_string(sample.scene) +
                              "): mean " + std::to_string(d.meanLevels) + " levels, " +
                              std::to_string(d.withinTwoPercent) + " % within 2, max " + std::to_string(d.maxLevels);
  EXPECT_LT(d.meanLevels, kRendererMeanBound) << figures;
  EXPECT_GE(d.withinTwoPercent, kRendererWithinTwoBound) << figures;
  if (sample.identical) {
    EXPECT_EQ(d.differingValues, 0u) << figures;
  }
  std::filesystem::remove_all(folder);
}

INSTANTIATE_TEST_SUITE_P(EveryScene, RendererFrames, testing::ValuesIn(kSampledFrames),
                         [](const testing::TestParamInfo<SampledFrame>& info) {
                           return "Frame" + std::to_string(info.param.frame);
                         });

// ---- The option ----

TEST(RendererOption, AnUnknownNameIsOneLineAndAUsageError) {
  const std::filesystem::path folder = DemoFolder("renderer-option");
  std::string output;
  const int32_t status = RunShell(KorvessaIn(folder, "--renderer gl3 --render out --frames 0:0"), &output);
  EXPECT_EQ(status, 2) << output;
  EXPECT_EQ(output, "korvessa: --renderer needs gl1 or gles2, not 'gl3' (try --help)\n");
  EXPECT_FALSE(std::filesystem::exists(folder / "out")) << "nothing is rendered after a usage error";
  EXPECT_EQ(RunShell(KorvessaIn(folder, "--renderer"), &output), 2) << output;
  EXPECT_EQ(output, "korvessa: missing NAME after '--renderer' (try --help)\n");
}

} // namespace

// Assets: the pictures and music that make_assets writes, read back through the
// demo's own loaders (LoadPicture, DecodeSoundFile), and the tool's determinism.
//
// The decoding cases read the build's asset folder (KORVESSA_ASSET_DIR, made
// by the `assets` target); the determinism case runs the tool itself
// (MAKE_ASSETS_BINARY) into two temporary folders.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/audio/sound.h"
#include "platform/gfx/picture.h"
#include "tests/support/test_files.h"

#ifndef MAKE_ASSETS_BINARY
#error "assets_test is wired to the make_assets tool by the build (it needs libvorbisenc)"
#endif

namespace {

std::string AssetPath(const std::string& name) { return std::string(KORVESSA_ASSET_DIR) + "/" + name; }

// ---- pictures ----

struct PictureCase {
  const char* name;
  int32_t width, height;
  int32_t storedChannels; // in the file: 1 grey, 3 RGB (masked by the loader), 4 RGBA (keeps its alpha)
};

void PrintTo(const PictureCase& c, std::ostream* os) { *os << c.name; }

// Sizes follow where the scenes draw each picture on the 1440 x 900 display.
const PictureCase kPictures[] = {
    {"01.png", 960, 600, 3},  // scale 1.5 from (0, 0): fills the display
    {"02.png", 960, 600, 3},  // scale 1.5, swinging
    {"03.png", 600, 600, 3},  // scale 1.5 at x = 520: ends inside the display
    {"04.png", 640, 600, 3},  // scale 1.5 around x = 300: centred
    {"05.png", 1160, 700, 4}, // scale 1.3 at x = -50, soft alpha
    {"06.png", 960, 600, 4},  // scale 1.5, soft alpha
    {"07.png", 1440, 900, 3}, // scale 1: the whole display
    {"aa.png", 32, 32, 1},
    {"velmo.png", 64, 64, 3},
    {"fendra.png", 64, 64, 4},
};

class AssetPicture : public testing::TestWithParam<PictureCase> {};

uint8_t AlphaAt(const TImage& p, int32_t x, int32_t y) {
  return p.pixels[(static_cast<size_t>(y) * p.width + x) * 4 + 3];
}

TEST_P(AssetPicture, DecodesWithItsSizeAndChannelLayout) {
  const PictureCase& c = GetParam();
  DecodedPicture decoded;
  std::string error;
  ASSERT_TRUE(DecodePng(AssetPath(c.name).c_str(), &decoded, &error)) << c.name << ": " << error;
  EXPECT_EQ(decoded.width, c.width) << c.name;
  EXPECT_EQ(decoded.height, c.height) << c.name;
  EXPECT_EQ(decoded.channels, c.storedChannels) << c.name << ": channel layout in the file";

  const TImage* picture = LoadPicture(AssetPath(c.name).c_str(), -1);
  ASSERT_NE(picture, nullptr) << c.name << " must load with the demo's flags";
  EXPECT_EQ(picture->width, c.width);
  EXPECT_EQ(picture->height, c.height);
  EXPECT_EQ(picture->channels, 4) << c.name << ": masked or with alpha, every picture is drawn as RGBA";
}

// Masked pictures: the background is exactly black and so transparent, the
// shapes opaque; RGBA pictures: transparent around, soft alpha at the edges.
TEST_P(AssetPicture, HasTransparentSurroundsAndVisibleShapes) {
  const PictureCase& c = GetParam();
  const TImage* picture = LoadPicture(AssetPath(c.name).c_str(), -1);
  ASSERT_NE(picture, nullptr) << c.name;
  ASSERT_EQ(picture->channels, 4);
  const int32_t w = picture->width, h = picture->height;
  // The top corners are background in every picture (the closing screen's floor fills its bottom).
  EXPECT_EQ(AlphaAt(*picture, 0, 0), 0) << c.name << ": the top-left corner must be see-through";
  EXPECT_EQ(AlphaAt(*picture, w - 1, 0), 0) << c.name << ": the top-right corner must be see-through";
  int64_t opaque = 0, partial = 0;
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      const uint8_t a = AlphaAt(*picture, x, y);
      opaque += a == 255;
      partial += a > 0 && a < 255;
    }
  }
  const double area = static_cast<double>(w) * h;
  constexpr double kLeastShown = 0.005; // a picture that shows almost nothing is a fault
  if (c.storedChannels == 4) {
    EXPECT_GT(static_cast<double>(partial + opaque) / area, kLeastShown) << c.name;
    // Soft edges: a good share of what shows is partly transparent.
    EXPECT_GT(partial, opaque / 4) << c.name << ": an RGBA picture should carry soft alpha";
  } else {
    EXPECT_EQ(partial, 0) << c.name << ": masking gives only alpha 0 or 255";
    EXPECT_GT(static_cast<double>(opaque) / area, kLeastShown) << c.name;
  }
}

// The loader makes every exact black pixel transparent: an anti-aliased or
// dark inside pixel that comes out (0, 0, 0) would punch a hole into a shape,
// and a dim opaque pixel shows as a dark fringe over the particles.
class MaskedAssetPicture : public testing::TestWithParam<PictureCase> {};

TEST_P(MaskedAssetPicture, ShapesHaveNoHolesOrDarkFringes) {
  const PictureCase& c = GetParam();
  DecodedPicture d;
  std::string error;
  ASSERT_TRUE(DecodePng(AssetPath(c.name).c_str(), &d, &error)) << error;
  const int32_t n = d.channels;
  auto brightest = [&](int32_t x, int32_t y) {
    const uint8_t* p = &d.pixels[(static_cast<size_t>(y) * d.width + x) * n];
    return n == 1 ? p[0] : std::max({p[0], p[1], p[2]});
  };
  constexpr uint8_t kDim = 16;         // opaque but nearly black: a fringe
  constexpr double kMostDim = 0.06;    // share of opaque pixels allowed that dim (the outermost edge steps)
  int64_t holes = 0, shown = 0, dim = 0;
  for (int32_t y = 0; y < d.height; ++y) {
    for (int32_t x = 0; x < d.width; ++x) {
      const uint8_t v = brightest(x, y);
      if (v > 0) {
        ++shown;
        dim += v < kDim;
        continue;
      }
      if (x == 0 || y == 0 || x == d.width - 1 || y == d.height - 1) continue;
      // A black pixel whose four neighbours all show is a pinhole.
      holes += brightest(x - 1, y) > 0 && brightest(x + 1, y) > 0 && brightest(x, y - 1) > 0 && brightest(x, y + 1) > 0;
    }
  }
  EXPECT_EQ(holes, 0) << c.name << ": black pinholes inside shapes";
  ASSERT_GT(shown, 0) << c.name;
  EXPECT_LT(static_cast<double>(dim) / static_cast<double>(shown), kMostDim)
      << c.name << ": " << dim << " of " << shown << " shown pixels are nearly black";
}

std::string CaseName(const testing::TestParamInfo<PictureCase>& info) {
  const std::string name = info.param.name;
  return name.substr(0, name.find('.'));
}

std::vector<PictureCase> WithoutAlpha() {
  std::vector<PictureCase> masked;
  for (const PictureCase& c : kPictures) {
    if (c.storedChannels != 4) masked.push_back(c);
  }
  return masked;
}

INSTANTIATE_TEST_SUITE_P(Files, AssetPicture, testing::ValuesIn(kPictures), CaseName);
INSTANTIATE_TEST_SUITE_P(Files, MaskedAssetPicture, testing::ValuesIn(WithoutAlpha()), CaseName);

// ---- music ----

constexpr int32_t kRate = 44100;
constexpr double kLeastSeconds = 130.0;
constexpr double kCeiling = 0.8912509381337456; // -1 dBFS

const TSound* Music() {
  static TSound music;
  static const bool loaded = [] {
    std::string messages;
    const bool ok = DecodeSoundFile(AssetPath("korvessa.ogg").c_str(), kMaxSoundBytes, &music, &messages);
    std::fputs(messages.c_str(), stderr);
    return ok;
  }();
  return loaded ? &music : nullptr;
}

double Rms(const TSound& s, double from, double to) {
  const int64_t a = static_cast<int64_t>(from * kRate) * s.channels;
  const int64_t b = std::min(static_cast<int64_t>(to * kRate) * s.channels, static_cast<int64_t>(s.samples.size()));
  double sum = 0.0;
  for (int64_t i = a; i < b; ++i) sum += static_cast<double>(s.samples[i]) * s.samples[i];
  return b > a ? std::sqrt(sum / static_cast<double>(b - a)) / 32768.0 : 0.0;
}

TEST(AssetMusic, IsLongStereoAt44100AndPeaksBelowMinusOneDecibel) {
  const TSound* music = Music();
  ASSERT_NE(music, nullptr) << "korvessa.ogg must load through DecodeSoundFile";
  EXPECT_EQ(music->rate, kRate);
  EXPECT_EQ(music->channels, 2);
  EXPECT_GE(static_cast<double>(music->frames) / kRate, kLeastSeconds) << "the music must outlast the 129 s timeline";
  int32_t peak = 0;
  for (int16_t v : music->samples) peak = std::max(peak, std::abs(static_cast<int32_t>(v)));
  EXPECT_LE(peak / 32768.0, kCeiling) << "decoded peak " << peak << " is above -1 dBFS";
  EXPECT_GT(Rms(*music, 0.0, kLeastSeconds), 0.05) << "the music is far too quiet";
}

// The arrangement follows the scenes: quiet where a scene is a build-up, a
// break or the close, full where the groove runs. Windows sit inside sections.
struct SectionContrast {
  const char* what;
  double quietFrom, quietTo, loudFrom, loudTo;
};

TEST(AssetMusic, SectionsChangeAtTheSceneMarks) {
  const TSound* music = Music();
  ASSERT_NE(music, nullptr);
  constexpr double kContrast = 0.6; // the quiet part is at most this share of the loud part's RMS
  const SectionContrast cases[] = {
      {"build-up under the opening fade vs the first groove", 1.0, 8.0, 18.0, 34.0},
      {"the break of scene 4 vs the drop after it", 59.0, 61.1, 61.4, 78.9},
      {"the break of scene 4 vs the lift before it", 59.0, 61.1, 35.0, 58.6},
      {"the outro vs the climax before it", 118.0, 130.0, 95.5, 114.0},
  };
  for (const SectionContrast& c : cases) {
    const double quiet = Rms(*music, c.quietFrom, c.quietTo), loud = Rms(*music, c.loudFrom, c.loudTo);
    EXPECT_LT(quiet, kContrast * loud) << c.what << ": RMS " << quiet << " vs " << loud;
  }
}

// ---- determinism ----

const char* const kAssetFiles[] = {"01.png", "02.png", "03.png", "04.png", "05.png",    "06.png",
                                   "07.png", "aa.png", "velmo.png", "fendra.png", "korvessa.ogg"};

TEST(AssetTool, TwoRunsWriteTheSameBytes) {
  ScopedFolder first("assets"), second("assets");
  ASSERT_FALSE(first.path.empty());
  ASSERT_FALSE(second.path.empty());
  for (const ScopedFolder* folder : {&first, &second}) {
    const std::string command = std::string("'") + MAKE_ASSETS_BINARY + "' '" + folder->path.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }
  for (const char* name : kAssetFiles) {
    const std::vector<uint8_t> a = ReadFileBytes(first.path / name), b = ReadFileBytes(second.path / name);
    EXPECT_FALSE(a.empty()) << name << " was not written";
    EXPECT_TRUE(a == b) << name << " differs between two runs (" << a.size() << " vs " << b.size() << " bytes)";
  }
}

} // namespace

// Picture module: PNG decoding to 8 bits per channel, masking, refusal of bad
// files with one stderr line, and the texture made on a real OpenGL context.
#include "platform/gfx/picture.h"

#include <GL/gl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/gfx/draw2d.h"
#include "tests/support/gl_display.h"
#include "tests/support/png_fixture.h"
#include "tests/support/test_files.h"

namespace {

// Joins the KORVESSA_SOURCE_DIR macro with the folder of PNG suite files, so the tests read those
// files from the source tree and not from a copy.
std::string SuitePath(const std::string& name) {
  return std::string(KORVESSA_SOURCE_DIR) + "/tests/data/pngsuite/" + name;
}

// Copies each character of the text as one byte, with no terminating zero, so a file written from
// it holds exactly the text.
std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

// ---------------------------------------------------------------------------
// Decoding

struct DecodeCase {
  // Shown by SCOPED_TRACE when an expectation in this case fails.
  const char* name;
  // The PNG to write; its size, colour type, bit depth, interlacing and samples all come from
  // here.
  PngFixture fixture;
  // Channels the decoder must report, which can be more than the file stores, for example 4 for
  // grey with tRNS.
  int32_t channels;
  // Expected decoded bytes, row by row, with channels bytes for each pixel.
  std::vector<uint8_t> pixels;
};

// A width x height picture whose samples follow sample(x, y, channel), with the
// decoded bytes from expect(x, y, channel): for the interlaced cases, where
// every pass must land in the right place.
template <typename Sample, typename Expect>
DecodeCase Pattern(const char* name, PngFixture fixture, int32_t channels, Sample sample, Expect expect) {
  // Samples per pixel as the file stores them, which can differ from the decoded channels. In the
  // grey+alpha case below, the sample lambda tells s == 0 apart from the other sample, and the
  // expect lambda fills 4 channels.
  const int32_t stored = PngFixtureChannels(fixture.colorType);
  // The fixture comes in with no samples; the copy in c gets them, and pixels starts empty.
  DecodeCase c{name, fixture, channels, {}};
  // Rows on the outside and columns inside, so samples and expected bytes both run in PNG row
  // order. That order is what lets the interlaced cases check where each Adam7 pass put its
  // pixels.
  for (int32_t y = 0; y < fixture.height; ++y) {
    for (int32_t x = 0; x < fixture.width; ++x) {
      // Stored samples go to the file; decoded bytes go to the expectation. The two counts are
      // chosen apart, so one pixel can add a different number of each.
      for (int32_t s = 0; s < stored; ++s) c.fixture.samples.push_back(sample(x, y, s));
      for (int32_t k = 0; k < channels; ++k) c.pixels.push_back(expect(x, y, k));
    }
  }
  return c;
}

std::vector<DecodeCase> DecodeCases() {
  // Low bit depths scale up to fill a byte: 2-bit 3 becomes 255 (x85) and 4-bit 5 becomes 85
  // (x17). 16-bit samples keep their high byte. A tRNS list shorter than the palette leaves the
  // later entries at alpha 255, and a tRNS colour turns only the exactly matching pixel
  // transparent.
  std::vector<DecodeCase> cases = {
      {"palette 8-bit",
       {.width = 2, .colorType = 3, .samples = {1, 0}, .palette = {10, 20, 30, 200, 100, 50}},
       3,
       {200, 100, 50, 10, 20, 30}},
      {"palette 2-bit, tRNS shorter than the palette",
       {.width = 4, .colorType = 3, .bitDepth = 2, .samples = {0, 1, 2, 3},
        .palette = {1, 2, 3, 4, 5, 6, 7, 8, 9, 250, 251, 252}, .paletteAlpha = {0, 128}},
       4,
       {1, 2, 3, 0, 4, 5, 6, 128, 7, 8, 9, 255, 250, 251, 252, 255}},
      {"grey 1-bit, width not a whole byte",
       {.width = 5, .colorType = 0, .bitDepth = 1, .samples = {0, 1, 1, 0, 1}},
       1,
       {0, 255, 255, 0, 255}},
      {"grey 2-bit", {.width = 4, .colorType = 0, .bitDepth = 2, .samples = {0, 1, 2, 3}}, 1, {0, 85, 170, 255}},
      {"grey 4-bit", {.width = 3, .colorType = 0, .bitDepth = 4, .samples = {0, 5, 15}}, 1, {0, 85, 255}},
      {"grey 16-bit keeps the high byte",
       {.width = 3, .colorType = 0, .bitDepth = 16, .samples = {0x1234, 0xff00, 0x00ff}},
       1,
       {0x12, 0xff, 0x00}},
      {"RGB 16-bit", {.colorType = 2, .bitDepth = 16, .samples = {0xabcd, 0x0001, 0x80ff}}, 3, {0xab, 0x00, 0x80}},
      {"grey with tRNS becomes RGBA",
       {.width = 2, .colorType = 0, .samples = {7, 9}, .hasTrnsColor = true, .trnsGrey = 7},
       4,
       {7, 7, 7, 0, 9, 9, 9, 255}},
      {"RGB with tRNS becomes RGBA",
       {.width = 2, .colorType = 2, .samples = {1, 2, 3, 1, 2, 4}, .hasTrnsColor = true,
        .trnsRed = 1, .trnsGreen = 2, .trnsBlue = 3},
       4,
       {1, 2, 3, 0, 1, 2, 4, 255}},
      {"grey+alpha becomes RGBA", {.width = 2, .colorType = 4, .samples = {50, 200, 60, 0}}, 4,
       {50, 50, 50, 200, 60, 60, 60, 0}},
      {"grey+alpha 16-bit", {.colorType = 4, .bitDepth = 16, .samples = {0x4000, 0xc0ff}}, 4, {0x40, 0x40, 0x40, 0xc0}},
      {"RGB", {.width = 2, .height = 2, .colorType = 2, .samples = {0, 0, 0, 1, 2, 3, 4, 5, 6, 255, 254, 253}}, 3,
       {0, 0, 0, 1, 2, 3, 4, 5, 6, 255, 254, 253}},
      {"RGBA", {.width = 2, .colorType = 6, .samples = {0, 0, 0, 255, 9, 8, 7, 6}}, 4, {0, 0, 0, 255, 9, 8, 7, 6}},
  };
  // Eight bits per sample, so the file sample and the decoded byte are the same value. The
  // largest, 8*20 + 8*3 + 2 = 186, still fits a byte.
  cases.push_back(Pattern(
      "interlaced RGB 9 x 9", {.width = 9, .height = 9, .colorType = 2, .interlaced = true}, 3,
      [](int32_t x, int32_t y, int32_t s) { return uint16_t(x * 20 + y * 3 + s); },
      [](int32_t x, int32_t y, int32_t k) { return uint8_t(x * 20 + y * 3 + k); }));
  // An 11 x 7 picture does not divide evenly into the 8 x 8 Adam7 grid, so some passes get short
  // rows or none at all. Each 2-bit value v decodes to v*85.
  cases.push_back(Pattern(
      "interlaced grey 2-bit 11 x 7", {.width = 11, .height = 7, .colorType = 0, .bitDepth = 2, .interlaced = true}, 1,
      [](int32_t x, int32_t y, int32_t) { return uint16_t((x + 2 * y) % 4); },
      [](int32_t x, int32_t y, int32_t) { return uint8_t((x + 2 * y) % 4 * 85); }));
  // The grey sample puts x*25 in the high byte and 0x7f in the low byte; only the high byte may
  // survive. Grey spreads over R, G and B, and alpha takes y*25. For example x = 9 gives 225 in
  // channels 0 to 2.
  cases.push_back(Pattern(
      "interlaced grey+alpha 16-bit 10 x 10", {.width = 10, .height = 10, .colorType = 4, .bitDepth = 16, .interlaced = true},
      4, [](int32_t x, int32_t y, int32_t s) { return uint16_t(s == 0 ? (x * 25) << 8 | 0x7f : (y * 25) << 8); },
      [](int32_t x, int32_t y, int32_t k) { return uint8_t(k < 3 ? x * 25 : y * 25); }));
  return cases;
}

// Every case writes its fixture to the same temp name and decodes it again. The decoder must
// report the fixture's size, the widened channel count and each byte.
TEST(PictureDecode, FixturesDecodeToEightBitsPerChannel) {
  for (const DecodeCase& c : DecodeCases()) {
    SCOPED_TRACE(c.name);
    const std::string path = TempPath("decode.png");
    ASSERT_TRUE(WritePngFixture(path, c.fixture));
    DecodedPicture decoded;
    std::string error;
    // On failure the decoder's reason is printed with the case name from SCOPED_TRACE.
    ASSERT_TRUE(DecodePng(path.c_str(), &decoded, &error)) << error;
    EXPECT_EQ(decoded.width, c.fixture.width);
    EXPECT_EQ(decoded.height, c.fixture.height);
    EXPECT_EQ(decoded.channels, c.channels) << "channel count after decoding";
    EXPECT_EQ(decoded.pixels, c.pixels) << "decoded pixel bytes";
  }
}

// One pixel to look up in a decoded suite file, with its expected channel bytes.
struct SuitePixel {
  int32_t x, y;
  std::vector<uint8_t> value;
};

struct SuiteCase {
  // File name inside the pngsuite folder.
  const char* file;
  int32_t channels;
  std::vector<SuitePixel> pixels;
};

// Spot checks on pixels of real suite files. All of them are 32 x 32, so a few known pixels show
// that palette lookup, 16-bit reduction, grey+alpha widening and tRNS work on files not made by
// the fixture writer.
TEST(PictureDecode, SuiteFilesDecodeToKnownPixels) {
  const SuiteCase cases[] = {
      {"basn0g04.png", 1, {{0, 0, {0}}, {4, 0, {17}}, {8, 0, {34}}, {0, 5, {17}}}},
      {"basn3p02.png", 3, {{0, 0, {0, 0, 255}}, {4, 0, {255, 0, 0}}, {8, 0, {255, 255, 0}}, {12, 0, {0, 255, 0}}}},
      {"basn6a16.png", 4, {{0, 0, {255, 255, 0, 0}}, {1, 0, {247, 255, 0, 0}}}},
      {"basn4a08.png", 4, {{0, 0, {255, 255, 255, 0}}, {1, 0, {255, 255, 255, 8}}}},
      {"tbbn3p08.png", 4, {{0, 0, {255, 255, 255, 0}}, {5, 5, {242, 242, 242, 255}}}},
      {"ctzn0g04.png", 1, {{0, 0, {255}}, {9, 5, {255}}}},  // compressed text chunks skipped
  };
  for (const SuiteCase& c : cases) {
    SCOPED_TRACE(c.file);
    DecodedPicture decoded;
    std::string error;
    ASSERT_TRUE(DecodePng(SuitePath(c.file).c_str(), &decoded, &error)) << error;
    // These suite files are all 32 x 32, so a wrong size fails here before the offsets below are
    // used.
    EXPECT_EQ(decoded.width, 32);
    EXPECT_EQ(decoded.height, 32);
    // ASSERT and not EXPECT: the slicing below steps by this channel count, so a wrong count would
    // read the wrong bytes.
    ASSERT_EQ(decoded.channels, c.channels);
    for (const SuitePixel& p : c.pixels) {
      // Byte offset of pixel (x, y). For example (0, 5) with 1 channel is 5*32 + 0 = 160, and (4,
      // 0) with 3 channels is 12. size_t keeps the product from overflowing int.
      const size_t at = (static_cast<size_t>(p.y) * decoded.width + p.x) * decoded.channels;
      const std::vector<uint8_t> got(decoded.pixels.begin() + at, decoded.pixels.begin() + at + decoded.channels);
      EXPECT_EQ(got, p.value) << "pixel (" << p.x << ", " << p.y << ")";
    }
  }
}

// Each basi file is the Adam7-interlaced twin of the basn file with the same suffix. Comparing the
// whole pixel vectors checks every pixel, not just a few samples.
TEST(PictureDecode, InterlacedSuiteFilesMatchTheirPlainTwins) {
  for (const char* kind : {"0g04", "3p02", "4a08", "6a16"}) {
    SCOPED_TRACE(kind);
    DecodedPicture plain, interlaced;
    std::string error;
    ASSERT_TRUE(DecodePng(SuitePath(std::string("basn") + kind + ".png").c_str(), &plain, &error)) << error;
    ASSERT_TRUE(DecodePng(SuitePath(std::string("basi") + kind + ".png").c_str(), &interlaced, &error)) << error;
    EXPECT_EQ(interlaced.channels, plain.channels);
    EXPECT_EQ(interlaced.pixels, plain.pixels) << "Adam7 passes put together as the plain file";
  }
}

// ---------------------------------------------------------------------------
// Bad files: nullptr and exactly one stderr line "<path>: <reason>".

std::vector<uint8_t> HandMadePng(const std::vector<uint8_t>& header, const std::vector<uint8_t>& imageData) {
  // Signature, then IHDR with the given header bytes, one IDAT with the given data, then an empty
  // IEND. This lets a case pair any header with image data that the fixture encoder would never
  // produce.
  std::vector<uint8_t> file = PngSignature();
  AppendPngChunk(&file, "IHDR", header);
  AppendPngChunk(&file, "IDAT", imageData);
  AppendPngChunk(&file, "IEND", {});
  return file;
}

struct BadCase {
  const char* name;
  // A temp file for the written cases, or a suite file or special path for the others.
  std::string path;
  std::vector<uint8_t> contents;  // written to path unless writeFile is false
  // False for the missing file, the folder, the pipe and the suite files: writing would make them
  // ordinary files.
  bool writeFile;
  // Checked as a substring of the printed line, not the whole line.
  const char* reason;  // part of the reason the line must give
};

TEST(PictureLoad, BadFilesGiveNoPictureAndOneLine) {
  // A 16 x 16 RGB picture with varied samples (i*97 % 256), encoded once and then cut two ways
  // below.
  PngFixture noise{.width = 16, .height = 16, .colorType = 2};
  for (int32_t i = 0; i < 16 * 16 * 3; ++i) noise.samples.push_back(uint16_t(i * 97 % 256));
  std::vector<uint8_t> truncated = EncodePngFixture(noise);
  ASSERT_FALSE(truncated.empty());
  std::vector<uint8_t> noEnd = truncated;
  // IEND carries no data, so it is exactly 12 bytes at the end. Removing them leaves a file that
  // stops right after IDAT.
  noEnd.resize(noEnd.size() - 12);  // the IEND chunk: length, type, CRC
  // Cut in half after noEnd was copied from the whole file, so noEnd keeps every chunk except
  // IEND.
  truncated.resize(truncated.size() / 2);

  // Image data that must fail to inflate. The cases refused from their header never get this far.
  const std::vector<uint8_t> notZlib = {0x78, 0x9c, 0xff, 0xfe, 0xfd, 0x00, 0x13, 0x37, 0x42, 0x42};
  // A FIFO with no writer. It must be refused from its file type, because the existing comment
  // notes that opening it for reading would block.
  ASSERT_EQ(mkfifo(TempPath("pipe.png").c_str(), 0600), 0);
  // The size cases show where the limits sit. 16385 x 1 is refused for its side, while 16384 x
  // 16384 RGBA passes the side check and is refused for its bytes (16384*16384*4 = 1 GiB). 16000 x
  // 16000 grey is 256,000,000 bytes, but 1,024,000,000 once it is masked to RGBA.
  const BadCase cases[] = {
      {"missing file", TempPath("missing.png"), {}, false, "cannot open"},
      {"a folder", TempPathFolder().string(), {}, false, "a folder, not a regular file"},
      // Nobody writes to it: opened for reading, it would block for ever.
      {"a named pipe", TempPath("pipe.png"), {}, false, "a named pipe, not a regular file"},
      {"empty file", TempPath("empty.png"), {}, true, "empty"},
      {"text file", TempPath("text.png"), Bytes("this is a text file, not a picture\n"), true, "not a PNG"},
      {"truncated", TempPath("truncated.png"), truncated, true, "truncated"},
      {"ends after the image data", TempPath("noend.png"), noEnd, true, "truncated"},
      {"bad zlib stream", TempPath("zlib.png"), HandMadePng(PngHeaderData(2, 2, 8, 2), notZlib), true, "IDAT"},
      {"absurd header", TempPath("absurd.png"), HandMadePng(PngHeaderData(1000000, 1000000, 8, 2), notZlib), true,
       "exceeds"},
      {"side above the limit", TempPath("wide.png"), HandMadePng(PngHeaderData(16385, 1, 8, 0), notZlib), true,
       "exceeds"},
      {"decoded size above the limit", TempPath("large.png"), HandMadePng(PngHeaderData(16384, 16384, 8, 6), notZlib),
       true, "bytes"},
      // 256 MB of grey would become 1 GB once masked: the bound is on the RGBA form.
      {"grey that is too large as RGBA", TempPath("grey.png"), HandMadePng(PngHeaderData(16000, 16000, 8, 0), notZlib),
       true, "as RGBA"},
      {"zero side", TempPath("zero.png"), HandMadePng(PngHeaderData(0, 4, 8, 2), notZlib), true, "zero"},
      {"signature damaged", SuitePath("xs1n0g01.png"), {}, false, "not a PNG"},
      {"line ends converted", SuitePath("xcrn0g04.png"), {}, false, "not a PNG"},
      {"bad colour type", SuitePath("xc9n2c08.png"), {}, false, "color type"},
      {"bit depth 0", SuitePath("xd0n2c08.png"), {}, false, "bit depth"},
      {"no image data", SuitePath("xdtn0g01.png"), {}, false, "IEND"},
      {"header CRC", SuitePath("xhdn0g08.png"), {}, false, "CRC"},
      {"image data CRC", SuitePath("xcsn0g01.png"), {}, false, "CRC"},
  };
  // Every case goes through both entry points: LoadPicture, which prints, and DecodePicture, which
  // returns the reason.
  for (const BadCase& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.writeFile) {
      ASSERT_TRUE(WriteFileBytes(c.path, c.contents));
    }
    // gtest's internal capture gathers everything written to stderr until GetCapturedStderr
    // returns it.
    testing::internal::CaptureStderr();
    // -1 asks for the default flags, masked and filtered, as FillsThePictureAndDefaultsFlags
    // checks.
    const TImage* picture = LoadPicture(c.path.c_str(), -1);
    const std::string line = testing::internal::GetCapturedStderr();
    EXPECT_EQ(picture, nullptr);
    // rfind with position 0 only matches at the start, so this is a prefix test for "korvessa:
    // <path>: ".
    EXPECT_EQ(line.rfind("korvessa: " + c.path + ": ", 0), 0u) << "starts with the path: " << line;
    // The first newline must be the last character, so the output is one line that ends in a
    // newline.
    EXPECT_EQ(line.find('\n'), line.size() - 1) << "exactly one line: " << line;
    EXPECT_NE(line.find(c.reason), std::string::npos) << "names the fault: " << line;
    // The decode a loading thread runs gives the same reason and prints nothing.
    TImage decoded;
    std::string error;
    testing::internal::CaptureStderr();
    // Same path and flags as the load above; failure must also mean nothing is printed.
    EXPECT_FALSE(DecodePicture(c.path.c_str(), -1, &decoded, &error));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // The printed line is exactly the prefix, DecodePicture's reason and a newline. So LoadPicture
    // adds only the program name and the path.
    EXPECT_EQ("korvessa: " + c.path + ": " + error + "\n", line);
  }
}

// The memory entry point is the same decoder: same pixels, same reasons.
TEST(PictureDecode, MemoryDecodeMatchesTheFileDecode) {
  // Files for the two refusals with no PNG behind them: plain text, and zero bytes.
  const std::string text = TempPath("memory-text.png");
  const std::string empty = TempPath("memory-empty.png");
  ASSERT_TRUE(WriteFileBytes(text, Bytes("plain text\n")));
  ASSERT_TRUE(WriteFileBytes(empty, {}));
  // A mix of good files (palette, interlaced 16-bit alpha, tRNS) and bad ones (two CRC failures,
  // text, empty). Each one checks both outcomes.
  const std::string files[] = {SuitePath("basn3p02.png"), SuitePath("basi6a16.png"), SuitePath("tbbn3p08.png"),
                               SuitePath("xcsn0g01.png"), SuitePath("xhdn0g08.png"), text, empty};
  for (const std::string& path : files) {
    SCOPED_TRACE(path);
    // For the empty file this is a zero-length buffer, so the memory decoder sees size 0 and must
    // give the same refusal as the file decoder.
    const std::vector<uint8_t> bytes = ReadFileBytes(path);
    DecodedPicture fromFile, fromMemory;
    std::string fileError, memoryError;
    const bool fileOk = DecodePng(path.c_str(), &fromFile, &fileError);
    const bool memoryOk = DecodePngMemory(bytes.data(), bytes.size(), &fromMemory, &memoryError);
    EXPECT_EQ(memoryOk, fileOk);
    // The reasons match exactly, so the decoder's reason text holds nothing tied to reading from a
    // file.
    EXPECT_EQ(memoryError, fileError);
    EXPECT_EQ(fromMemory.width, fromFile.width);
    EXPECT_EQ(fromMemory.height, fromFile.height);
    EXPECT_EQ(fromMemory.channels, fromFile.channels);
    EXPECT_EQ(fromMemory.pixels, fromFile.pixels);
  }
}

// Inputs kept from the picture fuzzer (its minimised corpus and anything it
// ever failed on): each must load or be refused with one line, never crash
// (the sanitizer build runs this too).
TEST(PictureLoad, KeptFuzzInputsLoadOrGiveOneLine) {
  // Every regular file in this folder is one input; the README is skipped.
  const std::filesystem::path folder = std::filesystem::path(KORVESSA_SOURCE_DIR) / "tests/data/fuzz/picture";
  int32_t files = 0;
  // Passing an error_code makes a missing folder end the loop at once instead of throwing. The
  // count check below then fails for it.
  std::error_code missing;
  // directory_iterator visits entries in no particular order, so the files are checked
  // independently.
  for (const auto& entry : std::filesystem::directory_iterator(folder, missing)) {
    if (!entry.is_regular_file() || entry.path().filename() == "README") continue;
    ++files;
    const std::string path = entry.path().string();
    SCOPED_TRACE(path);
    testing::internal::CaptureStderr();
    const TImage* picture = LoadPicture(path.c_str(), -1);
    const std::string line = testing::internal::GetCapturedStderr();
    // A refusal must still be a single prefixed line. The reason is not checked, since these
    // inputs are arbitrary bytes.
    if (picture == nullptr) {
      EXPECT_EQ(line.rfind("korvessa: " + path + ": ", 0), 0u) << line;
      EXPECT_EQ(line.find('\n'), line.size() - 1) << "exactly one line: " << line;
    } else {
      // An accepted input must have a pixel buffer exactly as large as its sides and channels say.
      EXPECT_EQ(picture->pixels.size(), size_t(picture->width) * picture->height * picture->channels);
    }
  }
  // Guards against the test passing because it found nothing to read.
  EXPECT_GE(files, 1) << "no kept inputs in " << folder;
}

// ---------------------------------------------------------------------------
// The memory bound

TEST(PictureMemory, CostIsTheRgbaPixelsPlusTheTexture) {
  // Sides, load flags and the expected cost in bytes.
  struct CostCase {
    int32_t width, height, flags;
    uint64_t cost;
  };
  // The cost is RGBA pixels plus a texture whose sides are the next powers of two. 1440 x 900 pays
  // for 2048 x 1024 texels. 8192 x 8192 pays the same again, for 512 MiB. 8193 x 8191 jumps to
  // 16384 x 8192. 1 x 1 costs 4 + 4. A mipmapped 4 x 4 adds 64/3 = 21 with integer division. A
  // zero side costs nothing.
  const CostCase cases[] = {
      {1440, 900, kPictureDefaultFlags, 1440ull * 900 * 4 + 2048ull * 1024 * 4},
      {8192, 8192, kPictureDefaultFlags, 512ull * 1024 * 1024},
      {8193, 8191, kPictureDefaultFlags, 8193ull * 8191 * 4 + 16384ull * 8192 * 4},  // just over a power of two
      {1, 1, 0, 8},
      {4, 4, kPictureMipmapped, 64 + 64 + 64 / 3},  // the levels below add a third
      {0, 5, kPictureDefaultFlags, 0},
  };
  for (const CostCase& c : cases) {
    EXPECT_EQ(PictureMemoryCost(c.width, c.height, c.flags), c.cost) << c.width << " x " << c.height;
  }
}

// Each 64 x 64 picture costs 32 KiB. With 80 KiB to spend, two fit; a third
// is refused from its header (its image data is not even zlib), and a small
// one after it still fits: the bound is spent in load order.
TEST(PictureMemory, BudgetIsSpentInLoadOrderAndRefusesFromTheHeader) {
  // 64 x 64 RGB costs 64*64*4 for RGBA pixels plus 64*64*4 for the texture, 32768 bytes in all.
  // The 32 x 32 picture costs 8192.
  PngFixture square{.width = 64, .height = 64, .colorType = 2};
  square.samples.assign(64 * 64 * 3, 200);
  PngFixture small{.width = 32, .height = 32, .colorType = 2};
  small.samples.assign(32 * 32 * 3, 100);
  ASSERT_TRUE(WritePngFixture(TempPath("budget-1.png"), square));
  ASSERT_TRUE(WritePngFixture(TempPath("budget-2.png"), square));
  // A header for another 64 x 64 RGB picture, followed by data that cannot inflate. Being refused
  // with the budget reason, not an IDAT reason, shows the check happens before any inflating.
  ASSERT_TRUE(WriteFileBytes(TempPath("budget-3.png"),
                                HandMadePng(PngHeaderData(64, 64, 8, 2), {0x78, 0x9c, 0xff, 0xfe, 0xfd})));
  ASSERT_TRUE(WritePngFixture(TempPath("budget-4.png"), small));
  // 81920 bytes: 32768 + 32768 = 65536 fits, adding another 32768 would reach 98304 and does not,
  // while 65536 + 8192 = 73728 still fits.
  PictureBudget budget{.limit = 80 * 1024, .used = 0};
  struct Step {
    const char* file;
    bool loads;
    uint64_t usedAfter;
  };
  // usedAfter is checked after each step, so a refusal must leave used where it was.
  const Step steps[] = {{"budget-1.png", true, 32768}, {"budget-2.png", true, 65536},
                        {"budget-3.png", false, 65536}, {"budget-4.png", true, 65536 + 8192}};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.file);
    TImage picture;
    std::string error;
    // The fifth argument is the shared budget; each successful decode adds its cost to used.
    EXPECT_EQ(DecodePicture(TempPath(step.file).c_str(), -1, &picture, &error, &budget), step.loads) << error;
    EXPECT_EQ(budget.used, step.usedAfter);
    if (!step.loads) {
      EXPECT_NE(error.find("picture 64 x 64 refused: its pixels and texture (32 KiB) would take the pictures to "
                           "96 KiB, over their bound of 80 KiB"),
                std::string::npos)
          << error;
      // A refused picture comes back with no pixels, so nothing of it stays in memory.
      EXPECT_TRUE(picture.pixels.empty());
    }
  }
}

TEST(PictureMemory, CheckedPictureGivesTheSameVerdictAndKeepsNothing) {
  PngFixture good{.width = 5, .height = 4, .colorType = 2};
  good.samples.assign(5 * 4 * 3, 9);
  ASSERT_TRUE(WritePngFixture(TempPath("checked.png"), good));
  std::string error;
  // A small valid RGB file must pass the check.
  EXPECT_TRUE(CheckPicture(TempPath("checked.png").c_str(), &error)) << error;
  const std::string text = TempPath("checked-text.png");
  ASSERT_TRUE(WriteFileBytes(text, Bytes("not a picture\n")));
  std::string checkError, decodeError;
  TImage decoded;
  EXPECT_FALSE(CheckPicture(text.c_str(), &checkError));
  EXPECT_FALSE(DecodePicture(text.c_str(), -1, &decoded, &decodeError));
  // The check and the full decode must give the same reason text for the same bad file.
  EXPECT_EQ(checkError, decodeError);
}

// Kibibytes of a line of /proc/self/status ("VmRSS", "VmHWM"); -1 if missing.
int64_t StatusKib(const std::string& key) {
  // If the file cannot be opened, getline fails at once and the function returns -1.
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    // Status lines look like "VmRSS:   1234 kB". atoll skips the spaces after the colon and stops
    // at " kB", which gives the number of KiB.
    if (line.rfind(key + ":", 0) == 0) return std::atoll(line.c_str() + key.size() + 1);
  }
  return -1;
}

// A large picture goes onto its texture with no copy of the whole texture
// on the way, and its pixels go once the texture holds it: a drawn picture is
// in memory once.
TEST(PictureMemory, TextureIsMadeWithoutACopyAndThePixelsAreReleased) {
  // 8192 x 8192 RGBA is 8192*8192*4 / 1024 = 262144 KiB, and its power-of-two texture is the same
  // size.
  EnsureTestDisplay();
  constexpr int32_t kSide = 8192;  // 256 MiB as RGBA, a texture of the same size
  constexpr int64_t kPictureKib = int64_t{kSide} * kSide * 4 / 1024;
  TImage picture;
  picture.width = picture.height = kSide;
  picture.channels = 4;
  picture.flags = kPictureDefaultFlags;
  picture.pixels.assign(static_cast<size_t>(kSide) * kSide * 4, 0x5a);
  picture.path = "made-in-test";
  // Taken after the pixels are filled, so the baseline already holds one copy of the picture.
  const int64_t before = StatusKib("VmRSS");
  // Writing 5 to clear_refs resets the process's peak resident size (VmHWM) to its current size.
  // The peak read afterwards then measures only what texture making adds. Without that, the test
  // is skipped instead of measuring a stale peak.
  if (!(std::ofstream("/proc/self/clear_refs") << "5" << std::flush)) {
    GTEST_SKIP() << "cannot reset the peak memory mark here (/proc/self/clear_refs)";
  }
  ASSERT_TRUE(MakePictureTexture(&picture));
  const int64_t peak = StatusKib("VmHWM");
  // Checked after the call, so a failed read does not stop the texture being made and its pixels
  // checked first.
  ASSERT_GT(before, 0);
  EXPECT_TRUE(picture.pixels.empty());
  // Zero capacity, not just zero size: an emptied vector could still hold its 256 MiB.
  EXPECT_EQ(picture.pixels.capacity(), 0u) << "the pixels' memory is given back";
  // The texture adds one picture's worth; a texel copy on the way would add a second.
  EXPECT_LT(peak - before, kPictureKib + kPictureKib / 4) << "peak " << peak << " KiB from " << before << " KiB";
  // Still the picture, on the texture: a texel from its middle.
  GLint previous = 0;
  // The binding is saved and put back, so this query leaves the GL state as it was.
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
  glBindTexture(GL_TEXTURE_2D, picture.texture);
  GLint width = 0;
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
  // The texture is level 0 at the full 8192 side, so the picture was not scaled down.
  EXPECT_EQ(width, kSide);
  GLuint texture = picture.texture;
  // Frees the 256 MiB texture before later tests run on the same display.
  glDeleteTextures(1, &texture);
}

// ---------------------------------------------------------------------------
// Loading and masking

// Bytes of an RGBA pixel row by row, for readable expectations.
using Rgba = std::vector<uint8_t>;

// 3 x 2 RGB where only the second pixel is black, loaded once with default flags and once filtered
// only.
TEST(PictureLoad, FillsThePictureAndDefaultsFlags) {
  const std::string path = TempPath("fields.png");
  ASSERT_TRUE(WritePngFixture(path, {.width = 3, .height = 2, .colorType = 2,
                                     .samples = {9, 9, 9, 0, 0, 0, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9}}));
  const TImage* byDefault = LoadPicture(path.c_str(), -1);
  ASSERT_NE(byDefault, nullptr);
  EXPECT_EQ(byDefault->width, 3);
  EXPECT_EQ(byDefault->height, 2);
  EXPECT_EQ(byDefault->flags, kPictureDefaultFlags) << "-1 stands for masked and filtered";
  EXPECT_EQ(byDefault->channels, 4) << "masked: RGBA";
  EXPECT_EQ(byDefault->frames, 1);
  // All three mask components add up to zero, so the mask colour is black.
  EXPECT_EQ(byDefault->mask_r + byDefault->mask_g + byDefault->mask_b, 0);
  // Loading makes no texture; MaskedBackgroundShowsWhatIsBehindAnAlphaPictureCovers checks that
  // the first draw makes it.
  EXPECT_EQ(byDefault->texture, 0u) << "the texture waits for the first draw";

  const TImage* filteredOnly = LoadPicture(path.c_str(), kPictureFiltered);
  ASSERT_NE(filteredOnly, nullptr);
  EXPECT_NE(filteredOnly, byDefault) << "every load is a picture of its own";
  EXPECT_EQ(filteredOnly->channels, 3) << "unmasked RGB stays RGB";
  // Byte 3 of an RGB buffer is the red of the second pixel, the black one. Without the mask flag
  // it stays 0 and no alpha channel is added.
  EXPECT_EQ(filteredOnly->pixels[3], 0) << "unmasked black stays black";
  // Reading byDefault after a second load checks that loading does not invalidate pointers
  // returned earlier.
  EXPECT_EQ(byDefault->width, 3) << "earlier pictures keep their place";
}

// DecodePicture then KeepPicture makes what LoadPicture makes, masking included.
TEST(PictureLoad, DecodeThenKeepMatchesLoad) {
  const std::string path = TempPath("kept.png");
  ASSERT_TRUE(WritePngFixture(path, {.width = 3, .height = 2, .colorType = 2,
                                     .samples = {9, 8, 7, 0, 0, 0, 1, 2, 3, 4, 5, 6, 0, 0, 0, 7, 7, 7}}));
  // -1 covers the masked RGBA result, and kPictureFiltered the unmasked RGB one.
  for (const int32_t flags : {-1, kPictureFiltered}) {
    SCOPED_TRACE(flags);
    const TImage* loaded = LoadPicture(path.c_str(), flags);
    ASSERT_NE(loaded, nullptr);
    TImage decoded;
    std::string error;
    ASSERT_TRUE(DecodePicture(path.c_str(), flags, &decoded, &error)) << error;
    // KeepPicture returns a stored picture built from the decoded one. A null input gives null, as
    // the last check shows.
    const TImage* kept = KeepPicture(&decoded);
    ASSERT_NE(kept, nullptr);
    EXPECT_NE(kept, loaded) << "a picture of its own";
    // The decode records the path, so keeping needs no path of its own.
    EXPECT_EQ(kept->path, path);
    EXPECT_EQ(kept->flags, loaded->flags);
    EXPECT_EQ(kept->width, loaded->width);
    EXPECT_EQ(kept->height, loaded->height);
    EXPECT_EQ(kept->channels, loaded->channels);
    EXPECT_EQ(kept->pixels, loaded->pixels);
  }
  EXPECT_EQ(KeepPicture(nullptr), nullptr);
}

struct MaskCase {
  const char* name;
  PngFixture fixture;
  // Bytes expected after loading with default flags: RGBA, 4 per pixel.
  std::vector<uint8_t> rgba;
};

// Each exactly black pixel gets alpha 0 and the truncated mean of its non-black 8 neighbours,
// taken from the original picture. For example (1,1) sees A and C and becomes 20,40,60. (3,1) sees
// D diagonally and becomes 200,100,50. (3,0) and (2,2) see only black and stay 0,0,0,0. Non-black
// pixels get alpha 255.
TEST(PictureMask, BlackBecomesTransparentWithTheNeighbourAverage) {
  // A = (30,60,90), C = (10,20,31), D = (200,100,50), all others black:
  //   B A B B B
  //   C B B B B
  //   B B B B D
  const uint16_t A[] = {30, 60, 90}, C[] = {10, 20, 31}, D[] = {200, 100, 50}, B[] = {0, 0, 0};
  PngFixture field{.width = 5, .height = 3, .colorType = 2};
  // Pixels listed row by row; each pointer adds its three samples.
  for (const uint16_t* p : {B, A, B, B, B, C, B, B, B, B, B, B, B, B, D}) {
    field.samples.insert(field.samples.end(), p, p + 3);
  }
  const MaskCase cases[] = {
      {"RGB field",
       field,
       {
           20, 40, 60, 0,  30, 60, 90, 255, 30, 60, 90, 0,  0, 0, 0, 0,        0, 0, 0, 0,  // (0,0) avg A,C (121/2 = 60)
           10, 20, 31, 255, 20, 40, 60, 0,  30, 60, 90, 0,  200, 100, 50, 0,   200, 100, 50, 0,
           10, 20, 31, 0,  10, 20, 31, 0,  0, 0, 0, 0,      200, 100, 50, 0,   200, 100, 50, 255,
       }},
      {"grey spreads into RGB", {.width = 3, .colorType = 0, .samples = {0, 1, 0}},
       {1, 1, 1, 0, 1, 1, 1, 255, 1, 1, 1, 0}},
      {"only exact black is masked", {.width = 2, .colorType = 2, .samples = {0, 0, 1, 0, 0, 0}},
       {0, 0, 1, 255, 0, 0, 1, 0}},
      {"all black stays black", {.width = 2, .height = 2, .colorType = 0, .samples = {0, 0, 0, 0}},
       {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
  };
  // All cases reuse one temp name, and each load must return 4 channels.
  for (const MaskCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = TempPath("mask.png");
    ASSERT_TRUE(WritePngFixture(path, c.fixture));
    const TImage* picture = LoadPicture(path.c_str(), -1);
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->channels, 4);
    EXPECT_EQ(picture->pixels, c.rgba);
  }
}

// Pictures that already carry alpha, in three forms (RGBA, grey+alpha, RGB with a tRNS colour),
// must come through unmasked even under default flags.
TEST(PictureMask, PicturesWithAlphaAreNotMasked) {
  const PngFixture withAlpha[] = {
      {.width = 2, .colorType = 6, .samples = {0, 0, 0, 255, 10, 0, 0, 255}},
      {.width = 2, .colorType = 4, .samples = {0, 255, 10, 128}},
      {.width = 2, .colorType = 2, .samples = {0, 0, 0, 5, 5, 5}, .hasTrnsColor = true,
       .trnsRed = 5, .trnsGreen = 5, .trnsBlue = 5},
  };
  // In the tRNS case only the keyed (5,5,5) pixel becomes transparent, and it keeps its own
  // colour. Black keeps alpha 255 in every case.
  const Rgba expected[] = {
      {0, 0, 0, 255, 10, 0, 0, 255},
      {0, 0, 0, 255, 10, 10, 10, 128},
      {0, 0, 0, 255, 5, 5, 5, 0},
  };
  for (size_t i = 0; i < std::size(withAlpha); ++i) {
    SCOPED_TRACE(i);
    const std::string path = TempPath("alpha.png");
    ASSERT_TRUE(WritePngFixture(path, withAlpha[i]));
    const TImage* picture = LoadPicture(path.c_str(), -1);
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->pixels, expected[i]) << "black stays black and opaque";
  }
}

// ---------------------------------------------------------------------------
// Textures on the off-screen display

TEST(PictureTexture, PowerOfTwoAtLeast) {
  // Sides of zero or less give 1. Anything above 1 << 30 stops at 1 << 30, since 1 << 31 does not
  // fit an int32_t: INT32_MAX gives 1 << 30.
  const int32_t cases[][2] = {{-5, 1}, {0, 1}, {1, 1}, {2, 2}, {3, 4}, {200, 256}, {256, 256}, {257, 512},
                              {900, 1024}, {1440, 2048}, {1 << 30, 1 << 30}, {INT32_MAX, 1 << 30}};
  for (const auto& c : cases) EXPECT_EQ(PowerOfTwoAtLeast(c[0]), c[1]) << "side " << c[0];
}

// Builds a picture in memory with no file, so texture tests choose channels, pixels and flags
// directly.
TImage MakeImage(int32_t width, int32_t height, int32_t channels, std::vector<uint8_t> pixels, int32_t flags) {
  TImage picture;
  picture.width = width;
  picture.height = height;
  picture.channels = channels;
  picture.pixels = std::move(pixels);
  picture.flags = flags;
  picture.path = "made-in-test";
  return picture;
}

// Reads one parameter of the given texture and rebinds the previous texture, so tests can query
// without changing the 2D binding.
GLint TexParameter(uint32_t texture, GLenum name) {
  GLint previous = 0, value = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
  glBindTexture(GL_TEXTURE_2D, texture);
  glGetTexParameteriv(GL_TEXTURE_2D, name, &value);
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
  return value;
}

TEST(PictureTexture, SidesArePowersOfTwo) {
  EnsureTestDisplay();
  const int32_t cases[][4] = {
      {300, 200, 512, 256}, {1440, 900, 2048, 1024}, {1, 1, 1, 1}, {256, 256, 256, 256}, {257, 3, 512, 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c[0] << " x " << c[1]);
    // One grey channel of value 7 per pixel. The texture is still stored as RGBA8, as checked
    // below.
    TImage picture = MakeImage(c[0], c[1], 1, std::vector<uint8_t>(static_cast<size_t>(c[0]) * c[1], 7), 3);
    ASSERT_TRUE(MakePictureTexture(&picture));
    ASSERT_NE(picture.texture, 0u);
    EXPECT_EQ(picture.textureWidth, c[2]);
    EXPECT_EQ(picture.textureHeight, c[3]);
    // ReadTexels gives the size OpenGL itself reports for level 0, not the fields kept in the
    // picture.
    const Texels texels = ReadTexels(picture.texture, 0);
    EXPECT_EQ(texels.width, c[2]) << "the GL texture's own width";
    EXPECT_EQ(texels.height, c[3]);
    GLint format = 0;
    glBindTexture(GL_TEXTURE_2D, picture.texture);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
    glBindTexture(GL_TEXTURE_2D, 0);
    EXPECT_EQ(format, GL_RGBA8);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    const uint32_t first = picture.texture;
    // A second call on a picture that already has a texture succeeds and keeps the same name.
    EXPECT_TRUE(MakePictureTexture(&picture));
    EXPECT_EQ(picture.texture, first) << "made once only";
  }
}

// Pictures and texels written as one value v per pixel: a picture pixel is
// (v), (v, v+1, v+2) or (v, v+1, v+2, v+3) by its channels; a texel is the
// RGBA that pixel uploads as (alpha 255 without alpha); v = 0 in the expected
// texels means an all-zero texel, never sampled.
struct LayoutCase {
  const char* name;
  int32_t width, height, channels;
  // One value per picture pixel, expanded by PictureBytes.
  std::vector<uint8_t> values;
  int32_t texWidth, texHeight;
  // One value per texel, expanded by TexelBytes; 0 marks an empty texel.
  std::vector<uint8_t> expected;
};

// Value v becomes v, v+1, … for each channel. For example v = 10 with 3 channels gives 10, 11, 12.
std::vector<uint8_t> PictureBytes(const std::vector<uint8_t>& values, int32_t channels) {
  std::vector<uint8_t> bytes;
  for (uint8_t v : values) {
    for (int32_t k = 0; k < channels; ++k) bytes.push_back(uint8_t(v + k));
  }
  return bytes;
}

// Turns each value into the RGBA an upload gives: grey spreads to R, G and B, and alpha is 255
// when the picture has none. v = 0 gives four zeros; none of the picture values here is 0.
std::vector<uint8_t> TexelBytes(const std::vector<uint8_t>& values, int32_t channels) {
  std::vector<uint8_t> bytes;
  for (uint8_t v : values) {
    if (v == 0) {
      bytes.insert(bytes.end(), {0, 0, 0, 0});
    } else if (channels == 1) {
      bytes.insert(bytes.end(), {v, v, v, 255});
    } else {
      bytes.insert(bytes.end(), {v, uint8_t(v + 1), uint8_t(v + 2), channels == 4 ? uint8_t(v + 3) : uint8_t(255)});
    }
  }
  return bytes;
}

// The picture sits at the top-left texel. Its last column and last row are copied once into the
// next texel, and texels beyond that stay zero. For example, 5 x 3 into 8 x 4 repeats column 4 in
// column 5, leaves columns 6 and 7 empty, and repeats row 2 in row 3.
TEST(PictureTexture, PictureAtTopLeftWithEdgesCopiedOnce) {
  EnsureTestDisplay();
  const LayoutCase cases[] = {
      {"grey, already square", 2, 1, 1, {77, 200}, 2, 1, {77, 200}},
      {"RGB, one column more", 3, 1, 3, {10, 20, 30}, 4, 1, {10, 20, 30, 30}},
      {"RGBA, one row more", 1, 3, 4, {10, 20, 30}, 1, 4, {10, 20, 30, 30}},
      {"RGBA 3 x 3 into 4 x 4", 3, 3, 4, {10, 20, 30, 40, 50, 60, 70, 80, 90}, 4, 4,
       {10, 20, 30, 30,  //
        40, 50, 60, 60,  //
        70, 80, 90, 90,  //
        70, 80, 90, 90}},
      {"RGB 5 x 3 into 8 x 4", 5, 3, 3, {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120, 130, 140, 150}, 8, 4,
       {10,  20,  30,  40,  50,  50,  0, 0,  //
        60,  70,  80,  90,  100, 100, 0, 0,  //
        110, 120, 130, 140, 150, 150, 0, 0,  //
        110, 120, 130, 140, 150, 150, 0, 0}},
  };
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(c.name);
    TImage picture = MakeImage(c.width, c.height, c.channels, PictureBytes(c.values, c.channels), 3);
    ASSERT_TRUE(MakePictureTexture(&picture));
    const Texels texels = ReadTexels(picture.texture, 0);
    ASSERT_EQ(texels.width, c.texWidth);
    ASSERT_EQ(texels.height, c.texHeight);
    EXPECT_EQ(texels.rgba, TexelBytes(c.expected, c.channels));
  }
}

TEST(PictureTexture, LeavesBindingAndPixelStoreAsFound) {
  EnsureTestDisplay();
  GLuint other = 0;
  // A second texture bound on purpose, to see that texture making puts the binding back.
  glGenTextures(1, &other);
  glBindTexture(GL_TEXTURE_2D, other);
  // Odd unpacking left by someone else must neither leak into the upload nor be lost.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 7);
  TImage picture = MakeImage(3, 3, 3, PictureBytes({10, 20, 30, 40, 50, 60, 70, 80, 90}, 3), 3);
  ASSERT_TRUE(MakePictureTexture(&picture));

  GLint binding = 0, alignment = 0, rowLength = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &binding);
  glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
  glGetIntegerv(GL_UNPACK_ROW_LENGTH, &rowLength);
  EXPECT_EQ(binding, static_cast<GLint>(other)) << "the 2D layer's bound texture is still bound";
  EXPECT_EQ(alignment, 1);
  EXPECT_EQ(rowLength, 7);
  // Sets row length back to its default of 0 before the read and before other tests. Alignment is
  // left at 1.
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glBindTexture(GL_TEXTURE_2D, 0);
  glDeleteTextures(1, &other);

  const Texels texels = ReadTexels(picture.texture, 0);
  // The 3 x 3 RGB picture must still upload as tightly packed rows into 4 x 4, with its edges
  // copied. Leftover unpacking state would show up as shifted texels.
  EXPECT_EQ(texels.rgba, TexelBytes({10, 20, 30, 30, 40, 50, 60, 60, 70, 80, 90, 90, 70, 80, 90, 90}, 3));
}

TEST(PictureTexture, WrapAndFiltersFollowTheFlags) {
  EnsureTestDisplay();
  // Flags, expected magnification filter, expected minification filter. Magnification is linear
  // only with kPictureFiltered. Minification adds a mipmap mode with kPictureMipmapped:
  // nearest-nearest, or linear-linear with both flags.
  const GLint cases[][3] = {
      {0, GL_NEAREST, GL_NEAREST},
      {kPictureMasked, GL_NEAREST, GL_NEAREST},
      {kPictureFiltered, GL_LINEAR, GL_LINEAR},
      {kPictureDefaultFlags, GL_LINEAR, GL_LINEAR},
      {kPictureMipmapped, GL_NEAREST, GL_NEAREST_MIPMAP_NEAREST},
      {kPictureMipmapped | kPictureFiltered, GL_LINEAR, GL_LINEAR_MIPMAP_LINEAR},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "flags " << c[0]);
    TImage picture = MakeImage(3, 3, 3, std::vector<uint8_t>(27, 5), c[0]);
    ASSERT_TRUE(MakePictureTexture(&picture));
    // Both axes clamp to the edge for every flag combination here.
    EXPECT_EQ(TexParameter(picture.texture, GL_TEXTURE_WRAP_S), GL_CLAMP_TO_EDGE);
    EXPECT_EQ(TexParameter(picture.texture, GL_TEXTURE_WRAP_T), GL_CLAMP_TO_EDGE);
    EXPECT_EQ(TexParameter(picture.texture, GL_TEXTURE_MAG_FILTER), c[1]);
    EXPECT_EQ(TexParameter(picture.texture, GL_TEXTURE_MIN_FILTER), c[2]);
  }
}

TEST(PictureTexture, MipmapLevelsAreBoxAverages) {
  EnsureTestDisplay();
  // 4 x 2 RGBA: level 1 is 2 x 1, level 2 is 1 x 1.
  const std::vector<uint8_t> pixels = {
      0,  0,  0,  255, 10, 20, 30, 255, 100, 100, 100, 0,   200, 200, 200, 0,    //
      20, 40, 60, 255, 30, 41, 50, 255, 100, 100, 100, 255, 201, 200, 200, 255,  //
  };
  TImage picture = MakeImage(4, 2, 4, pixels, kPictureMipmapped | kPictureFiltered);
  ASSERT_TRUE(MakePictureTexture(&picture));
  const Texels one = ReadTexels(picture.texture, 1);
  ASSERT_EQ(one.width, 2);
  ASSERT_EQ(one.height, 1);
  // Each texel the rounded mean of its 2 x 2 block: (0+20+40+41+2)/4 = 25,
  // alpha (0+0+255+255+2)/4 = 128; the last level the mean of those two.
  EXPECT_EQ(one.rgba, (std::vector<uint8_t>{15, 25, 35, 255, 150, 150, 150, 128}));
  const Texels two = ReadTexels(picture.texture, 2);
  ASSERT_EQ(two.width, 1);
  ASSERT_EQ(two.height, 1);
  // The 1 x 1 level averages the two level-1 texels, rounded: (15+150+1)/2 = 83 and (255+128+1)/2
  // = 192.
  EXPECT_EQ(two.rgba, (std::vector<uint8_t>{83, 88, 93, 192}));
}

TEST(PictureTexture, PictureWiderThanAnyTextureIsScaledDownOntoIt) {
  EnsureTestDisplay();
  GLint largest = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &largest);
  // One pixel wider than the largest texture OpenGL accepts on this display.
  const int32_t width = largest + 1, height = 2;
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * height);
  for (int32_t y = 0; y < height; ++y) {
    // x % 251 + y stays at or below 251, so every value fits a byte and rows 0 and 1 differ by 1.
    for (int32_t x = 0; x < width; ++x) pixels[static_cast<size_t>(y) * width + x] = uint8_t(x % 251 + y);
  }
  TImage picture = MakeImage(width, height, 1, std::move(pixels), kPictureFiltered);
  ASSERT_TRUE(MakePictureTexture(&picture));
  const Texels texels = ReadTexels(picture.texture, 0);
  // Both sides above 1 are halved together: (2 x largest) x 2 becomes largest x 1.
  ASSERT_EQ(texels.width, largest) << "halved until OpenGL accepts it";
  ASSERT_EQ(texels.height, 1);
  // After scaling, the texture holds the whole picture with no padding, so these fields give the
  // picture's own sides.
  EXPECT_EQ(picture.textureWidth, width) << "the picture spans the whole texture across";
  EXPECT_EQ(picture.textureHeight, height) << "and down";
  // Nearest pixel under each texel's centre: the centre of the one texel row
  // lies on picture row 1; the first and the last column both survive.
  auto texel = [&](int32_t x) { return texels.rgba[static_cast<size_t>(x) * 4]; };
  // Texel 0's centre falls on picture column 0, row 1: 0 + 1 = 1.
  EXPECT_EQ(texel(0), 1);
  // The texel centre at x = largest/2 maps to column largest/2 + 1, since the picture is
  // (largest+1)/largest times wider.
  EXPECT_EQ(texel(largest / 2), uint8_t((largest / 2 + 1) % 251 + 1));
  // The last texel maps to column largest, the picture's last column.
  EXPECT_EQ(texel(largest - 1), uint8_t(largest % 251 + 1));
}

// ---------------------------------------------------------------------------
// Drawn through the 2D layer

TEST(PictureDraw, MaskedBackgroundShowsWhatIsBehindAnAlphaPictureCovers) {
  EnsureTestDisplay();
  // 8 x 8 black with a red 4 x 4 square in the middle, once as RGB (masked at
  // load) and once as RGBA with every pixel opaque.
  PngFixture rgb{.width = 8, .height = 8, .colorType = 2};
  PngFixture rgba{.width = 8, .height = 8, .colorType = 6};
  for (int32_t y = 0; y < 8; ++y) {
    for (int32_t x = 0; x < 8; ++x) {
      const uint16_t red = (x >= 2 && x < 6 && y >= 2 && y < 6) ? 220 : 0;
      rgb.samples.insert(rgb.samples.end(), {red, 0, 0});
      rgba.samples.insert(rgba.samples.end(), {red, 0, 0, 255});
    }
  }
  ASSERT_TRUE(WritePngFixture(TempPath("draw_rgb.png"), rgb));
  ASSERT_TRUE(WritePngFixture(TempPath("draw_rgba.png"), rgba));
  TImage* masked = LoadPicture(TempPath("draw_rgb.png").c_str(), -1);
  TImage* opaque = LoadPicture(TempPath("draw_rgba.png").c_str(), -1);
  ASSERT_NE(masked, nullptr);
  ASSERT_NE(opaque, nullptr);

  // A background colour that appears nowhere in either picture, so any pixel showing it was not
  // covered.
  const Rgb behind{30, 90, 200}, red{220, 0, 0}, black{0, 0, 0};
  constexpr float kMaskedX = 100.0f, kOpaqueX = 300.0f, kTop = 100.0f;  // display pixels
  // Both blend modes must show the masked black as see-through and the RGBA black as covering.
  for (int32_t blend : {kBlendAlphaTest, kBlendAlpha}) {
    SCOPED_TRACE(testing::Message() << "blend mode " << blend);
    // Clears drawing state left by earlier cases and tests before each pass.
    ResetTestDrawing();
    SetClsColor(behind.r, behind.g, behind.b);
    Cls();
    SetBlend(blend);
    // The masked picture is drawn at display (100, 100) and the opaque one at (300, 100), both at
    // their own 8 x 8 size.
    DrawPicture(masked, kMaskedX, kTop, 0);
    DrawPicture(opaque, kOpaqueX, kTop, 0);
    const std::vector<uint8_t> frame = ReadBackBufferRgb();
    // Pixel centres on texel centres, so linear filtering gives the texel itself.
    EXPECT_EQ(PixelAt(frame, 100, 100), behind) << "masked corner is see-through";
    // Picture pixel (1,1) is black next to the red square, so masking gave it a red average with
    // alpha 0. With linear filtering that red must still not appear.
    EXPECT_EQ(PixelAt(frame, 101, 101), behind) << "masked pixel beside the red keeps alpha 0";
    EXPECT_EQ(PixelAt(frame, 104, 104), red);
    EXPECT_EQ(PixelAt(frame, 300, 100), black) << "RGBA black covers what is behind";
    EXPECT_EQ(PixelAt(frame, 301, 101), black);
    EXPECT_EQ(PixelAt(frame, 304, 104), red);
    // Display x 309 is picture column 9, past the 8 columns drawn.
    EXPECT_EQ(PixelAt(frame, 309, 104), behind) << "nothing drawn beyond the picture";
  }
  // Loading left texture at 0, so a nonzero textureWidth here shows that the draws made the
  // texture.
  EXPECT_EQ(masked->textureWidth, 8) << "the texture was made at the first draw";
  // Leaves the drawing state reset for whatever runs next.
  ResetTestDrawing();
}

}  // namespace

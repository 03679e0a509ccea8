// The real korvessa binary on damaged files: each bad file gets one stderr line
// naming it, the demo still renders its frames (without that picture, or
// silently), and a render writes nothing outside the folder it is given.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/audio_fixture.h"
#include "tests/support/binary_run.h"
#include "tests/support/png_fixture.h"
#include "tests/support/test_files.h"

namespace fs = std::filesystem;

namespace {

// Frames 0 and 1 exercise start-up, a first drawn frame and the sound writer.
constexpr const char* kFrameRange = "0:1";
const char* const kOutputs[] = {"frame-00000.png", "frame-00001.png", "audio.wav"};

// A run that takes longer than this is stopped: a load that blocks (a FIFO
// nobody writes) must fail the test, not hang it.
constexpr int32_t kRunTimeoutSeconds = 120;
constexpr int32_t kTimedOutStatus = 124;  // timeout(1)'s status for a stopped command

struct RunResult {
  int32_t status = -1;  // exit status, -1 if the process did not exit
  double seconds = 0.0;  // wall time of the run
  std::vector<std::string> stderrLines;
};

// Runs `korvessa --render out --frames 0:1` in dir with its stderr captured.
// HOME, TMPDIR and the cache folder point into `elsewhere`, so anything the
// binary wrote outside its working folder would show there; Mesa's shader cache
// is the driver's own writing and is switched off.
RunResult RenderIn(const fs::path& dir, const fs::path& elsewhere) {
  const std::string command = "cd '" + dir.string() + "' && env SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy" +
                              " MESA_SHADER_CACHE_DISABLE=true HOME='" + elsewhere.string() + "' TMPDIR='" +
                              elsewhere.string() + "' XDG_CACHE_HOME='" + elsewhere.string() + "' timeout " +
                              std::to_string(kRunTimeoutSeconds) + " '" + KORVESSA_BINARY + "' --render out --frames " +
                              kFrameRange + " 2>&1 >/dev/null";
  RunResult result;
  const auto start = std::chrono::steady_clock::now();
  std::string text;
  // In a subshell, so only the program's stderr reaches the text.
  const int32_t status = RunShell("(" + command + ")", &text);
  result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  result.status = status;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) result.stderrLines.push_back(line);
  return result;
}

// Every file under dir with its contents, by relative path.
std::map<std::string, std::vector<uint8_t>> Snapshot(const fs::path& dir) {
  std::map<std::string, std::vector<uint8_t>> files;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    const std::string name = fs::relative(entry.path(), dir).string();
    files[name] = entry.is_regular_file() ? ReadFileBytes(entry.path()) : std::vector<uint8_t>{};
  }
  return files;
}

std::vector<uint8_t> Text(const std::string& text) { return {text.begin(), text.end()}; }

// The build's 01.png with the CRC of its first image data chunk flipped: the
// data inflates fine, the chunk fails its check.
std::vector<uint8_t> DamagedAssetPicture() {
  std::vector<uint8_t> bytes = ReadFileBytes(fs::path(KORVESSA_ASSET_DIR) / "01.png");
  const std::string idat = "IDAT";
  const auto at = std::search(bytes.begin(), bytes.end(), idat.begin(), idat.end());
  if (at - bytes.begin() < 4) return {};
  const size_t type = static_cast<size_t>(at - bytes.begin());
  const size_t length = size_t{bytes[type - 4]} << 24 | size_t{bytes[type - 3]} << 16 | size_t{bytes[type - 2]} << 8 |
                        size_t{bytes[type - 1]};
  const size_t crc = type + 4 + length;
  if (crc + 4 > bytes.size()) return {};
  bytes[crc + 3] ^= 0x55;
  return bytes;
}

std::vector<uint8_t> HugePictureHeader() {
  std::vector<uint8_t> file = PngSignature();
  AppendPngChunk(&file, "IHDR", PngHeaderData(1000000, 1000000, 8, 2));
  AppendPngChunk(&file, "IDAT", {0x78, 0x9c, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01});
  AppendPngChunk(&file, "IEND", {});
  return file;
}

// A WAV under the music's name whose data chunk claims a megabyte it lacks.
std::vector<uint8_t> LyingWav() {
  return RiffWave({RiffChunk{"fmt ", WavFmtPayload(44100, 2, 16)},
                   RiffChunk{"data", LittleEndianSamples({1, 2, 3, 4}), 1000000}});
}

std::vector<uint8_t> AssetFile(const char* name) { return ReadFileBytes(fs::path(KORVESSA_ASSET_DIR) / name); }

std::vector<uint8_t> SuiteFile(const char* name) {
  return ReadFileBytes(fs::path(KORVESSA_SOURCE_DIR) / "tests/data/pngsuite" / name);
}

std::vector<uint8_t> FirstHalf(std::vector<uint8_t> bytes) {
  bytes.resize(bytes.size() / 2);
  return bytes;
}

std::vector<uint8_t> PictureWithBadZlib() {
  std::vector<uint8_t> file = PngSignature();
  AppendPngChunk(&file, "IHDR", PngHeaderData(64, 64, 8, 2));
  AppendPngChunk(&file, "IDAT", {0x78, 0x9c, 0xff, 0xfe, 0xfd, 0x00, 0x13, 0x37, 0x42, 0x42});
  AppendPngChunk(&file, "IEND", {});
  return file;
}

// A header of 16384 x 16384 RGBA (1 GiB once inflated) over image data that is
// deflated zeros: the kind of file that fills memory if the header is believed.
std::vector<uint8_t> DecompressionBomb() {
  std::vector<uint8_t> zeros(16 * (16384 * 4 + 1), 0);
  uLongf packedSize = compressBound(static_cast<uLong>(zeros.size()));
  std::vector<uint8_t> packed(packedSize);
  if (compress2(packed.data(), &packedSize, zeros.data(), static_cast<uLong>(zeros.size()), 9) != Z_OK) return {};
  packed.resize(packedSize);
  std::vector<uint8_t> file = PngSignature();
  AppendPngChunk(&file, "IHDR", PngHeaderData(16384, 16384, 8, 6));
  AppendPngChunk(&file, "IDAT", packed);
  AppendPngChunk(&file, "IEND", {});
  return file;
}

// The music with one byte of a page in its middle flipped: the page fails its
// CRC and leaves a hole in the stream.
std::vector<uint8_t> MusicWithAHole() {
  std::vector<uint8_t> ogg = AssetFile("korvessa.ogg");
  const std::vector<OggPageSpan> pages = FindOggPages(ogg);
  if (pages.size() < 8) return {};
  const OggPageSpan& middle = pages[pages.size() / 2];
  ogg[middle.offset + middle.headerBytes + middle.bodyBytes / 2] ^= 0x5a;
  return ogg;
}

// Half an hour of silence (more than the decoded-size limit of the loader): a
// minute encoded once, its audio pages repeated with their sequence numbers
// and granule positions carried on, so the file stays small.
std::vector<uint8_t> HalfAnHourOfSilence() {
  constexpr int32_t kRate = 44100;
  constexpr int64_t kMinute = 60 * kRate;
  constexpr int32_t kRepeats = 30;
  const std::vector<uint8_t> minute = EncodeOggSine(SineTone{kRate, 2, kMinute, 440.0, 0.0, 5});
  const std::vector<OggPageSpan> pages = FindOggPages(minute);
  size_t firstAudio = 0;
  while (firstAudio < pages.size() &&
         std::all_of(&minute[pages[firstAudio].offset + 6], &minute[pages[firstAudio].offset + 14],
                     [](uint8_t b) { return b == 0; }))
    ++firstAudio;
  if (firstAudio == 0 || firstAudio >= pages.size()) return {};
  std::vector<uint8_t> out(minute.begin(), minute.begin() + static_cast<std::ptrdiff_t>(pages[firstAudio].offset));
  uint32_t sequence = static_cast<uint32_t>(firstAudio);
  for (int32_t r = 0; r < kRepeats; ++r) {
    for (size_t p = firstAudio; p < pages.size(); ++p) {
      const OggPageSpan& page = pages[p];
      OggPageSpan copy{out.size(), page.headerBytes, page.bodyBytes};
      out.insert(out.end(), minute.begin() + static_cast<std::ptrdiff_t>(page.offset),
                 minute.begin() + static_cast<std::ptrdiff_t>(page.offset + page.headerBytes + page.bodyBytes));
      const bool last = r == kRepeats - 1 && p == pages.size() - 1;
      out[copy.offset + 5] = last ? uint8_t{0x04} : uint8_t{0};  // end of stream only on the very last page
      for (int i = 0; i < 4; ++i) out[copy.offset + 18 + i] = static_cast<uint8_t>(sequence >> (8 * i));
      ++sequence;
      int64_t granule = 0;
      for (int i = 0; i < 8; ++i) granule |= int64_t{minute[page.offset + 6 + i]} << (8 * i);
      SetOggPageGranule(&out, copy, granule + r * kMinute);  // reseals the page
    }
  }
  return out;
}

// Sound files people have that are not the demo's own kind.
std::vector<uint8_t> ExtensibleWav24() {
  std::vector<uint8_t> data;
  for (int32_t i = 0; i < 4410 * 6; ++i) data.insert(data.end(), {0x00, static_cast<uint8_t>(i), 0x10});
  return RiffWave({RiffChunk{"fmt ", WavFmtExtensible(44100, 6, 24)}, RiffChunk{"data", data}});
}

std::vector<uint8_t> WavFromAPipe() {
  return RiffWave({RiffChunk{"fmt ", WavFmtPayload(44100, 2, 16)},
                   RiffChunk{"data", std::vector<uint8_t>(4 * 4410, 0x11), 0xFFFFFFFF}},
                  0xFFFFFFFF);
}

std::vector<uint8_t> ChainedOgg() {
  std::vector<uint8_t> chain = EncodeOggSine(SineTone{44100, 2, 44100, 440.0, 0.5, 31});
  const std::vector<uint8_t> second = EncodeOggSine(SineTone{22050, 1, 22050, 220.0, 0.5, 32});
  chain.insert(chain.end(), second.begin(), second.end());
  return chain;
}

std::vector<uint8_t> OggWithAHugeCommentHeader() {
  SineTone tone{44100, 2, 4410, 440.0, 0.5, 33};
  tone.commentBytes = 20 * 1024 * 1024;
  return EncodeOggSine(tone);
}

// What stands in the file's place when it is not a file of bytes.
enum class NotAFile { No, Fifo, Folder, Device };

struct BadInputCase {
  const char* name;
  const char* file;                   // the demo file replaced
  std::vector<uint8_t> (*contents)();  // nullptr: the file is removed (or replaced as `special` says)
  const char* reason;                 // part of the one line; nullptr: the file loads without a word
  bool emptyFile = false;             // the contents are meant to be empty
  NotAFile special = NotAFile::No;
};

const BadInputCase kCases[] = {
    {"MissingPicture", "03.png", nullptr, "cannot open"},
    {"EmptyPicture", "02.png", [] { return std::vector<uint8_t>{}; }, "empty", true},
    {"TruncatedPicture", "04.png", [] { return FirstHalf(AssetFile("04.png")); }, "truncated"},
    {"PictureWithBadCrc", "01.png", DamagedAssetPicture, "CRC"},
    {"PictureWithBadZlibData", "05.png", PictureWithBadZlib, "IDAT"},
    {"PictureOfAMillionSquared", "aa.png", HugePictureHeader, "exceeds"},
    {"DecompressionBomb", "06.png", DecompressionBomb, "as RGBA"},
    {"SixteenBitPicture", "07.png", [] { return SuiteFile("basn6a16.png"); }, nullptr},
    {"InterlacedPicture", "02.png", [] { return SuiteFile("basi6a16.png"); }, nullptr},
    {"TextFileAsPicture", "velmo.png", [] { return Text("<html>not a picture</html>\n"); }, "not a PNG"},
    {"MissingMusic", "korvessa.ogg", nullptr, "cannot open"},
    {"EmptyMusic", "korvessa.ogg", [] { return std::vector<uint8_t>{}; }, "empty", true},
    {"TruncatedMusic", "korvessa.ogg", [] { return FirstHalf(AssetFile("korvessa.ogg")); }, "cut short"},
    {"MusicWithAHole", "korvessa.ogg", MusicWithAHole, "damaged or missing data"},
    {"OggWithoutVorbis", "korvessa.ogg", [] { return EncodeOggForeignStream(77); }, "Vorbis stream headers"},
    {"TextFileAsMusic", "korvessa.ogg", [] { return Text("not music at all\n"); }, "neither Ogg Vorbis nor WAV"},
    {"LyingWavAsMusic", "korvessa.ogg", LyingWav, "runs past the end of the file"},
    {"ZeroLengthWav", "korvessa.ogg", [] { return EncodeWav(44100, 2, 16, {}); }, "without samples"},
    {"MusicAboveTheSizeLimit", "korvessa.ogg", HalfAnHourOfSilence, "exceeds the limit"},
    {"ExtensibleWav24BitSixChannels", "korvessa.ogg", ExtensibleWav24, nullptr},
    {"WavWrittenToAPipe", "korvessa.ogg", WavFromAPipe, nullptr},
    {"ChainedOgg", "korvessa.ogg", ChainedOgg, nullptr},
    {"OggOpus", "korvessa.ogg", [] { return EncodeOggForeignStream(34, "OpusHead"); },
     "Opus in Ogg is not supported: Vorbis only"},
    {"OggFlac", "korvessa.ogg", [] { return EncodeOggForeignStream(35, "" "FLAC"); },
     "FLAC in Ogg is not supported: Vorbis only"},
    {"OggWithAHugeCommentHeader", "korvessa.ogg", OggWithAHugeCommentHeader, "Vorbis header packet of more than"},
    // Nobody writes to these FIFOs: opening one for reading would block for ever.
    {"FifoAsMusic", "korvessa.ogg", nullptr, "a named pipe, not a regular file", false, NotAFile::Fifo},
    {"FifoAsPicture", "01.png", nullptr, "a named pipe, not a regular file", false, NotAFile::Fifo},
    {"FolderAsPicture", "05.png", nullptr, "a folder, not a regular file", false, NotAFile::Folder},
    // /dev/zero never ends.
    {"DeviceAsMusic", "korvessa.ogg", nullptr, "a character device, not a regular file", false, NotAFile::Device},
};

void PrintTo(const BadInputCase& c, std::ostream* os) { *os << c.name; }

class BadInput : public testing::TestWithParam<BadInputCase> {
 protected:
  void SetUp() override {
    work_ = root_.path / "work";
    elsewhere_ = root_.path / "elsewhere";
    fs::create_directories(work_);
    fs::create_directories(elsewhere_);
    ASSERT_TRUE(fs::exists(fs::path(KORVESSA_ASSET_DIR) / "korvessa.ogg"))
        << "the build makes the demo's files into " << KORVESSA_ASSET_DIR;
    for (const auto& entry : fs::directory_iterator(KORVESSA_ASSET_DIR))
      fs::copy_file(entry.path(), work_ / entry.path().filename());
  }
  ScopedFolder root_{"bad-input"};  // removed after the test, passed or failed
  fs::path work_, elsewhere_;
};

TEST_P(BadInput, OneLineNamingTheFileAndTheFramesStillWritten) {
  const BadInputCase& c = GetParam();
  const fs::path target = work_ / c.file;
  if (c.contents == nullptr) {
    ASSERT_TRUE(fs::remove(target));
    if (c.special == NotAFile::Fifo) {
      ASSERT_EQ(mkfifo(target.c_str(), 0600), 0) << target;
    } else if (c.special == NotAFile::Folder) {
      ASSERT_TRUE(fs::create_directory(target)) << target;
    } else if (c.special == NotAFile::Device) {
      fs::create_symlink("/dev/zero", target);
    }
  } else {
    const std::vector<uint8_t> bytes = c.contents();
    ASSERT_EQ(bytes.empty(), c.emptyFile) << "fixture for " << c.file;
    ASSERT_TRUE(WriteFileBytes(target.string(), bytes));
  }
  const auto before = Snapshot(work_);

  const RunResult run = RenderIn(work_, elsewhere_);
  std::string all;
  for (const std::string& line : run.stderrLines) all += line + "\n";
  EXPECT_NE(run.status, kTimedOutStatus) << "stopped after " << kRunTimeoutSeconds << " s: the load blocked\n" << all;
  EXPECT_EQ(run.status, 0) << all;
  // Two frames of the real demo take a second or two; a slow machine gets ten times that.
  EXPECT_LT(run.seconds, 30.0) << all;

  // Exactly one line mentions the file, and it leads with its name; a file
  // that loads is not mentioned at all.
  std::vector<std::string> naming;
  for (const std::string& line : run.stderrLines)
    if (line.find(c.file) != std::string::npos) naming.push_back(line);
  if (c.reason == nullptr) {
    EXPECT_TRUE(naming.empty()) << all;
  } else {
    EXPECT_EQ(naming.size(), 1u) << all;
    if (!naming.empty()) {
      RecordProperty("message", naming[0]);  // in the XML report: the message a user sees
      EXPECT_EQ(naming[0].rfind("korvessa: " + std::string(c.file) + ": ", 0), 0u) << naming[0];
      EXPECT_NE(naming[0].find(c.reason), std::string::npos) << "expected \"" << c.reason << "\" in: " << naming[0];
    }
  }
  // No other demo file is blamed.
  for (const auto& entry : fs::directory_iterator(KORVESSA_ASSET_DIR)) {
    const std::string other = entry.path().filename().string();
    if (other == c.file) continue;
    for (const std::string& line : run.stderrLines) EXPECT_EQ(line.find(other), std::string::npos) << line;
  }

  for (const char* output : kOutputs) {
    EXPECT_GT(fs::file_size(work_ / "out" / output), 0u) << output << " written despite the bad " << c.file;
  }

  // The demo writes nothing but the folder it was asked to render into.
  auto after = Snapshot(work_);
  for (auto it = after.begin(); it != after.end();) {
    it = it->first == "out" || it->first.rfind("out/", 0) == 0 ? after.erase(it) : std::next(it);
  }
  EXPECT_TRUE(after == before) << "the working folder changed outside out/";
  EXPECT_TRUE(fs::is_empty(elsewhere_)) << "files appeared under HOME / TMPDIR: " << fs::begin(fs::directory_iterator(elsewhere_))->path();
}

INSTANTIATE_TEST_SUITE_P(Files, BadInput, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<BadInputCase>& info) { return std::string(info.param.name); });

// ---- ten large pictures: memory bounded whatever they are ----

constexpr uint32_t kLargeSide = 8192;                      // 256 MiB as RGBA: each within the per-picture limit
constexpr long kPeakBoundKib = 2L * 1024 * 1024;           // the run's peak memory stays under 2 GiB
const char* const kHeldPictures[] = {"01.png", "02.png", "03.png", "04.png", "05.png", "06.png", "07.png"};
const char* const kCheckedPictures[] = {"aa.png", "velmo.png", "fendra.png"};

struct MeasuredRun {
  int32_t status = -1;
  long peakKib = 0;  // largest resident size of the run
  std::vector<std::string> stderrLines;
};

// Runs the shell command in dir, its stderr into a file; the peak memory
// comes from the kernel's account of the waited-for process and its children.
MeasuredRun RunMeasured(const fs::path& dir, const std::string& command, const fs::path& errors) {
  MeasuredRun run;
  const std::string full = "cd '" + dir.string() + "' && exec " + command + " >/dev/null 2>'" + errors.string() + "'";
  const pid_t pid = fork();
  if (pid == 0) {
    execl("/bin/sh", "sh", "-c", full.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  if (pid < 0) return run;
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) return run;
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.peakKib = usage.ru_maxrss;
  std::ifstream in(errors);
  for (std::string line; std::getline(in, line);) run.stderrLines.push_back(line);
  return run;
}

class LargePictures : public testing::Test {
 protected:
  void SetUp() override {
    work_ = root_.path / "work";
    fs::create_directories(work_);
    ASSERT_TRUE(fs::exists(fs::path(KORVESSA_ASSET_DIR) / "korvessa.ogg"));
    fs::copy_file(fs::path(KORVESSA_ASSET_DIR) / "korvessa.ogg", work_ / "korvessa.ogg");
  }
  ScopedFolder root_{"large-pictures"};  // removed after the test, passed or failed
  fs::path work_;
};

// Ten 8192 x 8192 pictures would take 5 GiB as pixels and textures. The first
// two held ones fit in the pictures' bound, the five after them are refused
// with one line each, and the three no scene draws are checked and not kept
// (not charged: no line for them). The run renders its frames under 2 GiB.
TEST_F(LargePictures, TenOf8192SquaredStayUnderTwoGibibytes) {
  const std::vector<uint8_t> flat = EncodeFlatPng(kLargeSide, kLargeSide, 40, 120, 200);
  ASSERT_FALSE(flat.empty());
  for (const char* name : kHeldPictures) ASSERT_TRUE(WriteFileBytes((work_ / name).string(), flat));
  for (const char* name : kCheckedPictures) ASSERT_TRUE(WriteFileBytes((work_ / name).string(), flat));

  const MeasuredRun run =
      RunMeasured(work_,
                  "env SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy MESA_SHADER_CACHE_DISABLE=true timeout " +
                      std::to_string(kRunTimeoutSeconds) + " '" + KORVESSA_BINARY + "' --render out --frames 0:1",
                  root_.path / "stderr.txt");
  std::string all;
  for (const std::string& line : run.stderrLines) all += line + "\n";
  EXPECT_EQ(run.status, 0) << all;
  EXPECT_LT(run.peakKib, kPeakBoundKib) << all;
  RecordProperty("peak_kib", std::to_string(run.peakKib));

  auto linesNaming = [&](const std::string& name) {
    int32_t count = 0;
    for (const std::string& line : run.stderrLines) count += line.rfind("korvessa: " + name + ": ", 0) == 0 ? 1 : 0;
    return count;
  };
  for (int32_t i = 0; i < 7; ++i) {
    const std::string name = kHeldPictures[i];
    if (i < 2) {
      EXPECT_EQ(linesNaming(name), 0) << name << " fits\n" << all;
    } else {
      EXPECT_EQ(linesNaming(name), 1) << name << " is refused\n" << all;
    }
  }
  for (const std::string& line : run.stderrLines) {
    if (line.rfind("korvessa: 03.png: ", 0) == 0) {
      EXPECT_NE(line.find("picture 8192 x 8192 refused: its pixels and texture (512 MiB) would take the pictures "
                          "to 1536 MiB, over their bound of 1024 MiB"),
                std::string::npos)
          << line;
    }
  }
  for (const char* name : kCheckedPictures) EXPECT_EQ(linesNaming(name), 0) << name << " is checked, not charged\n" << all;
  for (const char* output : kOutputs) EXPECT_TRUE(fs::exists(work_ / "out" / output)) << output;
}

}  // namespace

// Video export end to end: the real binary and the real ffmpeg command (or a
// stand-in placed first on PATH where a test needs ffmpeg to misbehave).
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/gfx/picture.h"
#include "tests/support/audio_fixture.h"
#include "tests/support/binary_run.h"
#include "tests/support/test_files.h"

namespace fs = std::filesystem;

namespace {

constexpr int32_t kWidth = 1440;
constexpr int32_t kHeight = 900;
// Generous bounds on a whole run (killed past them, so a hang fails the test).
constexpr const char* kRunBound = "/usr/bin/timeout -s KILL 300 ";
// A busy stretch of the demo: PNG frames of several hundred kilobytes each.
constexpr const char* kBusyRange = "3600:3659";

bool HaveFfmpeg() { return RunShell("command -v ffmpeg && command -v ffprobe") == 0; }

// Built with append: GCC 12 warns falsely on a chained + here.
std::string Quote(const fs::path& path) {
  std::string quoted = "'";
  quoted.append(path.string()).append("'");
  return quoted;
}

// The shell command running korvessa with arguments in folder, bounded in
// time, with an optional folder first on PATH.
std::string Korvessa(const fs::path& folder, const std::string& arguments, const fs::path& firstOnPath = {}) {
  const std::string path = firstOnPath.empty() ? "" : "PATH=" + Quote(firstOnPath) + ":\"$PATH\" ";
  return KorvessaIn(folder, arguments, path + kRunBound);
}

std::string Probe(const fs::path& file, const std::string& stream, const std::string& entries) {
  std::string out;
  RunShell("ffprobe -v error -count_frames -select_streams " + stream + " -show_entries stream=" + entries +
               " -of default=noprint_wrappers=1 " + Quote(file),
           &out);
  return out;
}

double ProbeNumber(const std::string& text, const std::string& key) {
  const size_t at = text.find(key + "=");
  return at == std::string::npos ? -1.0 : std::atof(text.c_str() + at + key.size() + 1);
}

// Files whose name marks them as half-written, anywhere under folder.
std::vector<std::string> LeftoverFiles(const fs::path& folder) {
  std::vector<std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.find(".partial") != std::string::npos || name.find(".check") != std::string::npos)
      found.push_back(name);
  }
  return found;
}

size_t LineCount(const std::string& text) { return static_cast<size_t>(std::count(text.begin(), text.end(), '\n')); }

// Decoded RGB frames of a video file, frameBytes each.
std::vector<uint8_t> DecodeRgb(const fs::path& video, const fs::path& raw, const std::string& extra = "") {
  std::vector<uint8_t> pixels;
  if (RunShell("ffmpeg -v error -y -i " + Quote(video) + " -vsync passthrough " + extra + " -f rawvideo -pix_fmt rgb24 " + Quote(raw)) != 0)
    return pixels;
  std::ifstream in(raw, std::ios::binary);
  pixels.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  fs::remove(raw);
  return pixels;
}

DecodedPicture ReadPng(const fs::path& file) {
  DecodedPicture png;
  std::string error;
  EXPECT_TRUE(DecodePng(file.c_str(), &png, &error)) << file << ": " << error;
  return png;
}

// A script standing in for ffmpeg (or another command), first on PATH; the
// commands not stood in for stay the real ones.
fs::path StandIn(const fs::path& folder, const std::string& body, const std::string& command = "ffmpeg") {
  const fs::path bin = folder / "bin";
  fs::create_directories(bin);
  std::ofstream(bin / command) << "#!/bin/bash\n" << body << "\n";
  fs::permissions(bin / command, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
  return bin;
}

bool ProcessAlive(pid_t pid) { return pid > 0 && kill(pid, 0) == 0; }

pid_t ReadPid(const fs::path& file) {
  std::ifstream in(file);
  pid_t pid = 0;
  in >> pid;
  return pid;
}

TEST(VideoExport, AShortExportHasTheRightSizeRateFramesSoundAndSummary) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  const fs::path video = SharedDemoFolder() / "short.mp4";
  std::string out;
  ASSERT_EQ(RunShell(Korvessa(SharedDemoFolder(), " --render short.mp4 --frames 1000:1065"), &out), 0) << out;
  const std::string v = Probe(video, "v:0", "codec_name,profile,width,height,r_frame_rate,nb_read_frames,pix_fmt");
  EXPECT_NE(v.find("codec_name=h264"), std::string::npos) << v;
  EXPECT_NE(v.find("profile=High"), std::string::npos) << v;
  EXPECT_NE(v.find("width=1440"), std::string::npos) << v;
  EXPECT_NE(v.find("height=900"), std::string::npos) << v;
  EXPECT_NE(v.find("r_frame_rate=60/1"), std::string::npos) << v;
  EXPECT_NE(v.find("nb_read_frames=66"), std::string::npos) << v;
  EXPECT_NE(v.find("pix_fmt=yuv420p"), std::string::npos) << v;
  const std::string a = Probe(video, "a:0", "codec_name,profile,bit_rate,duration");
  EXPECT_NE(a.find("codec_name=aac"), std::string::npos) << a;
  EXPECT_NE(a.find("profile=LC"), std::string::npos) << a;
  EXPECT_NEAR(ProbeNumber(a, "duration"), 1.1, 1.0 / 60) << "66 frames of sound: " << a;
  // Delivery settings: a key frame every 30 frames, the index at the front.
  std::string keys;
  RunShell("ffprobe -v error -select_streams v:0 -show_entries packet=flags -of csv=p=0 " + Quote(video) +
               " | grep -n K | cut -d: -f1 | tr '\\n' ' '",
           &keys);
  EXPECT_EQ(keys, "1 31 61 ") << "closed GOPs of 30 frames";
  std::string head;
  RunShell("head -c 64 " + Quote(video) + " | grep -c moov", &head);
  EXPECT_EQ(head, "1\n") << "moov atom at the front";
  // One summary line, read back from the file.
  EXPECT_EQ(LineCount(out), 1u) << out;
  EXPECT_NE(out.find("short.mp4"), std::string::npos) << out;
  EXPECT_NE(out.find("66 frames of 1440x900 at 60 fps, 1.10 s"), std::string::npos) << out;
  EXPECT_NE(out.find("Mbit/s"), std::string::npos) << out;
  EXPECT_TRUE(LeftoverFiles(SharedDemoFolder()).empty());
}

// The frames read as BT.709 give the PNG frames back within the codec's own
// loss, and clearly closer than read with the BT.601 matrix. Frames from the
// demo's most colourful stretch.
TEST(VideoExport, ColoursAreTaggedBt709AndDecodeToThePngFrames) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  ScopedFolder scratch("colours");
  const std::string png = (scratch.path / "png").string();
  ASSERT_EQ(RunShell(Korvessa(SharedDemoFolder(), "--render " + Quote(png) + " --frames 7000:7002")), 0);
  const size_t frameBytes = static_cast<size_t>(kWidth) * kHeight * 3;
  for (const std::string name : {"c.mp4", "c.mkv", "c.webm"}) {
    const fs::path video = scratch.path / name;
    ASSERT_EQ(RunShell(Korvessa(SharedDemoFolder(), "--render " + Quote(video) + " --frames 7000:7002")), 0) << name;
    const std::string tags = Probe(video, "v:0", "color_space,color_transfer,color_primaries,color_range");
    for (const char* tag : {"color_space=bt709", "color_transfer=bt709", "color_primaries=bt709", "color_range=tv"})
      EXPECT_NE(tags.find(tag), std::string::npos) << name << ": " << tags;
    // Decoded explicitly with each matrix, whatever the tags say.
    const std::vector<uint8_t> as709 =
        DecodeRgb(video, scratch.path / "d.rgb", "-vf scale=in_color_matrix=bt709:in_range=tv");
    const std::vector<uint8_t> as601 =
        DecodeRgb(video, scratch.path / "d.rgb", "-vf scale=in_color_matrix=bt601:in_range=tv");
    ASSERT_EQ(as709.size(), frameBytes * 3) << name;
    ASSERT_EQ(as601.size(), frameBytes * 3) << name;
    for (int32_t i = 0; i < 3; ++i) {
      char file[32];
      std::snprintf(file, sizeof file, "frame-%05d.png", 7000 + i);
      const DecodedPicture frame = ReadPng(fs::path(png) / file);
      ASSERT_EQ(frame.pixels.size(), frameBytes);
      double error709 = 0.0, error601 = 0.0;
      for (size_t p = 0; p < frameBytes; ++p) {
        error709 += std::abs(static_cast<int>(frame.pixels[p]) - as709[frameBytes * i + p]);
        error601 += std::abs(static_cast<int>(frame.pixels[p]) - as601[frameBytes * i + p]);
      }
      error709 /= static_cast<double>(frameBytes);
      error601 /= static_cast<double>(frameBytes);
      EXPECT_LT(error709, 2.5) << name << " " << file << ": mean level error read as BT.709";
      EXPECT_GT(error601, error709 * 1.3) << name << " " << file << ": BT.601 should read clearly worse";
    }
  }
}

TEST(VideoExport, WebmUsesVp9AndOpus) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  ASSERT_EQ(RunShell(Korvessa(SharedDemoFolder(), " --render short.webm --frames 0:5")), 0);
  EXPECT_NE(Probe(SharedDemoFolder() / "short.webm", "v:0", "codec_name").find("vp9"), std::string::npos);
  EXPECT_NE(Probe(SharedDemoFolder() / "short.webm", "a:0", "codec_name").find("opus"), std::string::npos);
}

// --size: the picture scaled to fit, centred, black bars left and right.
TEST(VideoExport, SizeGivesLetterboxedFrames) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  struct Case {
    int32_t width, height, pictureWidth, bar;
    const char* frames;
    const char* count;  // the summary's words for them
  };
  const Case cases[] = {{1920, 1080, 1728, 96, "1500:1500", "1 frame of "},
                        {3840, 2160, 3456, 192, "1500:1501", "2 frames of "}};
  ScopedFolder scratch("size");
  for (const Case& c : cases) {
    const std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
    const fs::path video = scratch.path / (size + ".mp4");
    std::string out;
    ASSERT_EQ(RunShell(Korvessa(SharedDemoFolder(), "--render " + Quote(video) + " --size " + size + " --frames " + c.frames),
                       &out),
              0)
        << out;
    EXPECT_NE(out.find(c.count + size), std::string::npos) << out;
    const std::vector<uint8_t> rgb = DecodeRgb(video, scratch.path / "d.rgb", "-frames:v 1");
    ASSERT_EQ(rgb.size(), static_cast<size_t>(c.width) * c.height * 3) << size;
    // Mean brightness of a column band [x0, x1).
    auto band = [&](int32_t x0, int32_t x1) {
      double sum = 0.0;
      for (int32_t y = 0; y < c.height; ++y)
        for (int32_t x = x0; x < x1; ++x)
          for (int32_t k = 0; k < 3; ++k) sum += rgb[(static_cast<size_t>(y) * c.width + x) * 3 + k];
      return sum / (static_cast<double>(c.height) * (x1 - x0) * 3);
    };
    EXPECT_LT(band(0, c.bar - 2), 1.0) << size << ": left bar black";
    EXPECT_LT(band(c.width - c.bar + 2, c.width), 1.0) << size << ": right bar black";
    EXPECT_GT(band(c.bar + 2, c.bar + c.pictureWidth - 2), 5.0) << size << ": the picture between the bars";
  }
}

// The lossless master gives back the PNG frames and audio.wav bit for bit.
TEST(VideoExport, LosslessMkvHoldsExactlyThePngFramesAndTheWavSamples) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  ScopedFolder scratch("lossless");
  const fs::path png = scratch.path / "png", master = scratch.path / "master.mkv";
  ASSERT_EQ(RunShell(Korvessa(SharedDemoFolder(), "--render " + Quote(png) + " --frames 7690:7699")), 0);
  ASSERT_EQ(RunShell(Korvessa(SharedDemoFolder(), "--render " + Quote(master) + " --lossless --frames 7690:7699")), 0);
  const std::string v = Probe(master, "v:0", "codec_name,nb_read_frames");
  EXPECT_NE(v.find("codec_name=ffv1"), std::string::npos) << v;
  EXPECT_NE(Probe(master, "a:0", "codec_name").find("flac"), std::string::npos);
  const std::vector<uint8_t> decoded = DecodeRgb(master, scratch.path / "d.rgb");
  const size_t frameBytes = static_cast<size_t>(kWidth) * kHeight * 3;
  ASSERT_EQ(decoded.size(), frameBytes * 10);
  for (int32_t i = 0; i < 10; ++i) {
    char file[32];
    std::snprintf(file, sizeof file, "frame-%05d.png", 7690 + i);
    const DecodedPicture frame = ReadPng(png / file);
    ASSERT_EQ(frame.pixels.size(), frameBytes);
    EXPECT_TRUE(std::equal(frame.pixels.begin(), frame.pixels.end(), decoded.begin() + frameBytes * i))
        << file << " differs from the decoded master";
  }
  // The closing fade's sound, sample for sample.
  ASSERT_EQ(RunShell("ffmpeg -v error -y -i " + Quote(master) + " -f s16le " + Quote(scratch.path / "m.pcm") +
                     " && ffmpeg -v error -y -i " + Quote(png / "audio.wav") + " -f s16le " +
                     Quote(scratch.path / "w.pcm")),
            0);
  const Bytes fromMaster = ReadFileBytes((scratch.path / "m.pcm").string());
  const Bytes fromWav = ReadFileBytes((scratch.path / "w.pcm").string());
  EXPECT_FALSE(fromWav.empty());
  EXPECT_TRUE(fromMaster == fromWav) << fromMaster.size() << " vs " << fromWav.size() << " bytes of samples";
}

TEST(VideoExport, BadSizesAndContainersAreUsageErrors) {
  const char* const cases[] = {
      "--render x.mp4 --size 1921x1080",  "--render x.mp4 --size 1920x1081", "--render x.mp4 --size 14x900",
      "--render x.mp4 --size 7682x4320",  "--render x.mp4 --size 1920x4322", "--render x.mp4 --size 1920",
      "--render x.mp4 --size 1920x1080x", "--render x.mp4 --size +1920x1080", "--render x.mp4 --size 1920x-1080",
      "--render out --size 1920x1080",    "--size 1920x1080",                "--render x.mp4 --lossless",
      "--render x.webm --lossless",       "--render out --lossless",         "--render x.mkv --lossless --size 1920x1080",
  };
  for (const char* arguments : cases) {
    std::string out;
    EXPECT_EQ(RunShell(Korvessa(SharedDemoFolder(), arguments), &out), 2) << arguments << ": " << out;
    EXPECT_EQ(LineCount(out), 1u) << arguments << ": " << out;
  }
  EXPECT_FALSE(fs::exists(SharedDemoFolder() / "x.mp4"));
  EXPECT_FALSE(fs::exists(SharedDemoFolder() / "out"));
}

// Every sample rate and channel count the loaders take exports, with a sound
// stream as long as the frames; 44.1 and 48 kHz keep their rate.
TEST(VideoExport, EveryMusicFormatExports) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  struct Format {
    int32_t rate, channels, aacRate;
  };
  const Format formats[] = {{8000, 1, 8000},   {11025, 2, 11025}, {22050, 2, 22050}, {22050, 1, 22050},
                            {32000, 2, 32000}, {44100, 1, 44100}, {44100, 2, 44100}, {44100, 6, 44100},
                            {48000, 2, 48000}, {96000, 2, 96000}, {1000, 1, 48000}};
  for (const Format& format : formats) {
    const std::string tag = std::to_string(format.rate) + "-" + std::to_string(format.channels);
    ScopedFolder scratch("music-" + tag);
    SineTone tone;
    tone.rate = format.rate;
    tone.channels = format.channels;
    tone.frames = format.rate * 2;
    ASSERT_TRUE(WriteFileBytes((scratch.path / "korvessa.ogg").string(), EncodeOggSine(tone))) << tag;
    std::string out;
    ASSERT_EQ(RunShell(Korvessa(scratch.path, "--render m.mp4 --frames 0:29"), &out), 0)
        << tag << ": " << out;
    const fs::path video = scratch.path / "m.mp4";
    const std::string a = Probe(video, "a:0", "sample_rate,duration");
    EXPECT_EQ(ProbeNumber(a, "sample_rate"), format.aacRate) << tag << ": " << a;
    EXPECT_NEAR(ProbeNumber(a, "duration"), 0.5, 1.0 / 60) << tag << ": " << a;
    EXPECT_NE(Probe(video, "v:0", "nb_read_frames").find("nb_read_frames=30"), std::string::npos) << tag;
  }
}

// Paths reach ffmpeg as plain file names; targets that cannot work are
// refused before anything is rendered, in one line.
TEST(VideoExport, OutputPathTable) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  ScopedFolder scratch("paths");
  fs::create_directories(scratch.path / "vids.mp4");
  const std::string longName = std::string(250, 'n') + ".mp4";   // 254 bytes: fits
  const std::string tooLong = std::string(260, 'n') + ".mp4";    // 264 bytes: cannot
  struct Case {
    std::string target;
    int32_t status;
    std::string says;  // in the one line of a refusal
  };
  const Case cases[] = {
      {"2024-05-01T12:00/demo.mp4", 0, ""},
      {"with space/dé mo ü.mkv", 0, ""},
      {"new/deeper/demo.webm", 0, ""},
      {longName, 0, ""},
      {"vids.mp4", 1, "is a folder"},
      {tooLong, 1, "the file name has 264 bytes"},
      {"/proc/korvessa.mp4", 1, "cannot create a file in /proc"},
  };
  for (const Case& c : cases) {
    const fs::path target = c.target[0] == '/' ? fs::path(c.target) : scratch.path / c.target;
    std::string out;
    const int32_t status =
        RunShell(Korvessa(SharedDemoFolder(), "--render " + Quote(target) + " --frames 0:1"), &out);
    EXPECT_EQ(status, c.status) << c.target << ": " << out;
    EXPECT_EQ(LineCount(out), 1u) << c.target << ": " << out;
    if (c.status == 0) {
      EXPECT_TRUE(fs::is_regular_file(target)) << c.target;
      EXPECT_NE(Probe(target, "v:0", "nb_read_frames").find("nb_read_frames=2"), std::string::npos) << c.target;
    } else {
      EXPECT_NE(out.find(c.says), std::string::npos) << c.target << ": " << out;
      // Refused at once: nothing rendered means no "frame" progress and no pictures loaded.
      EXPECT_EQ(out.find("cannot open"), std::string::npos) << out;
    }
  }
  EXPECT_TRUE(fs::is_directory(scratch.path / "vids.mp4"));
  EXPECT_TRUE(LeftoverFiles(scratch.path).empty());
}

// PNG frames into a folder that exists but takes no files: the folder is
// named with the real reason, not the hidden temporary file's name.
TEST(PngFrames, AFolderThatTakesNoFilesIsNamedWithTheReason) {
  std::string out;
  EXPECT_EQ(RunShell(Korvessa(SharedDemoFolder(), "--render /proc --frames 0:0"), &out), 1) << out;
  EXPECT_EQ(out, "korvessa: /proc: cannot create files in this folder: its file system takes no new files\n");
}

// Two exports to one name at the same time each use their own temporary
// file: both succeed and the file in place is whole.
TEST(VideoExport, TwoExportsToOneNameBothSucceed) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  ScopedFolder scratch("twice");
  const std::string run = Korvessa(SharedDemoFolder(), "--render " + Quote(scratch.path / "same.mp4") + " --frames 0:29");
  std::string out;
  ASSERT_EQ(RunShell("(" + run + ") > " + Quote(scratch.path / "a.log") + " 2>&1 & a=$!; (" + run + ") > " +
                         Quote(scratch.path / "b.log") + " 2>&1 & b=$!; wait $a; sa=$?; wait $b; sb=$?; " +
                         "cat " + Quote(scratch.path / "a.log") + " " + Quote(scratch.path / "b.log") +
                         "; exit $((sa + sb))",
                     &out),
            0)
      << out;
  EXPECT_NE(Probe(scratch.path / "same.mp4", "v:0", "nb_read_frames").find("nb_read_frames=30"), std::string::npos);
  fs::remove(scratch.path / "a.log");
  fs::remove(scratch.path / "b.log");
  EXPECT_TRUE(LeftoverFiles(scratch.path).empty());
}

TEST(VideoExport, MissingFfmpegSaysHowToInstallIt) {
  ScopedFolder scratch("no-tools");
  std::string out;
  EXPECT_EQ(RunShell("PATH=" + Quote(scratch.path) + " && " + Korvessa(SharedDemoFolder(), "--render none.mp4"), &out), 1);
  EXPECT_NE(out.find("apt-get install ffmpeg"), std::string::npos) << out;
  EXPECT_EQ(LineCount(out), 1u) << out;
  EXPECT_FALSE(fs::exists(SharedDemoFolder() / "none.mp4"));
}

// ffmpeg failing, dying or stalling: status 1, one line naming the file and
// the reason (never empty after a colon), no file, no process left.
TEST(VideoExport, AFailingDyingOrStalledEncoderEndsTheRunCleanly) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  struct Case {
    const char* name;
    const char* script;  // the stand-in's body; it writes its pid to ffmpeg.pid first
    const char* says;
  };
  const Case cases[] = {
      {"fails", "echo 'stand-in: cannot encode this' >&2; exit 3",
       "ffmpeg failed with exit status 3: stand-in: cannot encode this"},
      {"killed", "head -c 5000000 > /dev/null; kill -TERM $$", "ffmpeg was stopped by signal 15 (Terminated); it printed nothing"},
      {"closes", "head -c 5000000 > /dev/null; exec 0<&- 3<&-; exec sleep 600",
       "ffmpeg took no data for 30 s and was stopped"},
      {"stalls", "head -c 100000 > /dev/null; exec sleep 600", "ffmpeg took no data for 30 s and was stopped"},
  };
  for (const Case& c : cases) {
    ScopedFolder scratch(std::string("encoder-") + c.name);
    const fs::path bin = StandIn(scratch.path, std::string("echo $$ > ") + Quote(scratch.path / "ffmpeg.pid") + "\n" +
                                                   c.script);
    std::string out;
    const int32_t status =
        RunShell(Korvessa(SharedDemoFolder(), "--render " + Quote(scratch.path / "out.mp4") + " --frames 0:599", bin), &out);
    EXPECT_EQ(status, 1) << c.name << ": " << out;
    EXPECT_EQ(LineCount(out), 1u) << c.name << ": " << out;
    EXPECT_NE(out.find("out.mp4: " + std::string(c.says)), std::string::npos) << c.name << ": " << out;
    EXPECT_EQ(out.find(":\n"), std::string::npos) << c.name << ": nothing may end in a colon: " << out;
    EXPECT_FALSE(fs::exists(scratch.path / "out.mp4")) << c.name;
    EXPECT_TRUE(LeftoverFiles(scratch.path).empty()) << c.name;
    const pid_t standIn = ReadPid(scratch.path / "ffmpeg.pid");
    EXPECT_GT(standIn, 0) << c.name;
    EXPECT_FALSE(ProcessAlive(standIn)) << c.name << ": the encoder is still running";
  }
}

// A stop in each phase of an export, the encoder and the read-back played by
// stand-ins that mark the phase they are in and then wait: status 128 + n,
// one line, no file, no hidden file, no stand-in left running.
TEST(VideoExport, AStopInEveryPhaseEndsTheExportCleanly) {
  if (!HaveFfmpeg() || RunShell("command -v setsid") != 0) GTEST_SKIP() << "needs ffmpeg, ffprobe and setsid";
  // The encoder takes everything, then marks it drains and waits; or marks it
  // renders and takes nothing.
  // (A job put in the background reads /dev/null: the sound is the one read there.)
  const std::string draining = "cat <&3 >/dev/null & cat >/dev/null; wait; touch draining; exec sleep 600";
  const std::string stuck = "touch rendering; exec sleep 600";
  const std::string done = "cat <&3 >/dev/null & cat >/dev/null; wait; exit 0";
  struct Case {
    const char* name;
    std::string encoder;
    std::string reader;   // the ffprobe stand-in; "" for the real one
    const char* mark;     // the stand-in's mark of its phase
    const char* kill;     // $pid is korvessa, which leads its own process group
    int32_t status;
    const char* says;
  };
  const Case cases[] = {
      {"drain", draining, "", "draining", "kill -TERM $pid", 143, "stopped by SIGTERM"},
      {"drain-group", draining, "", "draining", "kill -INT -- -$pid", 130, "stopped by SIGINT"},
      {"read-back", done, "echo $$ > reader.pid; touch probing; exec sleep 600", "probing", "kill -INT $pid", 130,
       "stopped by SIGINT"},
      {"quit", stuck, "", "rendering", "kill -QUIT $pid", 131, "stopped by SIGQUIT"},
      {"second-stop", stuck, "", "rendering", "kill -INT $pid; kill -TERM $pid", 143, "stopped by SIGTERM"},
  };
  for (const Case& c : cases) {
    ScopedFolder scratch(std::string("stop-") + c.name);
    const fs::path bin = StandIn(scratch.path, "cd " + Quote(scratch.path) + "; echo $$ > ffmpeg.pid\n" + c.encoder);
    if (!c.reader.empty()) StandIn(scratch.path, "cd " + Quote(scratch.path) + "\n" + c.reader, "ffprobe");
    const fs::path out = scratch.path / "out.mp4";
    const fs::path mark = scratch.path / c.mark;
    const fs::path script = scratch.path / "run.sh";
    // cd on a line of its own: "cd && korvessa &" would put a subshell between $pid and korvessa.
    std::ofstream(script) << "cd " << Quote(SharedDemoFolder()) << "\nPATH=" << Quote(bin) << ":\"$PATH\" "
                          << "SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy " << kAsForegroundJob << "setsid '"
                          << KORVESSA_BINARY
                          << "' --render " << Quote(out) << " --frames 0:29 2>" << Quote(scratch.path / "err.txt")
                          << " & pid=$!\n"
                          << "for i in $(seq 600); do [ -e " << Quote(mark) << " ] && break; sleep 0.1; done\n"
                          << c.kill << "\n"
                          << "for i in $(seq 300); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done\n"
                          << "kill -0 $pid 2>/dev/null && echo still_running=1 && kill -9 -- -$pid\n"
                          << "wait $pid; echo status=$?\n";
    std::string output;
    RunShell("bash " + Quote(script), &output);
    std::ifstream in(scratch.path / "err.txt");
    const std::string said((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(output.find("still_running"), std::string::npos) << c.name << ": ended within 30 s";
    // Two stops at once: whichever is taken second ends the run, in its name.
    const bool secondInt = c.status == 143 && said.find("SIGINT") != std::string::npos;
    const int32_t status = secondInt ? 130 : c.status;
    const std::string says = secondInt ? "stopped by SIGINT" : c.says;
    EXPECT_NE(output.find("status=" + std::to_string(status)), std::string::npos) << c.name << ": " << output;
    EXPECT_EQ(said, "korvessa: " + says + "; " + out.string() + " not written\n") << c.name;
    EXPECT_FALSE(fs::exists(out)) << c.name;
    EXPECT_TRUE(LeftoverFiles(scratch.path).empty()) << c.name;
    // Stand-ins end with korvessa (reaped, or killed as it ended at once).
    for (const char* name : {"ffmpeg.pid", "reader.pid"}) {
      const pid_t standIn = ReadPid(scratch.path / name);
      for (int32_t i = 0; i < 300 && ProcessAlive(standIn); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
      EXPECT_FALSE(ProcessAlive(standIn)) << c.name << ": " << name << " still running";
    }
  }
}

// An existing target: a file the user may not write is refused (renaming
// over it would need only the folder's permission), a private file stays
// private, a symbolic link is followed and stays a link.
TEST(VideoExport, ExistingTargetsKeepTheirModeAndLinksAndRefuseWhereNotWritable) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  ScopedFolder scratch("existing");
  const fs::path priv = scratch.path / "private.mp4";
  std::ofstream(priv) << "old";
  fs::permissions(priv, fs::perms::owner_read | fs::perms::owner_write);
  std::string out;
  ASSERT_EQ(RunShell(Korvessa(SharedDemoFolder(), "--render " + Quote(priv) + " --frames 0:2"), &out), 0) << out;
  EXPECT_GT(fs::file_size(priv), 100u) << "written";
  EXPECT_EQ(fs::status(priv).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

  const fs::path real = scratch.path / "real.mp4";
  const fs::path link = scratch.path / "link.mp4";
  std::ofstream(real) << "old";
  fs::create_symlink("real.mp4", link);
  ASSERT_EQ(RunShell(Korvessa(SharedDemoFolder(), "--render " + Quote(link) + " --frames 0:2"), &out), 0) << out;
  EXPECT_TRUE(fs::is_symlink(link)) << "the link stays";
  EXPECT_EQ(fs::read_symlink(link), "real.mp4");
  EXPECT_GT(fs::file_size(real), 100u) << "the file it points at is written";

  // Read-only to the user who runs the export; as root, that user is nobody.
  const fs::path readOnly = scratch.path / "read-only.mp4";
  std::ofstream(readOnly) << "old";
  fs::permissions(readOnly, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  fs::permissions(scratch.path, fs::perms::all);
  fs::permissions(SharedDemoFolder(), fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
  std::string asUser;
  if (geteuid() == 0) {
    if (RunShell("command -v setpriv") != 0) GTEST_SKIP() << "needs setpriv to run as another user";
    asUser = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
  }
  const std::string run = Korvessa(SharedDemoFolder(), "--render " + Quote(readOnly) + " --frames 0:2");
  const size_t binary = run.find(KorvessaBinary());
  EXPECT_EQ(RunShell(run.substr(0, binary) + asUser + run.substr(binary), &out), 1) << out;
  EXPECT_EQ(out, "korvessa: " + readOnly.string() + ": exists and may not be written by you; left as it is\n");
  std::ifstream in(readOnly);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), "old");
  EXPECT_TRUE(LeftoverFiles(scratch.path).empty());
}

// A stop that comes while the checked video is being moved into place (the
// rename held here until the signal is sent) finds it written: the line says
// so and the status is the stop's.
TEST(VideoExport, AStopDuringTheMoveIntoPlaceSaysTheVideoIsWritten) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  ScopedFolder scratch("held-rename");
  const fs::path out = scratch.path / "out.mp4";
  const fs::path err = scratch.path / "err.txt";
  const std::string held = out.string();
  const fs::path script = scratch.path / "run.sh";
  std::ofstream(script) << "cd " << Quote(SharedDemoFolder()) << "\n"
                        << "HELD_RENAME_TARGET=" << Quote(out) << " LD_PRELOAD=" << Quote(HELD_RENAME)
                        << " ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0\""
                        << " SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy " << kAsForegroundJob << "'"
                        << KORVESSA_BINARY << "' --render " << Quote(out) << " --frames 0:2 2>" << Quote(err)
                        << " & pid=$!\n"
                        << "for i in $(seq 1200); do [ -e '" << held << ".held' ] && break; sleep 0.1; done\n"
                        << "kill -TERM $pid\n"
                        << "touch '" << held << ".go'\n"
                        << "for i in $(seq 300); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done\n"
                        << "kill -0 $pid 2>/dev/null && echo still_running=1 && kill -9 $pid\n"
                        << "wait $pid; echo status=$?\n"
                        << "rm -f '" << held << ".held' '" << held << ".go' " << Quote(script) << "\n";
  std::string output;
  RunShell("bash " + Quote(script), &output);
  std::ifstream in(err);
  const std::string said((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  fs::remove(err);
  EXPECT_EQ(ValueAfter(output, "still_running"), -1) << output;
  EXPECT_EQ(ValueAfter(output, "status"), 143) << output << said;
  EXPECT_NE(said.find("korvessa: " + out.string() + ": "), std::string::npos) << "the summary: " << said;
  EXPECT_EQ(said.substr(said.rfind("korvessa: ")), "korvessa: stopped by SIGTERM; " + out.string() + " written\n")
      << said;
  EXPECT_GT(fs::file_size(out), 100u);
  fs::remove(out);
  EXPECT_TRUE(fs::is_empty(scratch.path)) << "nothing else left";
}

// A folder whose path leaves no room under the system's limit for the files
// made in it is named as the fault before anything is made or rendered,
// for a video and for PNG frames alike.
TEST(VideoExport, AFolderPathTooLongForItsFilesIsNamedAndNothingIsMade) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  ScopedFolder scratch("long-path");
  fs::path deep = scratch.path;
  while (deep.string().size() < 3800) deep /= std::string(200, 'd');
  deep /= std::string(4070 - deep.string().size() - 1, 'e');
  fs::create_directories(deep);
  ASSERT_EQ(deep.string().size(), 4070u);
  struct Case {
    std::string target;
    std::string says;
  };
  const std::string limit = " (the system allows 4096 in all)\n";
  const Case cases[] = {
      {(deep / "x.mp4").string(), (deep / "x.mp4").string() + ": the folder's path has 4070 bytes, too long for files in it" + limit},
      {(deep / "f").string(), (deep / "f").string() + ": the folder's path has 4072 bytes, too long for the frame files in it" + limit},
  };
  for (const Case& c : cases) {
    std::string out;
    EXPECT_EQ(RunShell(Korvessa(SharedDemoFolder(), "--render " + Quote(c.target) + " --frames 0:1"), &out), 1) << out;
    EXPECT_EQ(out, "korvessa: " + c.says);
    EXPECT_TRUE(fs::is_empty(deep)) << "nothing made in the folder";
  }
}

// Could this user replace the target? Its mode, and in a folder with the
// sticky bit (/tmp) its owner: refused in one line before anything is
// rendered, the file left as it was. Run as nobody, with files of root's as
// another user's.
TEST(VideoExport, ATargetThisUserMayNotReplaceIsRefusedBeforeRendering) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give files to another user";
  if (RunShell("command -v setpriv") != 0) GTEST_SKIP() << "needs setpriv to run as another user";
  constexpr uid_t kRunner = 65534;
  struct Case {
    const char* name;
    fs::perms folder;
    fs::perms file;
    bool runnersFile;   // else root's
    const char* says;   // the refusal; nullptr: written
  };
  const fs::perms rw = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                       fs::perms::group_write | fs::perms::others_read | fs::perms::others_write;
  const fs::perms readOnly = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
  const Case cases[] = {
      {"read-only", fs::perms::all, readOnly, true, ": exists and may not be written by you; left as it is\n"},
      {"another user's in a sticky folder", fs::perms::all | fs::perms::sticky_bit, rw, false,
       ": exists, belongs to another user and its folder lets only owners replace files; left as it is\n"},
      {"own in a sticky folder", fs::perms::all | fs::perms::sticky_bit, rw, true, nullptr},
      {"another user's in a plain folder", fs::perms::all, rw, false, nullptr},
  };
  fs::permissions(SharedDemoFolder(), fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
  for (const Case& c : cases) {
    ScopedFolder scratch("replace");
    const fs::path target = scratch.path / "target.mp4";
    std::ofstream(target) << "old";
    ASSERT_EQ(chown(target.c_str(), c.runnersFile ? kRunner : 0, c.runnersFile ? kRunner : 0), 0) << c.name;
    fs::permissions(target, c.file);
    fs::permissions(scratch.path, c.folder);
    const std::string run = Korvessa(SharedDemoFolder(), "--render " + Quote(target) + " --frames 0:2");
    const size_t binary = run.find(KorvessaBinary());
    std::string out;
    const int32_t status = RunShell(
        run.substr(0, binary) + "setpriv --reuid=65534 --regid=65534 --clear-groups " + run.substr(binary), &out);
    if (c.says != nullptr) {
      EXPECT_EQ(status, 1) << c.name << ": " << out;
      EXPECT_EQ(out, "korvessa: " + target.string() + c.says) << c.name;
      std::ifstream in(target);
      EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), "old") << c.name;
    } else {
      EXPECT_EQ(status, 0) << c.name << ": " << out;
      EXPECT_GT(fs::file_size(target), 100u) << c.name << ": written";
    }
    EXPECT_TRUE(LeftoverFiles(scratch.path).empty()) << c.name;
  }
}

// The real ffmpeg killed in the middle of an export (as a user or the system
// might): korvessa never blocks on the pipe, ends with one line, status 1.
TEST(VideoExport, TheRealFfmpegKilledMidwayEndsTheRunCleanly) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  struct Case {
    const char* signal;
    const char* says;
  };
  const Case cases[] = {{"TERM", "ffmpeg was interrupted (exit status 255)"},
                        {"KILL", "ffmpeg was stopped by signal 9 (Killed)"}};
  for (const Case& c : cases) {
    ScopedFolder scratch(std::string("killed-") + c.signal);
    const fs::path log = scratch.path / "korvessa.log";
    // korvessa in the background; once ffmpeg (its child) is writing the
    // file, the signal. Every wait is bounded.
    const std::string script =
        KorvessaIn(SharedDemoFolder(), "--render " + Quote(scratch.path / "out.mp4") + " --frames 0:7000 > " + Quote(log) +
                   " 2>&1 & k=$!; ") +
        "for i in $(seq 1 600); do f=$(pgrep -x ffmpeg -P $k) && break; sleep 0.1; done; " +
        "for i in $(seq 1 600); do [ -n \"$(find " + Quote(scratch.path) + " -name '*.partial' -size +8k)\" ] && break; " +
        "sleep 0.1; done; " +
        "kill -" + c.signal + " $f; " +
        "for i in $(seq 1 1200); do kill -0 $k 2>/dev/null || break; sleep 0.1; done; " +
        "kill -0 $k 2>/dev/null && { kill -KILL $k; echo 'korvessa still running'; exit 99; }; wait $k";
    std::string out;
    EXPECT_EQ(RunShell(script, &out), 1) << c.signal << ": " << out;
    std::ifstream in(log);
    const std::string said((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(LineCount(said), 1u) << c.signal << ": " << said;
    EXPECT_NE(said.find("out.mp4: " + std::string(c.says)), std::string::npos) << c.signal << ": " << said;
    EXPECT_EQ(said.find(":\n"), std::string::npos) << c.signal << ": " << said;
    fs::remove(log);
    EXPECT_TRUE(fs::is_empty(scratch.path)) << c.signal << ": no file left";
  }
}

// A write error makes ffmpeg fail: its reason reaches the one line.
TEST(VideoExport, AnFfmpegFailureIsReportedWithItsLastLines) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  ScopedFolder scratch("ffmpeg-lines");
  const fs::path bin = StandIn(scratch.path,
                               "echo 'first context line' >&2; echo 'Could not write header: Invalid argument' >&2; "
                               "echo 'Conversion failed!' >&2; exit 1");
  std::string out;
  EXPECT_EQ(RunShell(Korvessa(SharedDemoFolder(), "--render " + Quote(scratch.path / "x.mkv") + " --frames 0:2", bin), &out),
            1);
  EXPECT_NE(out.find("x.mkv: ffmpeg failed with exit status 1: Could not write header: Invalid argument\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("  ffmpeg: first context line\n"), std::string::npos) << "its earlier lines follow: " << out;
}

// A file that does not match what was asked for is kept under its temporary
// name, the line says what is wrong, status 1.
TEST(VideoExport, AFileThatDoesNotCheckOutIsKeptUnderItsTemporaryName) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  ScopedFolder scratch("mismatch");
  // The real ffmpeg with the output's frame rate halved.
  std::string real;
  RunShell("command -v ffmpeg | tr -d '\\n'", &real);
  const fs::path bin = StandIn(scratch.path, "out=\"${@: -1}\"; set -- \"${@:1:$#-1}\"; exec '" + real +
                                                 "' \"$@\" -r 30 \"$out\"");
  std::string out;
  EXPECT_EQ(RunShell(Korvessa(SharedDemoFolder(), "--render " + Quote(scratch.path / "x.mp4") + " --frames 0:9", bin), &out),
            1);
  EXPECT_NE(out.find("x.mp4: the finished file does not check out: frame rate 30/1, not 60/1; kept as"),
            std::string::npos)
      << out;
  EXPECT_FALSE(fs::exists(scratch.path / "x.mp4"));
  EXPECT_EQ(LeftoverFiles(scratch.path).size(), 1u) << "the checked file is kept";
}

// A small tmpfs as the output folder fills up: PNG frames and video alike end
// with one line and the system's reason, and leave no broken file.
class FullDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    mountPoint = SharedDemoFolder() / "full-disk";
    fs::create_directories(mountPoint);
    if (mount("korvessa-test", mountPoint.c_str(), "tmpfs", 0, "size=3m") != 0) {
      const std::string reason = std::strerror(errno);
      fs::remove(mountPoint);
      GTEST_SKIP() << "cannot mount a small tmpfs here (" << reason << "; needs root or CAP_SYS_ADMIN)";
    }
    mounted = true;
  }
  void TearDown() override {
    if (mounted) umount2(mountPoint.c_str(), MNT_DETACH);
    std::error_code ignored;
    fs::remove_all(mountPoint, ignored);
  }
  fs::path mountPoint;
  bool mounted = false;
};

TEST_F(FullDisk, PngFramesEndWithTheSystemsReasonAndNoTruncatedFile) {
  std::string out;
  EXPECT_EQ(RunShell(Korvessa(SharedDemoFolder(), "--render " + Quote(mountPoint / "frames") + " --frames " + kBusyRange),
                     &out),
            1);
  EXPECT_EQ(LineCount(out), 1u) << out;
  EXPECT_NE(out.find(": cannot write: No space left on device"), std::string::npos) << out;
  EXPECT_EQ(out.find("libpng"), std::string::npos) << out;
  EXPECT_EQ(out.find("frames in"), std::string::npos) << "no success line: " << out;
  EXPECT_TRUE(LeftoverFiles(mountPoint).empty());
  int32_t frames = 0;
  for (const auto& entry : fs::directory_iterator(mountPoint / "frames")) {
    EXPECT_EQ(entry.path().extension(), ".png") << entry.path();
    ReadPng(entry.path()); // every frame left is whole
    ++frames;
  }
  EXPECT_GT(frames, 0);
}

TEST_F(FullDisk, VideoEndsWithTheSystemsReasonAndNoFile) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  std::string out;
  EXPECT_EQ(RunShell(Korvessa(SharedDemoFolder(), "--render " + Quote(mountPoint / "v.mkv") + " --lossless --frames " +
                                                kBusyRange),
                     &out),
            1);
  EXPECT_NE(out.find("v.mkv: ffmpeg failed"), std::string::npos) << out;
  EXPECT_NE(out.substr(0, out.find('\n')).find("No space left on device"), std::string::npos) << out;
  EXPECT_TRUE(fs::is_empty(mountPoint)) << "nothing left on the full disk";
}

} // namespace

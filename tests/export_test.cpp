// Video export end to end: the real binary and the real ffmpeg command.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/picture.h"
#include "tests/support/binary_run.h"

namespace fs = std::filesystem;

namespace {

constexpr int32_t kWidth = 1440;
constexpr int32_t kHeight = 900;

bool HaveFfmpeg() { return RunShell("command -v ffmpeg && command -v ffprobe") == 0; }

// A folder with the demo's files, shared by the tests of this binary.
const fs::path& WorkFolder() {
  static const fs::path folder = DemoFolder("export");
  return folder;
}

std::string Probe(const fs::path& file, const std::string& stream, const std::string& entries) {
  std::string out;
  RunShell("ffprobe -v error -count_frames -select_streams " + stream + " -show_entries stream=" + entries +
          " -of default=noprint_wrappers=1 '" + file.string() + "'",
      &out);
  return out;
}

TEST(VideoExport, AShortExportHasTheRightSizeRateFramesAndSound) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  const fs::path video = WorkFolder() / "short.mp4";
  ASSERT_EQ(RunShell(KorvessaIn(WorkFolder(), " --render short.mp4 --frames 1000:1029")), 0);
  const std::string v = Probe(video, "v:0", "codec_name,width,height,r_frame_rate,nb_read_frames,pix_fmt");
  EXPECT_NE(v.find("codec_name=h264"), std::string::npos) << v;
  EXPECT_NE(v.find("width=1440"), std::string::npos) << v;
  EXPECT_NE(v.find("height=900"), std::string::npos) << v;
  EXPECT_NE(v.find("r_frame_rate=60/1"), std::string::npos) << v;
  EXPECT_NE(v.find("nb_read_frames=30"), std::string::npos) << v;
  EXPECT_NE(v.find("pix_fmt=yuv420p"), std::string::npos) << v;
  const std::string a = Probe(video, "a:0", "codec_name,duration");
  EXPECT_NE(a.find("codec_name=aac"), std::string::npos) << a;
  const size_t at = a.find("duration=");
  ASSERT_NE(at, std::string::npos) << a;
  EXPECT_NEAR(std::atof(a.c_str() + at + 9), 0.5, 0.05) << "30 frames of sound";
  EXPECT_FALSE(fs::exists(WorkFolder() / ".short.mp4.partial"));
}

TEST(VideoExport, VideoFramesMatchThePngFramesOfTheSameRange) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  ASSERT_EQ(RunShell(KorvessaIn(WorkFolder(), " --render match.mkv --frames 1500:1502")), 0);
  ASSERT_EQ(RunShell(KorvessaIn(WorkFolder(), " --render match-png --frames 1500:1502")), 0);
  const fs::path raw = WorkFolder() / "match.rgb";
  ASSERT_EQ(RunShell("ffmpeg -v error -y -i '" + (WorkFolder() / "match.mkv").string() +
                "' -vsync passthrough -f rawvideo -pix_fmt rgb24 '" + raw.string() + "'"),
            0);
  const size_t frameBytes = static_cast<size_t>(kWidth) * kHeight * 3;
  ASSERT_EQ(fs::file_size(raw), frameBytes * 3);
  std::vector<uint8_t> decoded(frameBytes * 3);
  FILE* file = std::fopen(raw.c_str(), "rb");
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(std::fread(decoded.data(), 1, decoded.size(), file), decoded.size());
  std::fclose(file);
  for (int32_t i = 0; i < 3; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "frame-%05d.png", 1500 + i);
    DecodedPicture png;
    std::string error;
    ASSERT_TRUE(DecodePng((WorkFolder() / "match-png" / name).c_str(), &png, &error)) << error;
    ASSERT_EQ(png.channels, 3);
    double squared = 0.0;
    for (size_t p = 0; p < frameBytes; ++p) {
      const double d = static_cast<double>(png.pixels[p]) - decoded[frameBytes * i + p];
      squared += d * d;
    }
    const double psnr = 10.0 * std::log10(255.0 * 255.0 / (squared / static_cast<double>(frameBytes) + 1e-9));
    EXPECT_GT(psnr, 30.0) << name << ": the video frame should be the PNG frame within codec loss";
  }
}

TEST(VideoExport, WebmUsesVp9AndOpus) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  ASSERT_EQ(RunShell(KorvessaIn(WorkFolder(), " --render short.webm --frames 0:5")), 0);
  EXPECT_NE(Probe(WorkFolder() / "short.webm", "v:0", "codec_name").find("vp9"), std::string::npos);
  EXPECT_NE(Probe(WorkFolder() / "short.webm", "a:0", "codec_name").find("opus"), std::string::npos);
}

TEST(VideoExport, MissingFfmpegSaysHowToInstallIt) {
  const fs::path empty = WorkFolder() / "no-tools";
  fs::create_directories(empty);
  std::string out;
  EXPECT_EQ(RunShell("PATH='" + empty.string() + "' && " + KorvessaIn(WorkFolder(), "--render none.mp4"), &out), 1);
  EXPECT_NE(out.find("apt-get install ffmpeg"), std::string::npos) << out;
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
  EXPECT_FALSE(fs::exists(WorkFolder() / "none.mp4"));
}

TEST(VideoExport, AnFfmpegFailureIsReportedAndLeavesNoFile) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  // ffmpeg cannot create files in /proc: a real failure of the real command.
  std::string out;
  EXPECT_EQ(RunShell(KorvessaIn(WorkFolder(), " --render /proc/korvessa.mp4 --frames 0:2"), &out), 1);
  EXPECT_NE(out.find("ffmpeg failed"), std::string::npos) << out;
  EXPECT_NE(out.find("ffmpeg: "), std::string::npos) << "its last lines are shown: " << out;
  EXPECT_FALSE(fs::exists("/proc/korvessa.mp4"));
}

} // namespace

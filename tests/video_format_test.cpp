// The export's commands as data: ffmpeg's and ffprobe's argument vectors for
// each container, and which names are videos.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "demo/video_check.h"
#include "demo/video_format.h"
#include "platform/os/child_process.h"
#include "tests/support/small_video.h"
#include "tests/support/test_files.h"

namespace {

// The value after option in args, or "" when the option is not there.
std::string After(const std::vector<std::string>& args, const std::string& option) {
  const auto at = std::find(args.begin(), args.end(), option);
  // An option in the last place has no value and also gives "", so the iterator is never moved
  // past the end.
  return at == args.end() || at + 1 == args.end() ? "" : *(at + 1);
}

TEST(FfmpegArguments, NameTheInputsCodecsAndContainerForEachTarget) {
  struct Case {
    const char* extension;
    bool lossless;
    int32_t width, height;
    const char* videoCodec;
    const char* audioCodec;
    const char* container;
    const char* audioRate;
    const char* filterPart;  // "" where no filter is wanted
  };
  // The last two cases check the letterbox for a 1920x1080 target: 1440x900 scales by 1.2 to
  // 1728x1080, and (1920 - 1728) / 2 = 96 centres it. The lossless case has no filter at all.
  const Case cases[] = {
      {".mp4", false, 1440, 900, "libx264", "aac", "mp4", "44100", "out_color_matrix=bt709"},
      {".mkv", false, 1440, 900, "libx264", "aac", "matroska", "44100", "out_range=tv"},
      {".webm", false, 1440, 900, "libvpx-vp9", "libopus", "webm", "48000", "scale="},
      {".mkv", true, 1440, 900, "ffv1", "flac", "matroska", "44100", ""},
      {".mp4", false, 1920, 1080, "libx264", "aac", "mp4", "44100", "scale=w=1728:h=1080:"},
      {".mp4", false, 1920, 1080, "libx264", "aac", "mp4", "44100", ",pad=w=1920:h=1080:x=96:y=0:color=black"},
  };
  for (const Case& c : cases) {
    VideoFormat format;
    format.width = c.width;
    format.height = c.height;
    format.lossless = c.lossless;
    const std::string name = std::string(c.extension) + (c.lossless ? " lossless " : " ") + std::to_string(c.width);
    const std::vector<std::string> args = FfmpegArguments("/bin/ffmpeg", format, "/out/.k-1-0.partial", c.extension);
    ASSERT_FALSE(args.empty());
    EXPECT_EQ(args.front(), "/bin/ffmpeg") << name;
    EXPECT_EQ(args.back(), "file:/out/.k-1-0.partial") << name << ": the path never read as a protocol";
    // -s and -framerate describe the raw frames on pipe 0, which stay 1440x900 at 60 whatever size
    // the output has.
    EXPECT_EQ(After(args, "-s"), "1440x900") << name << ": the source frames' size";
    EXPECT_EQ(After(args, "-framerate"), "60") << name;
    EXPECT_NE(std::find(args.begin(), args.end(), "pipe:0"), args.end()) << name;
    // The sound arrives on its own pipe, numbered by kVideoAudioInput, beside the frames on
    // standard input.
    EXPECT_NE(std::find(args.begin(), args.end(), "pipe:" + std::to_string(kVideoAudioInput)), args.end()) << name;
    EXPECT_EQ(After(args, "-c:v"), c.videoCodec) << name;
    EXPECT_EQ(After(args, "-c:a"), c.audioCodec) << name;
    // After looks at the first -f only, which belongs to the raw input. The output's -f sits just
    // before the output path, so the container is read from the second-to-last place.
    EXPECT_EQ(After(args, "-f"), "rawvideo") << name << ": the first -f is the input's";
    EXPECT_EQ(args[args.size() - 2], c.container) << name;
    EXPECT_EQ(After(args, "-ar"), "44100") << name << ": the input's rate";
    // Searching from the back finds the output's -ar. One step back on a reverse iterator is the
    // next argument forward, which is its value: 48000 for webm, 44100 otherwise.
    const auto outRate = std::find(args.rbegin(), args.rend(), "-ar");
    EXPECT_EQ(*(outRate - 1), c.audioRate) << name << ": the output's rate";
    if (*c.filterPart != '\0') EXPECT_NE(After(args, "-vf").find(c.filterPart), std::string::npos) << name;
    else EXPECT_EQ(After(args, "-vf"), "") << name;
  }
}

// ffprobe run with these arguments on a real file lists what the read-back
// check needs. The name is relative and holds a colon, which ffprobe would
// take for a protocol without the arguments' "file:".
TEST(FfprobeArguments, ListARealFileSoTheReadBackPasses) {
  ScopedFolder folder("probe");
  // The probe is given a relative name, so the working folder moves to the scratch folder. It is
  // put back before any ASSERT, which would return early and leave it moved.
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(folder.path);
  std::string output;
  // Builds the real file: 0.05 s at 60 frames a second gives 3 frames of 32x20, with mono 8 kHz
  // AAC. ffmpeg is given "file:" itself, so the colon is not read as a protocol.
  const int32_t made = RunCaptured({"/usr/bin/ffmpeg", "-v", "error", "-f", "lavfi", "-i",
                                    "testsrc=size=32x20:rate=60:duration=0.05", "-f", "lavfi", "-i",
                                    "sine=frequency=440:sample_rate=8000:duration=0.05", "-c:v", "libx264",
                                    "-pix_fmt", "yuv420p", "-c:a", "aac", "-ac", "1", "file:a:b.mp4"},
                                   &output);
  const int32_t probed = RunCaptured(FfprobeArguments("/usr/bin/ffprobe", "a:b.mp4"), &output);
  std::filesystem::current_path(before);
  ASSERT_EQ(made, 0) << output;
  ASSERT_EQ(probed, 0) << output;
  const ProbedFile file = ParseProbeOutput(output);
  EXPECT_TRUE(file.hasVideo) << output;
  EXPECT_TRUE(file.hasAudio) << output;
  EXPECT_EQ(file.width, 32);
  EXPECT_EQ(file.height, 20);
  EXPECT_EQ(file.frameRate, "60/1");
  EXPECT_EQ(file.videoPackets, 3);
  // The real file passes the same format check as the text listing of 32x20 frames at 60/1 in the
  // read-back tests.
  EXPECT_EQ(ReadBackMismatch(file, SmallVideoFormat(), ".mp4"), "") << output;
}

// Extensions match in any case. Only mp4, mkv and webm are videos here, while avi and mov count as
// other videos. A trailing slash, or a name that is only an extension, is neither.
TEST(VideoPaths, ExtensionsInAnyCase) {
  struct Case {
    const char* path;
    bool video, mkv, other;
  };
  const Case cases[] = {
      {"a.mp4", true, false, false}, {"A.MKV", true, true, false}, {"x/y.WebM", true, false, false},
      {"a.avi", false, false, true}, {"b.Mov", false, false, true}, {"frames", false, false, false},
      {"a.mp4/", false, false, false}, {".mp4", false, false, false}, {"a.png", false, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsVideoPath(c.path), c.video) << c.path;
    EXPECT_EQ(IsMkvPath(c.path), c.mkv) << c.path;
    EXPECT_EQ(IsOtherVideoPath(c.path), c.other) << c.path;
  }
}

} // namespace

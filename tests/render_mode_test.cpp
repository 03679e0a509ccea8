// The real korvessa binary end to end: command line, render mode, a real window.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "demo/render_mode.h"
#include "tests/support/binary_run.h"
#include "tests/support/test_files.h"

namespace fs = std::filesystem;

namespace {

int32_t RunIn(const fs::path& dir, const std::string& arguments, std::string* output = nullptr) {
  return RunShell(KorvessaIn(dir, arguments), output);
}

std::vector<std::string> FramesIn(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir))
    if (entry.path().extension() == ".png") names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(CommandLine, HelpListsTheModesAndUnknownArgumentsFail) {
  std::string out;
  EXPECT_EQ(RunIn(SharedDemoFolder(), "--help", &out), 0);
  EXPECT_NE(out.find("--render"), std::string::npos);
  EXPECT_NE(out.find("--window"), std::string::npos);
  EXPECT_EQ(RunIn(SharedDemoFolder(), "--fly", &out), 2);
  EXPECT_NE(out.find("--fly"), std::string::npos);
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << "one line: " << out;
  EXPECT_EQ(RunIn(SharedDemoFolder(), "--render out --frames 9:3", &out), 2);
}

TEST(RenderMode, VirtualClock) {
  EXPECT_EQ(VirtualMillisForFrame(0), 0);
  EXPECT_EQ(VirtualMillisForFrame(1), 16);
  EXPECT_EQ(VirtualMillisForFrame(3), 50);
  EXPECT_EQ(VirtualMillisForFrame(1032), 17200);
}

TEST(RenderMode, ALateRangeEqualsTheSameFramesOfARenderFromTheStart) {
  const fs::path dir = SharedDemoFolder();
  ASSERT_EQ(RunIn(dir, "--render whole --frames 0:41"), 0);
  ASSERT_EQ(RunIn(dir, "--render late --frames 40:41"), 0);
  EXPECT_EQ(FramesIn(dir / "late"), (std::vector<std::string>{"frame-00040.png", "frame-00041.png"}));
  EXPECT_EQ(FramesIn(dir / "whole").size(), 42u);
  for (const char* name : {"frame-00040.png", "frame-00041.png"})
    EXPECT_TRUE(ReadFileBytes(dir / "whole" / name) == ReadFileBytes(dir / "late" / name)) << name << " differs";
  // A second run draws the same frame again.
  ASSERT_EQ(RunIn(dir, "--render again --frames 41:41"), 0);
  EXPECT_TRUE(ReadFileBytes(dir / "again" / "frame-00041.png") == ReadFileBytes(dir / "late" / "frame-00041.png"));
  // audio.wav: 44-byte header plus the music of two frames.
  EXPECT_TRUE(fs::exists(dir / "late" / "audio.wav"));
}

TEST(RenderMode, SceneBoundariesAndTheEndOfTheRun) {
  const fs::path dir = SharedDemoFolder();
  // Scene 1 ends with frame 1032 (17.2 s); the run ends with frame 7740 (129 s).
  ASSERT_EQ(RunIn(dir, "--render edge --frames 1031:1033"), 0);
  EXPECT_EQ(FramesIn(dir / "edge").size(), 3u);
  ASSERT_EQ(RunIn(dir, "--render tail --frames 7739:7740"), 0);
  EXPECT_EQ(FramesIn(dir / "tail"), (std::vector<std::string>{"frame-07739.png", "frame-07740.png"}));
  // Past the last frame there is nothing to render: refused with the valid range.
  std::string output;
  EXPECT_EQ(RunIn(dir, "--render past --frames 7739:7741", &output), 2) << output;
  EXPECT_NE(output.find("7740"), std::string::npos) << output;
  EXPECT_EQ(RunIn(dir, "--render past --frames 8000:8001", &output), 2) << output;
  EXPECT_FALSE(fs::exists(dir / "past")) << "refused before anything is made";
}

TEST(RenderMode, AFolderWithFramesOfAnEarlierRenderIsNamedAndLeftAlone) {
  const fs::path dir = SharedDemoFolder();
  fs::remove_all(dir / "used");
  ASSERT_EQ(RunIn(dir, "--render used --frames 0:2"), 0);
  std::string output;
  ASSERT_EQ(RunIn(dir, "--render used --frames 1:1", &output), 0) << output;
  EXPECT_NE(output.find("used: already holds 2 frame files outside frames 1 to 1"), std::string::npos) << output;
  EXPECT_EQ(FramesIn(dir / "used").size(), 3u) << "nothing deleted";
  ASSERT_EQ(RunIn(dir, "--render used --frames 0:2", &output), 0) << output;
  EXPECT_EQ(output.find("already holds"), std::string::npos) << "all within the range: " << output;
}

// On a terminal the progress line is redrawn in place; its last one, for the
// last frame, says the video is being finished (the encoder may need long
// after it), where PNG frames show the time left.
TEST(RenderMode, TheLastProgressLineOfAVideoSaysItIsFinishing) {
  if (RunShell("command -v script && command -v ffmpeg && command -v ffprobe") != 0)
    GTEST_SKIP() << "needs script, ffmpeg and ffprobe";
  const fs::path dir = SharedDemoFolder();
  for (const char* target : {"progress.mp4", "progress"}) {
    std::string output;
    // script gives korvessa a terminal for its stderr.
    const std::string arguments = std::string("--render ") + target + " --frames 0:10";
    ASSERT_EQ(RunShell("script -qec \"" + KorvessaIn(dir, arguments) + "\" /dev/null", &output), 0) << output;
    const size_t at = output.find("frame     10/10  scene 1");
    ASSERT_NE(at, std::string::npos) << output;
    const std::string last = output.substr(at, output.find('\r', at) - at);
    const bool video = std::string(target).ends_with(".mp4");
    EXPECT_EQ(last.find("finishing the video") != std::string::npos, video) << target << ": " << last;
    EXPECT_EQ(last.find(" s left") != std::string::npos, !video) << target << ": " << last;
  }
}

} // namespace

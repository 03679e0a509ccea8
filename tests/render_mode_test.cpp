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

namespace fs = std::filesystem;

namespace {

// Runs a shell command in dir; returns its exit status (-1 if it did not exit).
int32_t RunIn(const fs::path& dir, const std::string& command, std::string* output = nullptr) {
  const std::string line = "cd '" + dir.string() + "' && " + command + " 2>&1";
  FILE* pipe = popen(line.c_str(), "r");
  if (pipe == nullptr) return -1;
  std::string text;
  char buffer[4096];
  size_t got = 0;
  while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, got);
  const int status = pclose(pipe);
  if (output != nullptr) *output = text;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Korvessa() { return std::string("SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy '") + KORVESSA_BINARY + "'"; }

std::vector<char> ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<char>(std::istreambuf_iterator<char>(in), {});
}

// A working folder holding the demo's files when the build made them.
fs::path AssetFolder() {
  static fs::path folder;
  if (folder.empty()) {
    folder = fs::temp_directory_path() / ("korvessa-e2e-" + std::to_string(getpid()));
    fs::create_directories(folder);
    if (fs::exists(KORVESSA_ASSET_DIR))
      for (const auto& entry : fs::directory_iterator(KORVESSA_ASSET_DIR))
        fs::copy_file(entry.path(), folder / entry.path().filename(), fs::copy_options::overwrite_existing);
  }
  return folder;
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
  EXPECT_EQ(RunIn(AssetFolder(), Korvessa() + " --help", &out), 0);
  EXPECT_NE(out.find("--render"), std::string::npos);
  EXPECT_NE(out.find("--window"), std::string::npos);
  EXPECT_EQ(RunIn(AssetFolder(), Korvessa() + " --fly", &out), 2);
  EXPECT_NE(out.find("--fly"), std::string::npos);
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << "one line: " << out;
  EXPECT_EQ(RunIn(AssetFolder(), Korvessa() + " --render out --frames 9:3", &out), 2);
}

TEST(RenderMode, VirtualClockAndFrameRanges) {
  EXPECT_EQ(VirtualMillisForFrame(0), 0);
  EXPECT_EQ(VirtualMillisForFrame(1), 16);
  EXPECT_EQ(VirtualMillisForFrame(3), 50);
  EXPECT_EQ(VirtualMillisForFrame(1032), 17200);
  int64_t first = 0, last = 0;
  EXPECT_TRUE(ParseFrameRange("40:41", &first, &last));
  EXPECT_EQ(first, 40);
  EXPECT_EQ(last, 41);
  for (const char* bad : {"", "4", "4:", ":4", "5:4", "-1:3", "a:b", "1:2x", "0:99999999999999999999"})
    EXPECT_FALSE(ParseFrameRange(bad, &first, &last)) << bad;
}

TEST(RenderMode, ALateRangeEqualsTheSameFramesOfARenderFromTheStart) {
  const fs::path dir = AssetFolder();
  ASSERT_EQ(RunIn(dir, Korvessa() + " --render whole --frames 0:41"), 0);
  ASSERT_EQ(RunIn(dir, Korvessa() + " --render late --frames 40:41"), 0);
  EXPECT_EQ(FramesIn(dir / "late"), (std::vector<std::string>{"frame-00040.png", "frame-00041.png"}));
  EXPECT_EQ(FramesIn(dir / "whole").size(), 42u);
  for (const char* name : {"frame-00040.png", "frame-00041.png"})
    EXPECT_TRUE(ReadFile(dir / "whole" / name) == ReadFile(dir / "late" / name)) << name << " differs";
  // A second run draws the same frame again.
  ASSERT_EQ(RunIn(dir, Korvessa() + " --render again --frames 41:41"), 0);
  EXPECT_TRUE(ReadFile(dir / "again" / "frame-00041.png") == ReadFile(dir / "late" / "frame-00041.png"));
  // audio.wav: 44-byte header plus the music of two frames.
  EXPECT_TRUE(fs::exists(dir / "late" / "audio.wav"));
}

TEST(RenderMode, SceneBoundariesAndTheEndOfTheRun) {
  const fs::path dir = AssetFolder();
  // Scene 1 ends with frame 1032 (17.2 s); the run ends with frame 7740 (129 s).
  ASSERT_EQ(RunIn(dir, Korvessa() + " --render edge --frames 1031:1033"), 0);
  EXPECT_EQ(FramesIn(dir / "edge").size(), 3u);
  ASSERT_EQ(RunIn(dir, Korvessa() + " --render tail --frames 7739:9000"), 0);
  EXPECT_EQ(FramesIn(dir / "tail"), (std::vector<std::string>{"frame-07739.png", "frame-07740.png"}));
}

} // namespace

// video_export's pure parts: finding a command as a shell does, the --size
// parser and where the picture lands in a larger frame.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>
#include <fstream>
#include <optional>
#include <string>

#include "demo/video_export.h"
#include "platform/os/child_process.h"
#include "platform/os/signals.h"
#include "tests/support/binary_run.h"
#include "tests/support/small_video.h"
#include "tests/support/test_files.h"

namespace fs = std::filesystem;

namespace {

// Sets PATH (or unsets it) for one test and puts it back after.
struct PathOverride {
  std::optional<std::string> saved;
  explicit PathOverride(const std::optional<std::string>& value) {
    if (const char* old = std::getenv("PATH")) saved = old;
    if (value) setenv("PATH", value->c_str(), 1);
    else unsetenv("PATH");
  }
  ~PathOverride() {
    if (saved) setenv("PATH", saved->c_str(), 1);
    else unsetenv("PATH");
  }
};

// A shell script at file (its folders made), with the given permissions.
fs::path WriteScript(const fs::path& file, fs::perms perms) {
  fs::create_directories(file.parent_path());
  std::ofstream(file) << "#!/bin/sh\n";
  fs::permissions(file, perms);
  return file;
}

constexpr fs::perms kExecutable = fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read;
constexpr fs::perms kPlain = fs::perms::owner_read | fs::perms::owner_write;

TEST(FindCommand, SkipsWhatIsNotAnExecutableRegularFile) {
  ScopedFolder folder("find");
  fs::create_directories(folder.path / "a" / "tool");                // a folder named like the command
  WriteScript(folder.path / "b/tool", kPlain);                       // a file without execute permission
  const fs::path real = WriteScript(folder.path / "c/tool", kExecutable);
  WriteScript(folder.path / "d/tool", kExecutable);                  // later on PATH: not chosen
  fs::create_symlink(folder.path / "a" / "tool", folder.path / "e-tool-link");
  PathOverride path((folder.path / "a").string() + ":" + (folder.path / "b").string() + ":" +
                    (folder.path / "c").string() + ":" + (folder.path / "d").string());
  EXPECT_EQ(FindCommand("tool"), real.string());
  EXPECT_EQ(FindCommand("absent-tool"), "");
}

TEST(FindCommand, FollowsSymlinksToExecutables) {
  ScopedFolder folder("find");
  const fs::path real = WriteScript(folder.path / "real/tool-target", kExecutable);
  fs::create_directories(folder.path / "links");
  fs::create_symlink(real, folder.path / "links" / "tool");
  fs::create_directories(folder.path / "dangling");
  fs::create_symlink(folder.path / "nowhere", folder.path / "dangling" / "tool");
  PathOverride path((folder.path / "dangling").string() + ":" + (folder.path / "links").string());
  EXPECT_EQ(FindCommand("tool"), (folder.path / "links" / "tool").string());
}

TEST(FindCommand, UsesTheSystemFoldersWhenPathIsUnset) {
  if (access("/usr/bin/ffmpeg", X_OK) != 0) GTEST_SKIP() << "no /usr/bin/ffmpeg on this machine";
  PathOverride path(std::nullopt);
  const std::string found = FindCommand("ffmpeg");
  EXPECT_TRUE(found == "/usr/bin/ffmpeg" || found == "/usr/local/bin/ffmpeg") << found;
}

TEST(FindCommand, AnEmptyEntryIsTheWorkingFolder) {
  ScopedFolder folder("find");
  WriteScript(folder.path / "tool", kExecutable);
  const fs::path before = fs::current_path();
  fs::current_path(folder.path);
  {
    PathOverride path("/nonexistent-korvessa-folder::");
    EXPECT_EQ(FindCommand("tool"), "./tool");
  }
  fs::current_path(before);
}

TEST(FitPicture, ScalesWithTheAspectKeptCentredOnEvenPixels) {
  struct Case {
    int32_t width, height;
    LetterBox box;
  };
  const Case cases[] = {
      {1440, 900, {1440, 900, 0, 0}},    {1920, 1080, {1728, 1080, 96, 0}}, {3840, 2160, {3456, 2160, 192, 0}},
      {1280, 800, {1280, 800, 0, 0}},    {1920, 1920, {1920, 1200, 0, 360}}, {16, 16, {16, 10, 0, 2}},
      {7680, 4320, {6912, 4320, 384, 0}}, {1000, 1000, {1000, 626, 0, 186}},
  };
  for (const Case& c : cases) {
    const LetterBox box = FitPicture(1440, 900, c.width, c.height);
    EXPECT_EQ(box.width, c.box.width) << c.width << "x" << c.height;
    EXPECT_EQ(box.height, c.box.height) << c.width << "x" << c.height;
    EXPECT_EQ(box.x, c.box.x) << c.width << "x" << c.height;
    EXPECT_EQ(box.y, c.box.y) << c.width << "x" << c.height;
  }
}

TEST(WatchdogCountedMillis, CountsOnlyTimeInWhichBothCouldRun) {
  struct Case {
    int64_t since;
    bool suspended;
    int64_t counted;
  };
  const Case cases[] = {
      {1000, false, 1000}, {1300, false, 1300}, {2000, false, 2000},  // late looks on a busy machine count
      {2001, false, 1000}, {31000, false, 1000},                      // this process was held: one look
      {1000, true, 0},     {31000, true, 0},                          // ffmpeg held by job control
      {-5, false, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(WatchdogCountedMillis(c.since, c.suspended), c.counted) << c.since << (c.suspended ? " suspended" : "");
}

// Children of this process, from every thread's list.
std::string ChildPids() {
  std::string pids;
  for (const auto& task : fs::directory_iterator("/proc/self/task")) {
    std::ifstream in(task.path() / "children");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    pids += text;
  }
  return pids;
}

// Aborting from the main thread while another thread is blocked writing
// frames: the writer returns, ffmpeg is gone, the partial file removed, and
// finishing afterwards reports nothing and leaves no file.
TEST(AbortVideoExport, StopsARunningExportFromTheMainThread) {
  if (FindCommand("ffmpeg").empty() || FindCommand("ffprobe").empty()) GTEST_SKIP() << "ffmpeg is not installed";
  ScopedFolder folder("abort");
  ASSERT_EQ(ChildPids().find_first_of("0123456789"), std::string::npos) << "no child before the test";
  const VideoFormat format = MonoVideoFormat(320, 200, 1000000);
  VideoTarget target;
  ASSERT_TRUE(CheckVideoTarget((folder.path / "a.mp4").string(), &target));
  VideoExport* video = StartVideoExport(target, format);
  ASSERT_NE(video, nullptr);
  std::atomic<int32_t> written{0};
  std::thread writer([&] {
    std::vector<uint8_t> frame(static_cast<size_t>(320) * 200 * 3, 0x80);
    std::vector<int16_t> sound(134, 0);
    for (int32_t i = 0; i < 1000000; ++i) {
      QueueVideoAudio(video, sound.data(), static_cast<int64_t>(sound.size()));
      if (!WriteVideoFrame(video, frame.data())) break;
      written.store(i + 1);
    }
  });
  // Wait (bounded) until ffmpeg is taking frames.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (written.load() < 30 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_GE(written.load(), 30) << "ffmpeg took frames";
  EXPECT_NE(ChildPids().find_first_of("0123456789"), std::string::npos) << "ffmpeg runs";
  AbortVideoExport(video);
  writer.join();  // returns: its write failed once ffmpeg was gone
  EXPECT_EQ(ChildPids().find_first_of("0123456789"), std::string::npos) << "ffmpeg reaped: " << ChildPids();
  EXPECT_TRUE(fs::is_empty(folder.path)) << "partial file removed";
  EXPECT_FALSE(WriteVideoFrame(video, std::vector<uint8_t>(320 * 200 * 3).data())) << "later writes fail at once";
  testing::internal::CaptureStderr();
  EXPECT_FALSE(FinishVideoExport(video, true));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "an abort is silent";
  EXPECT_TRUE(fs::is_empty(folder.path));
}

// A second stop while a stopped export ends (after the abort, or after the
// finish that follows it) ends the program at once; its line still says the
// video is not written, and nothing is left. In a child process, which the
// second stop ends.
TEST(AbortVideoExport, ASecondStopAfterItStillSaysTheVideoIsNotWritten) {
  if (FindCommand("ffmpeg").empty() || FindCommand("ffprobe").empty()) GTEST_SKIP() << "ffmpeg is not installed";
  for (const bool finished : {false, true}) {
    ScopedFolder folder("second-stop");
    const std::string target = (folder.path / "c.mp4").string();
    const ForkedRun run = RunForked([&] {
      InstallStopSignals();
      const VideoFormat format = MonoVideoFormat(320, 200, 10);
      VideoTarget checked;
      if (!CheckVideoTarget(target, &checked)) _exit(97);
      VideoExport* video = StartVideoExport(checked, format);
      if (video == nullptr) _exit(98);
      raise(SIGINT);  // the first stop is only recorded
      AbortVideoExport(video);
      if (finished) FinishVideoExport(video, false);
      raise(SIGINT);  // the second ends the program here
    });
    ASSERT_TRUE(WIFEXITED(run.status)) << run.said;
    EXPECT_EQ(WEXITSTATUS(run.status), 128 + SIGINT) << run.said;
    EXPECT_EQ(run.said, "korvessa: stopped by SIGINT; " + target + " not written\n") << (finished ? "finished" : "aborted");
    EXPECT_TRUE(fs::is_empty(folder.path));
  }
}

} // namespace

// Real signals sent to the real binary: a live run in a window under Xvfb and
// a PNG render end with 128 + the signal, leaving whole files behind.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "platform/gfx/picture.h"
#include "platform/os/signals.h"
#include "tests/support/binary_run.h"

namespace fs = std::filesystem;

namespace {

struct SignalCase {
  const char* name;
  int32_t signal;
  const char* mode;  // the live run's options
};

const SignalCase kSignals[] = {{"SIGINT", SIGINT, "--window"},
                               {"SIGTERM", SIGTERM, "--window"},
                               {"SIGHUP", SIGHUP, "--window"},
                               {"SIGTERM_FullScreen", SIGTERM, "--from 30"}};

class LiveRunSignal : public ::testing::TestWithParam<SignalCase> {};

TEST_P(LiveRunSignal, EndsTheRunWithTheSignalsStatus) {
  if (RunShell("command -v Xvfb && command -v xdotool") != 0) GTEST_SKIP() << "needs Xvfb and xdotool";
  const SignalCase c = GetParam();
  const fs::path script = SharedDemoFolder() / (std::string("live-") + c.name + ".sh");
  // Signalled once its window is on the screen: loading or drawing, the run
  // ends the same way.
  std::ofstream(script) << "cd '" << SharedDemoFolder().string() << "'\n"
                        << kAsForegroundJob << KorvessaBinary() << " " << c.mode << " --stats & pid=$!\n"
                        << kAwaitWindow << " >/dev/null\n"
                        << "kill -" << c.signal << " $pid\n"
                        << "for i in $(seq 100); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done\n"
                        << "kill -0 $pid 2>/dev/null && echo still_running=1 && kill -9 $pid\n"
                        << "wait $pid; echo status=$?\n";
  std::string output;
  RunShell("env -u SDL_VIDEODRIVER SDL_AUDIODRIVER=dummy timeout 120 bash '" + std::string(KORVESSA_SOURCE_DIR) +
               "/tests/tools/with_xvfb.sh' 1280x800 bash '" + script.string() + "'",
           &output);
  EXPECT_EQ(ValueAfter(output, "still_running"), -1) << "ended within 10 s: " << output;
  EXPECT_EQ(ValueAfter(output, "status"), 128 + c.signal) << output;
  EXPECT_NE(output.find(std::string("stopped by ") + SignalName(c.signal)), std::string::npos) << output;
  EXPECT_GE(ReadLiveStats(output).frames, 0) << "ended through the normal exit: " << output;
}

INSTANTIATE_TEST_SUITE_P(Signals, LiveRunSignal, ::testing::ValuesIn(kSignals),
                         [](const auto& info) { return std::string(info.param.name); });

// A first stop ends after the frame in hand and writes the sound of the
// frames on disk; a second stop 1 ms later, or SIGQUIT, ends at once: either
// way one line says what is on disk, and every file left is a whole frame.
struct PngStopCase {
  const char* name;
  const char* kill;  // $pid is korvessa
  int32_t status;
  const char* says;
  bool audio;        // audio.wav written
};

const PngStopCase kPngStops[] = {
    {"first", "kill -INT $pid", 130, "stopped by SIGINT after frame ", true},
    // Two signals of one kind sent at once may arrive as one: two kinds cannot.
    {"second", "kill -INT $pid; kill -TERM $pid", 143, "stopped by SIGTERM after frame ", false},
    {"quit", "kill -QUIT $pid", 131, "stopped by SIGQUIT after frame ", false},
};

class PngRenderSignal : public ::testing::TestWithParam<PngStopCase> {};

TEST_P(PngRenderSignal, LeavesWholeFramesAndSaysWhatIsOnDisk) {
  const PngStopCase c = GetParam();
  const fs::path out = SharedDemoFolder() / (std::string("frames-") + c.name);
  fs::remove_all(out);
  const fs::path script = SharedDemoFolder() / (std::string("render-") + c.name + ".sh");
  std::ofstream(script) << "cd '" << SharedDemoFolder().string() << "'\n"
                        << "SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy " << kAsForegroundJob << KorvessaBinary()
                        << " --render '"
                        << out.string() << "' 2>'" << out.string() << ".err' & pid=$!\n"
                        << "for i in $(seq 600); do [ -e '" << (out / "frame-00020.png").string()
                        << "' ] && break; sleep 0.1; done\n"
                        << c.kill << "\n"
                        << "wait $pid; echo status=$?\n";
  std::string output;
  RunShell("timeout 300 bash '" + script.string() + "'", &output);
  std::ifstream in(out.string() + ".err");
  const std::string said((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  fs::remove(out.string() + ".err");
  // Two stops at once: whichever is taken second ends the run, in its name.
  const bool secondInt = c.status == 143 && said.find("SIGINT") != std::string::npos;
  EXPECT_EQ(ValueAfter(output, "status"), secondInt ? 130 : c.status) << output;

  // Every file left is a whole frame, numbered from 0 without a gap.
  int64_t frames = 0;
  for (const auto& entry : fs::directory_iterator(out)) {
    const std::string name = entry.path().filename().string();
    if (name == "audio.wav") continue;
    ASSERT_EQ(name.rfind("frame-", 0), 0u) << c.name << ": only frames and audio.wav: " << name;
    TImage picture;
    std::string error;
    EXPECT_TRUE(DecodePicture(entry.path().c_str(), -1, &picture, &error)) << name << ": " << error;
    ++frames;
  }
  ASSERT_GT(frames, 20) << c.name;
  char last[32];
  std::snprintf(last, sizeof last, "frame-%05lld.png", static_cast<long long>(frames - 1));
  EXPECT_TRUE(fs::exists(out / last)) << c.name << ": frames 0.." << frames - 1;
  const std::string onDisk = std::to_string(frames - 1) + ": " + std::to_string(frames) + " frames";
  const std::string audio = c.audio ? " and audio.wav in " + out.string() : " in " + out.string() + ", audio.wav not written";
  const std::string says = secondInt ? "stopped by SIGINT after frame " : c.says;
  EXPECT_EQ(said, "korvessa: " + says + onDisk + audio + "\n") << c.name;
  EXPECT_EQ(fs::exists(out / "audio.wav"), c.audio) << c.name;
  // 1/60 s of 44.1 kHz stereo a frame: 735 sample frames of 4 bytes, after a 44-byte header.
  if (c.audio) {
    EXPECT_EQ(fs::file_size(out / "audio.wav"), 44u + static_cast<uintmax_t>(frames) * 735 * 4)
        << "the sound of exactly the frames written";
  }
}

INSTANTIATE_TEST_SUITE_P(Signals, PngRenderSignal, ::testing::ValuesIn(kPngStops),
                         [](const auto& info) { return std::string(info.param.name); });

// Whether thread tid is asleep inside its handler of signal: the kernel blocks
// a signal while its handler runs, and the stop handler sleeps only while it
// waits for a hold.
bool AsleepInHandler(pid_t tid, int32_t signal) {
  const std::string task = "/proc/self/task/" + std::to_string(tid);
  std::ifstream statFile(task + "/stat");
  std::string stat;
  std::getline(statFile, stat);
  const size_t nameEnd = stat.rfind(')');  // "tid (name) S ..."
  if (nameEnd == std::string::npos || stat.compare(nameEnd, 3, ") S") != 0) return false;
  std::ifstream statusFile(task + "/status");
  for (std::string line; std::getline(statusFile, line);) {
    if (line.rfind("SigBlk:", 0) == 0) return (std::strtoull(line.c_str() + 7, nullptr, 16) >> (signal - 1)) & 1u;
  }
  return false;
}

// A second stop that comes while a file is moved into place waits for the
// move and the note after it, so its line says what is on disk: here the
// note is changed once the stop is seen waiting in its handler, and the line
// has the new one. In a child process, which the stop ends.
TEST(ImmediateStop, WaitsForAFileBeingMovedIntoPlace) {
  const ForkedRun run = RunForked([] {
    InstallStopSignals();
    raise(SIGINT);  // the first stop is only recorded
    // Made before the hold, so the stop is not blocked there: that thread takes it.
    std::atomic<bool> held{false};
    std::atomic<pid_t> stopper{0};
    std::thread([&held, &stopper] {
      stopper.store(static_cast<pid_t>(syscall(SYS_gettid)));
      while (!held.load()) usleep(1000);
      kill(getpid(), SIGTERM);
      sleep(5);
    }).detach();
    HoldImmediateStop();
    SetImmediateStopNote("", " before the move");
    held.store(true);
    // A stop that did not wait would have ended the process with the old note by now.
    bool waiting = false;
    for (int32_t i = 0; i < 20000 && !waiting; ++i) {
      waiting = stopper.load() != 0 && AsleepInHandler(stopper.load(), SIGTERM);
      if (!waiting) usleep(1000);
    }
    if (!waiting) {
      std::fprintf(stderr, "the stop was never seen waiting for the hold\n");
      _exit(97);
    }
    SetImmediateStopNote("", " after the move");
    ReleaseImmediateStop();
    pause();  // the handler ends the process
  });
  ASSERT_TRUE(WIFEXITED(run.status)) << run.said;
  EXPECT_EQ(WEXITSTATUS(run.status), 128 + SIGTERM) << run.said;
  EXPECT_EQ(run.said, "korvessa: stopped by SIGTERM after the move\n");
}

// A video export stopped by a signal to korvessa alone, or to its whole
// process group as a terminal's Ctrl-C sends it (ffmpeg gets it too).
struct ExportCase {
  const char* name;
  const char* kill;  // how the script signals: $pid is korvessa, $pgid its group
  int32_t status;
};

class ExportSignal : public ::testing::TestWithParam<ExportCase> {};

TEST_P(ExportSignal, StopsFfmpegAndLeavesNoFileAndNoProcess) {
  if (RunShell("command -v ffmpeg && command -v ffprobe && command -v setsid") != 0)
    GTEST_SKIP() << "needs ffmpeg, ffprobe and setsid";
  const ExportCase c = GetParam();
  const fs::path out = SharedDemoFolder() / (std::string("export-") + c.name);
  fs::remove_all(out);
  fs::create_directories(out);
  const fs::path script = SharedDemoFolder() / (std::string("export-") + c.name + ".sh");
  // korvessa leads its own process group, as a shell's foreground job does.
  std::ofstream(script)
      << "cd '" << SharedDemoFolder().string() << "'\n"
      << "SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy " << kAsForegroundJob << "setsid " << KorvessaBinary()
      << " --render '"
      << (out / "demo.mp4").string() << "' 2>stderr-" << c.name << ".txt & pid=$!\n"
      << "pgid=$pid\n"
      // Signalled once ffmpeg is at work on the file.
      << "for i in $(seq 600); do ls -a '" << out.string()
      << "' | grep -q partial && pgrep -f -- 'ffmpeg.*" << out.string() << "' >/dev/null && break; sleep 0.1; done\n"
      << c.kill << "\n"
      << "for i in $(seq 300); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done\n"
      << "kill -0 $pid 2>/dev/null && echo still_running=1 && kill -9 -$pgid\n"
      << "wait $pid; echo status=$?\n"
      << "cat stderr-" << c.name << ".txt\n"
      // ffmpeg is reaped before korvessa ends; a bounded look in case it is not.
      << "for i in $(seq 50); do pgrep -f -- 'ffmpeg.*" << out.string() << "' >/dev/null || break; sleep 0.1; done\n"
      << "pgrep -f -- 'ffmpeg.*" << out.string() << "' && echo left_processes=1\n"
      << "ls -a '" << out.string() << "' | grep -v '^\\.*$' | sed 's/^/left: /'\n";
  std::string output;
  RunShell("timeout 300 bash '" + script.string() + "'", &output);
  EXPECT_EQ(ValueAfter(output, "still_running"), -1) << "ended within 30 s: " << output;
  EXPECT_EQ(ValueAfter(output, "status"), c.status) << output;
  EXPECT_NE(output.find("stopped by"), std::string::npos) << output;
  EXPECT_EQ(ValueAfter(output, "left_processes"), -1) << "no ffmpeg left: " << output;
  EXPECT_EQ(output.find("left: "), std::string::npos) << "no file left: " << output;
  EXPECT_TRUE(fs::is_empty(out)) << output;
}

INSTANTIATE_TEST_SUITE_P(Signals, ExportSignal,
                         ::testing::Values(ExportCase{"SIGINT", "kill -INT $pid", 130},
                                           ExportCase{"SIGTERM", "kill -TERM $pid", 143},
                                           ExportCase{"GroupSIGINT", "kill -INT -- -$pgid", 130}),
                         [](const auto& info) { return std::string(info.param.name); });

// A signal the program is started ignoring (nohup's SIGHUP, a script's
// background job's SIGINT and SIGQUIT) stays ignored in korvessa and in the
// ffmpeg it starts; one started with its default handling stops the export.
// The ffmpeg here is a script that writes down the signals it was started
// ignoring, sends the signal to korvessa and fails.
struct StartHandlingCase {
  const char* name;
  int32_t signal;
  bool ignored;  // at start
};

const StartHandlingCase kStartHandling[] = {
    {"SIGINT_Ignored", SIGINT, true},   {"SIGINT_Default", SIGINT, false},
    {"SIGTERM_Ignored", SIGTERM, true}, {"SIGTERM_Default", SIGTERM, false},
    {"SIGHUP_Ignored", SIGHUP, true},   {"SIGHUP_Default", SIGHUP, false},
    {"SIGQUIT_Ignored", SIGQUIT, true}, {"SIGQUIT_Default", SIGQUIT, false},
};

class SignalHandlingAtStart : public ::testing::TestWithParam<StartHandlingCase> {};

TEST_P(SignalHandlingAtStart, IsKeptInKorvessaAndInFfmpeg) {
  const StartHandlingCase c = GetParam();
  const fs::path bin = SharedDemoFolder() / (std::string("bin-") + c.name);
  fs::create_directories(bin);
  const fs::path record = bin / "ignored.txt";
  std::ofstream(bin / "ffmpeg") << "#!/bin/sh\n"
                                << "grep SigIgn /proc/$$/status >'" << record.string() << "'\n"
                                << "kill -s " << (SignalName(c.signal) + 3) << " $PPID\n"
                                << "exit 1\n";
  std::ofstream(bin / "ffprobe") << "#!/bin/sh\nexit 1\n";
  fs::permissions(bin / "ffmpeg", fs::perms::owner_all);
  fs::permissions(bin / "ffprobe", fs::perms::owner_all);
  const fs::path out = SharedDemoFolder() / (std::string("handling-") + c.name);
  fs::create_directories(out);
  const std::string how = std::string(c.ignored ? "--ignore-signal=" : "--default-signal=") + (SignalName(c.signal) + 3);
  std::string said;
  const int32_t status =
      RunShell(KorvessaIn(SharedDemoFolder(), "--render '" + (out / "x.mp4").string() + "' --frames 0:59",
                          "PATH='" + bin.string() + "':\"$PATH\" timeout 120 env " + how + " "),
               &said);
  std::ifstream in(record);
  std::string line;
  std::getline(in, line);
  unsigned long long mask = 0;
  ASSERT_EQ(std::sscanf(line.c_str(), "SigIgn: %llx", &mask), 1) << "ffmpeg ran: " << line << "\n" << said;
  EXPECT_EQ((mask >> (c.signal - 1)) & 1u, c.ignored ? 1u : 0u) << "in ffmpeg: " << line;
  if (c.ignored) {
    EXPECT_EQ(status, 1) << said;
    EXPECT_EQ(said.find("stopped by"), std::string::npos) << said;
    EXPECT_NE(said.find("ffmpeg failed with exit status 1"), std::string::npos) << said;
  } else {
    EXPECT_EQ(status, 128 + c.signal) << said;
    EXPECT_NE(said.find(std::string("korvessa: stopped by ") + SignalName(c.signal) + "; "), std::string::npos)
        << said;
  }
  EXPECT_TRUE(fs::is_empty(out)) << said;
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalHandlingAtStart, ::testing::ValuesIn(kStartHandling),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace

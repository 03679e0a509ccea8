// Children started through the seam: both input pipes reach them, their
// output comes back, waits keep their deadline, a stop ends them, nothing of
// ours leaks into them, and they do not outlive the program.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/os/child_process.h"
#include "tests/support/binary_run.h"
#include "tests/support/test_files.h"

namespace {

ChildProcess* Shell(const std::string& script, const ChildOptions& options = {}) {
  std::string error;
  ChildProcess* child = StartChild({"/bin/sh", "-c", script}, options, &error);
  EXPECT_NE(child, nullptr) << error;
  return child;
}

void AwaitEnd(ChildProcess* child) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!WaitChild(child, 100) && std::chrono::steady_clock::now() < deadline) {
  }
}

TEST(ChildProcess, BothInputsReachTheChildAndItsOutputComesBack) {
  ChildOptions options;
  options.pipeStandardInput = true;
  options.secondInputNumber = 3;
  ChildProcess* child = Shell("cat; cat <&3 >&2; exit 7", options);
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(WriteToChild(child, kChildStandardInput, "first ", 6), 0);
  EXPECT_EQ(WriteToChild(child, kChildSecondInput, "second", 6), 0);
  CloseChildInput(child, kChildStandardInput);
  CloseChildInput(child, kChildSecondInput);
  AwaitEnd(child);
  EXPECT_EQ(ChildOutput(child), "first second");
  EXPECT_EQ(ChildOutputSize(child), 12);
  const ChildEnd end = ChildResult(child);
  EXPECT_TRUE(end.exited);
  EXPECT_EQ(end.exitStatus, 7);
  FreeChild(child);
}

TEST(ChildProcess, AWaitKeepsItsDeadlineAndAStopEndsTheChild) {
  ChildProcess* child = Shell("exec sleep 600");
  ASSERT_NE(child, nullptr);
  EXPECT_FALSE(WaitChild(child, 0));
  EXPECT_FALSE(WaitChild(child, 50)) << "still running after the deadline";
  StopChild(child);
  AwaitEnd(child);
  const ChildEnd end = ChildResult(child);
  EXPECT_FALSE(end.exited);
  EXPECT_EQ(end.signal, SIGKILL);
  StopChild(child);  // reaped: its pid is no longer signalled
  FreeChild(child);
}

// Waits (bounded) until suspended reads as wanted.
bool AwaitSuspended(ChildProcess* child, bool wanted) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (ChildSuspended(child) != wanted && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return ChildSuspended(child) == wanted;
}

TEST(ChildProcess, JobControlShowsAsSuspended) {
  ChildProcess* child = Shell("echo $$; kill -STOP $$; exec sleep 600");
  ASSERT_NE(child, nullptr);
  EXPECT_TRUE(AwaitSuspended(child, true)) << "stopped by SIGSTOP";
  const pid_t pid = static_cast<pid_t>(std::atol(ChildOutput(child).c_str()));
  ASSERT_GT(pid, 0);
  kill(pid, SIGCONT);
  EXPECT_TRUE(AwaitSuspended(child, false)) << "running again after SIGCONT";
  FreeChild(child);
}

// The export's watchdog counts an encoder that computes as progress, one
// that waits as none.
TEST(ChildProcess, ProcessorTimeGrowsOnlyWhileTheChildComputes) {
  ChildProcess* waiting = Shell("exec sleep 600");
  ChildProcess* busy = Shell("while :; do :; done");
  ASSERT_NE(waiting, nullptr);
  ASSERT_NE(busy, nullptr);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (ChildCpuMillis(busy) < 200 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_GE(ChildCpuMillis(busy), 200) << "a busy loop uses the processor";
  EXPECT_GE(ChildCpuMillis(waiting), 0);
  EXPECT_LT(ChildCpuMillis(waiting), 100) << "sleep waits without computing";
  FreeChild(busy);
  FreeChild(waiting);
}

TEST(ChildProcess, AMissingProgramSaysWhy) {
  std::string error;
  EXPECT_EQ(StartChild({"/nonexistent/tool"}, ChildOptions {}, &error), nullptr);
  EXPECT_EQ(error, "No such file or directory");
  std::string output;
  EXPECT_EQ(RunCaptured({"/nonexistent/tool"}, &output), kRunNotStarted);
}

TEST(ChildProcess, GetsNoDescriptorOfOursAndDefaultSignals) {
  // A descriptor without close-on-exec, as a careless library might leave.
  // Low and high numbers, either side of the descriptors the start-up uses.
  int leaky[2];
  ASSERT_EQ(pipe(leaky), 0);
  const int high = fcntl(leaky[0], F_DUPFD, 50);
  ASSERT_GE(high, 50);
  signal(SIGINT, SIG_IGN);
  std::string output;
  const int32_t status = RunCaptured(
      {"/bin/sh", "-c", "ls /proc/self/fd | sort -n | tr '\\n' ' '; grep SigIgn /proc/self/status"}, &output);
  signal(SIGINT, SIG_DFL);
  close(leaky[0]);
  close(leaky[1]);
  close(high);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(output.substr(0, output.find("SigIgn")), "0 1 2 3 ") << "standard descriptors and ls's own: " << output;
  EXPECT_NE(output.find("SigIgn:\t0000000000000000"), std::string::npos) << "nothing ignored: " << output;
}

// The child's output goes to an unnamed file in TMPDIR (in /tmp when it is
// unset or empty); where none can be made the error names the folder.
TEST(ChildProcess, ItsOutputFileIsMadeInTmpdir) {
  const char* before = std::getenv("TMPDIR");
  const std::string kept = before != nullptr ? before : "";
  ScopedFolder folder("child-tmpdir");
  const std::string missing = (folder.path / "missing").string();
  struct Case {
    std::string tmpdir;
    std::string folderSeen;  // where the child's output file is; "" when none can be made
  };
  const Case cases[] = {{folder.path.string(), folder.path.string()}, {"", "/tmp"}, {missing, ""}};
  for (const Case& c : cases) {
    setenv("TMPDIR", c.tmpdir.c_str(), 1);
    std::string output;
    const int32_t status = RunCaptured({"/bin/sh", "-c", "readlink /proc/self/fd/1"}, &output);
    if (c.folderSeen.empty()) {
      EXPECT_EQ(status, kRunNotStarted) << c.tmpdir;
      EXPECT_EQ(output, "cannot make a temporary file for its output in " + c.tmpdir + ": No such file or directory");
    } else {
      EXPECT_EQ(status, 0) << c.tmpdir << ": " << output;
      EXPECT_EQ(output.rfind(c.folderSeen + "/", 0), 0u) << "TMPDIR=" << c.tmpdir << ": " << output;
    }
  }
  if (before != nullptr) setenv("TMPDIR", kept.c_str(), 1);
  else unsetenv("TMPDIR");
  EXPECT_TRUE(std::filesystem::is_empty(folder.path)) << "nothing left behind";
}

bool GiveUpAtOnce() { return true; }

// Children of this process, from every thread's list.
std::string ChildPids() {
  std::string pids;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream in(task.path() / "children");
    pids.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return pids;
}

TEST(RunCaptured, GivesUpWhenAskedAndLeavesNoChild) {
  std::string output;
  EXPECT_EQ(RunCaptured({"/bin/sleep", "600"}, &output, GiveUpAtOnce), kRunGivenUp);
  EXPECT_EQ(ChildPids().find_first_of("0123456789"), std::string::npos) << "killed and reaped: " << ChildPids();
}

// Alive and not a zombie left for a parent that does not reap.
bool Running(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
}

// The program killed outright: its child goes with it.
TEST(ChildProcess, DoesNotOutliveTheProgram) {
  int report[2];
  ASSERT_EQ(pipe(report), 0);
  const pid_t program = fork();
  ASSERT_GE(program, 0);
  if (program == 0) {
    std::string error;
    ChildProcess* child = StartChild({"/bin/sh", "-c", "echo $$; exec sleep 600"}, {}, &error);
    if (child == nullptr) _exit(2);
    while (ChildOutputSize(child) == 0) WaitChild(child, 10);
    const std::string pid = ChildOutput(child);
    if (write(report[1], pid.data(), pid.size()) < 0) _exit(3);
    pause();
    _exit(0);
  }
  close(report[1]);
  char text[32] = {};
  const ssize_t got = read(report[0], text, sizeof text - 1);
  close(report[0]);
  ASSERT_GT(got, 0);
  const pid_t grandchild = static_cast<pid_t>(std::atol(text));
  ASSERT_GT(grandchild, 0);
  EXPECT_TRUE(Running(grandchild));
  kill(program, SIGKILL);
  int status = 0;
  waitpid(program, &status, 0);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (Running(grandchild) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(Running(grandchild)) << "the child ended with the program";
}

} // namespace

// child_process on POSIX: fork and exec, pipes, a pidfd to wait with a deadline.
#include "platform/os/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/os/file_check.h"
#include "platform/os/files.h"

extern char** environ;

struct ChildProcess {
  pid_t pid = -1;
  int pidFd = -1;             // -1 where the kernel has no pidfd: waits then poll
  int inputs[2] = {-1, -1};   // our ends of the input pipes
  FILE* output = nullptr;     // the child's output and errors
  std::mutex lock;            // guards pid use against the reap
  bool reaped = false;
  int waitStatus = 0;
};

namespace {

constexpr int kFirstFreeFd = 10;         // above the child's standard descriptors and its second input
constexpr int32_t kFallbackPollMillis = 10;
constexpr const char* kSystemFolders = "/usr/local/bin:/usr/bin:/bin"; // searched when PATH is unset

// Signals the child gets as the program was started with them: ignored when
// they were ignored then (nohup's SIGHUP, a background job's SIGINT), else
// their default handling, whatever the program has made of them since (an
// ignore the program set itself would stay across exec; a handler would not).
constexpr int kPassedSignals[] = {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr size_t kPassedCount = sizeof kPassedSignals / sizeof kPassedSignals[0];

struct StartHandling {
  bool ignored[kPassedCount] = {};
};

// Read before main runs, before anything here changes a signal's handling.
StartHandling ReadStartHandling() {
  StartHandling handling;
  for (size_t i = 0; i < kPassedCount; ++i) {
    struct sigaction current {};
    handling.ignored[i] = sigaction(kPassedSignals[i], nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
  }
  return handling;
}

const StartHandling gStartHandling = ReadStartHandling();

int MoveAbove(int fd) {
  const int moved = fcntl(fd, F_DUPFD_CLOEXEC, kFirstFreeFd);
  close(fd);
  return moved;
}

// In the forked child: only async-signal-safe calls until exec.
[[noreturn]] void ExecChild(pid_t parent, char* const* argv, int stdinFd, int outputFd, int secondFd, int secondNumber,
                            int reportFd) {
  // Killed with its parent, however the parent ends; a parent already gone
  // before this took effect is caught by the look that follows.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  int error = 0;
  if (getppid() != parent) _exit(127);
  if (dup2(stdinFd, STDIN_FILENO) < 0 || dup2(outputFd, STDOUT_FILENO) < 0 || dup2(outputFd, STDERR_FILENO) < 0 ||
      (secondNumber >= 0 && dup2(secondFd, secondNumber) < 0)) {
    error = errno;
  } else {
    // Nothing else of ours reaches the child: a descriptor some library opened
    // without close-on-exec would otherwise keep a pipe of ours alive in it.
    const unsigned int firstToClose = static_cast<unsigned int>(secondNumber >= 0 ? secondNumber + 1 : STDERR_FILENO + 1);
    close_range(firstToClose, static_cast<unsigned int>(reportFd) - 1, 0);
    close_range(static_cast<unsigned int>(reportFd) + 1, ~0U, 0);
    for (size_t i = 0; i < kPassedCount; ++i) {
      struct sigaction handling {};
      handling.sa_handler = gStartHandling.ignored[i] ? SIG_IGN : SIG_DFL;
      sigemptyset(&handling.sa_mask);
      sigaction(kPassedSignals[i], &handling, nullptr);
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execve(argv[0], argv, environ);
    error = errno;
  }
  while (write(reportFd, &error, sizeof error) < 0 && errno == EINTR) {
  }
  _exit(127);
}

// Takes the exit status of a child known to have ended; under the lock, so
// no kill can reach a reused pid.
void Reap(ChildProcess* child) {
  std::lock_guard<std::mutex> guard(child->lock);
  if (child->reaped) return;
  int status = 0;
  while (waitpid(child->pid, &status, 0) < 0 && errno == EINTR) {
  }
  child->waitStatus = status;
  child->reaped = true;
}

bool HasEnded(ChildProcess* child) {
  siginfo_t info {};
  info.si_pid = 0;
  while (waitid(P_PID, static_cast<id_t>(child->pid), &info, WEXITED | WNOHANG | WNOWAIT) < 0) {
    if (errno != EINTR) return true; // no such child: nothing to wait for
  }
  return info.si_pid != 0;
}

} // namespace

ChildProcess* StartChild(const std::vector<std::string>& argv, const ChildOptions& options, std::string* error) {
  auto* child = new ChildProcess;
  child->output = OpenScratchFile();
  if (child->output == nullptr) {
    *error = "cannot make a temporary file for its output in " + ScratchFolder() + ": " + std::strerror(errno);
    delete child;
    return nullptr;
  }
  int stdinPipe[2] = {-1, -1}, secondPipe[2] = {-1, -1}, report[2] = {-1, -1};
  bool ok = pipe2(report, O_CLOEXEC) == 0;
  if (ok && options.pipeStandardInput) ok = pipe2(stdinPipe, O_CLOEXEC) == 0;
  else if (ok) ok = (stdinPipe[0] = open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;
  if (ok && options.secondInputNumber >= 0) ok = pipe2(secondPipe, O_CLOEXEC) == 0;
  if (!ok) {
    *error = std::strerror(errno);
    for (const int fd : {stdinPipe[0], stdinPipe[1], secondPipe[0], secondPipe[1], report[0], report[1]})
      if (fd >= 0) close(fd);
    if (child->output != nullptr) std::fclose(child->output);
    delete child;
    return nullptr;
  }
  // The child sets its descriptors 0..N by dup2 in turn; the sources are
  // moved above that range first so no dup2 overwrites a later one's source.
  const int stdinSource = MoveAbove(stdinPipe[0]);
  const int secondSource = secondPipe[0] >= 0 ? MoveAbove(secondPipe[0]) : -1;
  const int outputSource = fcntl(fileno(child->output), F_DUPFD_CLOEXEC, kFirstFreeFd);
  const int reportFd = MoveAbove(report[1]);
  std::vector<std::string> copy = argv;
  std::vector<char*> args;
  for (std::string& arg : copy) args.push_back(arg.data());
  args.push_back(nullptr);

  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid == 0) ExecChild(parent, args.data(), stdinSource, outputSource, secondSource, options.secondInputNumber, reportFd);
  const int forkError = errno;
  for (const int fd : {stdinSource, secondSource, outputSource, reportFd})
    if (fd >= 0) close(fd);
  int execError = pid < 0 ? forkError : 0;
  if (pid > 0) {
    // The report pipe closes on exec; an error number arrives when exec failed.
    int got = 0;
    while ((got = static_cast<int>(read(report[0], &execError, sizeof execError))) < 0 && errno == EINTR) {
    }
    if (got != static_cast<int>(sizeof execError)) execError = 0;
  }
  close(report[0]);
  if (execError != 0) {
    if (pid > 0) {
      int status = 0;
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }
    *error = std::strerror(execError);
    for (const int fd : {stdinPipe[1], secondPipe[1]})
      if (fd >= 0) close(fd);
    std::fclose(child->output);
    delete child;
    return nullptr;
  }
  child->pid = pid;
  // Called directly: the C library declares no wrapper for C++ callers here.
  child->pidFd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  child->inputs[kChildStandardInput] = stdinPipe[1];
  child->inputs[kChildSecondInput] = secondPipe[1];
  // A reader that quits must not kill us with SIGPIPE: the write fails instead.
  signal(SIGPIPE, SIG_IGN);
  return child;
}

int32_t WriteToChild(ChildProcess* child, int32_t input, const void* data, size_t bytes) {
  const int fd = child->inputs[input];
  if (fd < 0) return EBADF;
  const auto* at = static_cast<const uint8_t*>(data);
  while (bytes > 0) {
    const ssize_t done = write(fd, at, bytes);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) return done < 0 ? errno : EPIPE;
    at += done;
    bytes -= static_cast<size_t>(done);
  }
  return 0;
}

void CloseChildInput(ChildProcess* child, int32_t input) {
  if (child->inputs[input] >= 0) close(child->inputs[input]);
  child->inputs[input] = -1;
}

int64_t ChildOutputSize(ChildProcess* child) {
  struct stat info {};
  return fstat(fileno(child->output), &info) == 0 ? static_cast<int64_t>(info.st_size) : 0;
}

std::string ChildOutput(ChildProcess* child) {
  std::string text;
  char buffer[65536];
  off_t at = 0;
  ssize_t got = 0;
  while ((got = pread(fileno(child->output), buffer, sizeof buffer, at)) > 0) {
    text.append(buffer, static_cast<size_t>(got));
    at += got;
  }
  return text;
}

bool WaitChild(ChildProcess* child, int32_t timeoutMillis) {
  {
    std::lock_guard<std::mutex> guard(child->lock);
    if (child->reaped) return true;
  }
  bool ended = false;
  if (child->pidFd >= 0) {
    pollfd ready {child->pidFd, POLLIN, 0};
    ended = poll(&ready, 1, timeoutMillis) > 0;
  } else {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMillis);
    while (!(ended = HasEnded(child)) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(kFallbackPollMillis));
  }
  if (!ended) return false;
  Reap(child);
  return true;
}

ChildEnd ChildResult(ChildProcess* child) {
  std::lock_guard<std::mutex> guard(child->lock);
  ChildEnd end;
  if (!child->reaped) return end;
  const int status = child->waitStatus;
  end.exited = WIFEXITED(status);
  end.exitStatus = end.exited ? WEXITSTATUS(status) : 0;
  end.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  if (end.signal != 0) end.signalName = strsignal(end.signal);
  return end;
}

void StopChild(ChildProcess* child) {
  std::lock_guard<std::mutex> guard(child->lock);
  if (!child->reaped) kill(child->pid, SIGKILL);
}

namespace {

// The fields of /proc/PID/stat after the command name's closing parenthesis
// (the state letter first); false once the child is reaped or gone.
bool ReadChildStat(ChildProcess* child, std::string* fields) {
  {
    std::lock_guard<std::mutex> guard(child->lock);
    if (child->reaped) return false;
  }
  char name[64];
  std::snprintf(name, sizeof name, "/proc/%d/stat", static_cast<int>(child->pid));
  FILE* stat = std::fopen(name, "r");
  if (stat == nullptr) return false;
  char text[1024];
  const size_t got = std::fread(text, 1, sizeof text - 1, stat);
  std::fclose(stat);
  text[got] = '\0';
  const char* close = std::strrchr(text, ')');
  if (close == nullptr || close[1] != ' ') return false;
  *fields = close + 2;
  return true;
}

} // namespace

bool ChildSuspended(ChildProcess* child) {
  std::string fields;
  return ReadChildStat(child, &fields) && (fields[0] == 'T' || fields[0] == 't');
}

int64_t ChildCpuMillis(ChildProcess* child) {
  std::string fields;
  if (!ReadChildStat(child, &fields)) return -1;
  // After the state: ppid pgrp session tty_nr tpgid flags minflt cminflt majflt
  // cmajflt, then utime and stime in clock ticks.
  unsigned long long userTicks = 0, systemTicks = 0;
  if (std::sscanf(fields.c_str(), "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &userTicks,
                  &systemTicks) != 2)
    return -1;
  const long ticksPerSecond = sysconf(_SC_CLK_TCK);
  if (ticksPerSecond <= 0) return -1;
  return static_cast<int64_t>((userTicks + systemTicks) * 1000 / static_cast<unsigned long long>(ticksPerSecond));
}

void FreeChild(ChildProcess* child) {
  if (child == nullptr) return;
  CloseChildInput(child, kChildStandardInput);
  CloseChildInput(child, kChildSecondInput);
  StopChild(child);
  Reap(child);
  if (child->pidFd >= 0) close(child->pidFd);
  std::fclose(child->output);
  delete child;
}

std::string FindCommand(const std::string& name) {
  const char* pathList = std::getenv("PATH");
  const std::string paths = pathList != nullptr ? pathList : kSystemFolders;
  size_t start = 0;
  while (start <= paths.size()) {
    size_t end = paths.find(':', start);
    if (end == std::string::npos) end = paths.size();
    const std::string dir = end > start ? paths.substr(start, end - start) : ".";
    const std::string candidate = dir + "/" + name;
    if (IsExecutableFile(candidate)) return candidate;
    start = end + 1;
  }
  return "";
}

std::string InstallHint(const std::string&) { return "install it with: sudo apt-get install ffmpeg"; }

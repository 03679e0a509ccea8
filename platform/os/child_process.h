// child_process: running another program with pipes to it.
//
// A child is started from an argument vector (argv[0] the program's path),
// with up to two input pipes (its standard input, and a second one at a
// descriptor number of its own, which it opens as "pipe:N" or /dev/fd/N), its
// standard output and errors together in a temporary file the parent reads
// back. Nothing else of the parent reaches it, and it starts with the
// default handling of every signal, except those the program itself was
// started ignoring (nohup's SIGHUP), which stay ignored.
//
// A child never outlives the program: when the program ends (however it
// ends, also killed), a child still running is killed. Its exit is waited
// for with a deadline, so a caller can look at other things (a stop request)
// between waits. StopChild and WaitChild may be called from different
// threads: a child's process id is never signalled once it has been reaped.
//
// NOTE: the child is killed when the thread that started it ends: start
// children from a thread that outlives them (the main thread).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct ChildProcess;

// Input pipes a child may have.
constexpr int32_t kChildStandardInput = 0;
constexpr int32_t kChildSecondInput = 1;

struct ChildOptions {
  bool pipeStandardInput = false;  // else /dev/null
  int32_t secondInputNumber = -1;  // descriptor number of the second input pipe in the child; -1: none
};

// How a child ended.
struct ChildEnd {
  bool exited = false;       // ended by itself, with exitStatus
  int32_t exitStatus = 0;
  int32_t signal = 0;        // else ended by this signal
  std::string signalName;    // "Terminated", "Killed", ...
};

// Starts the program. nullptr, with the system's reason, when it cannot.
ChildProcess* StartChild(const std::vector<std::string>& argv, const ChildOptions& options, std::string* error);

// Writes all bytes to an input pipe (kChildStandardInput or kChildSecondInput),
// blocking while the child does not read. 0 when done, else the system's
// error number ("" by ErrorText): the child has closed the pipe or ended.
int32_t WriteToChild(ChildProcess* child, int32_t input, const void* data, size_t bytes);

// Closes an input pipe: the child reads its end.
void CloseChildInput(ChildProcess* child, int32_t input);

// Bytes the child has written to its output and errors so far; all of them.
int64_t ChildOutputSize(ChildProcess* child);
std::string ChildOutput(ChildProcess* child);

// Waits up to timeoutMillis (0: a look) for the child to end; true once it has
// ended and been reaped, then ChildResult tells how.
bool WaitChild(ChildProcess* child, int32_t timeoutMillis);
ChildEnd ChildResult(ChildProcess* child);

// Kills the child at once unless it has already been reaped; WaitChild then reaps it.
void StopChild(ChildProcess* child);

// True while the child is stopped by job control (Ctrl-Z, SIGSTOP).
bool ChildSuspended(ChildProcess* child);

// Processor time the child has used so far (all its threads, user and
// system), in ms; -1 once it is reaped or where the system does not say.
int64_t ChildCpuMillis(ChildProcess* child);

// Kills the child when it still runs, reaps it and frees everything.
void FreeChild(ChildProcess* child);

// RunCaptured's answers other than an exit status.
constexpr int32_t kRunNotStarted = -1;  // the reason in *output
constexpr int32_t kRunGivenUp = -2;     // giveUp said so: the child was killed and reaped

// Runs a program to its end with its output captured and no input: its exit
// status (128 + n when signal n ended it). giveUp, when given, is asked a few
// times a second while the program runs.
int32_t RunCaptured(const std::vector<std::string>& argv, std::string* output, bool (*giveUp)() = nullptr);

// The system's text for an error number from WriteToChild.
std::string ErrorText(int32_t error);

// Full path of a command as a shell finds it: the first executable regular
// file of that name in the folders of PATH (an empty entry is the working
// folder), or in /usr/local/bin, /usr/bin and /bin when PATH is unset. ""
// when there is none.
std::string FindCommand(const std::string& name);

// One line telling where to get a missing command (ffmpeg, ffprobe) on this system.
std::string InstallHint(const std::string& name);

// signals on Windows: the console's stop requests (see signals.h).
//
// Ctrl-C and Ctrl-Break in the console count as SIGINT, as the terminal's
// Ctrl-C does elsewhere (status 130); the console window closed, the user
// logging off or the machine shutting down count as SIGTERM (status 143).
// The system calls the handler on a thread of its own.
#include "platform/os/signals.h"

#include <SDL.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "platform/os/wide_text.h"

namespace {

constexpr int32_t kSigInt = SIGINT;
constexpr int32_t kSigTerm = SIGTERM;
// How long a closing console waits for the run to end by itself; the system
// ends the process some 5 s after the close whatever the handler does.
constexpr DWORD kCloseGraceMillis = 4000;

std::atomic<int32_t> gStopSignal{0};

// How long an immediate stop waits for a held move into place to finish.
constexpr auto kHoldWait = std::chrono::seconds(2);

// What an immediate stop leaves behind (see SetImmediateStopNote). The
// handler runs on a thread of its own, so a lock is enough; a hold keeps it
// across a move into place and the note that follows.
struct StopNote {
  std::recursive_timed_mutex lock;
  bool set = false;
  std::string removePath;
  std::string tail;
};
StopNote gNote;

BOOL WINAPI OnConsoleEvent(DWORD event) {
  const int32_t signal = event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT ? kSigInt : kSigTerm;
  if (gStopSignal.load() != 0) {
    // Past the wait the note is read as it stands: ending on time comes first.
    static_cast<void>(gNote.lock.try_lock_for(kHoldWait));
    if (gNote.set && !gNote.removePath.empty()) DeleteFileW(WideFromUtf8(gNote.removePath).c_str());
    PrintStopLine(signal, gNote.set ? gNote.tail.c_str() : "");
    std::_Exit(128 + signal);
  }
  gStopSignal.store(signal);
  // Returning from a close, log-off or shutdown event ends the process at
  // once: give the main loop its time to finish the frame and clean up.
  if (signal == kSigTerm) Sleep(kCloseGraceMillis);
  return TRUE;
}

} // namespace

void PrintStopLine(int32_t signal, const char* tail) {
  std::fprintf(stderr, "korvessa: stopped by %s%s\n", SignalName(signal), tail);
  std::fflush(stderr);
}

void InstallStopSignals() {
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // Ctrl-C may come ignored from the parent (a new process group starts so):
  // in the console the program was started from, it stops the run.
  SetConsoleCtrlHandler(nullptr, FALSE);
  SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

int32_t StopSignal() { return gStopSignal.load(); }

int32_t StopStatus(int32_t signal) { return 128 + signal; }

const char* SignalName(int32_t signal) {
  switch (signal) {
    case kSigInt: return "SIGINT";
    case kSigTerm: return "SIGTERM";
    default: return "a signal";
  }
}

void SetImmediateStopNote(const std::string& removePath, const std::string& tail) {
  std::lock_guard<std::recursive_timed_mutex> guard(gNote.lock);
  gNote.removePath = removePath;
  gNote.tail = tail;
  gNote.set = true;
}

void ClearImmediateStopNote() {
  std::lock_guard<std::recursive_timed_mutex> guard(gNote.lock);
  gNote.set = false;
}

void HoldImmediateStop() { gNote.lock.lock(); }

void ReleaseImmediateStop() { gNote.lock.unlock(); }

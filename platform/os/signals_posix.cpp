// signals on POSIX: stop requests from the terminal or the system (see signals.h).
#include "platform/os/signals.h"

#include <SDL.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace {

constexpr int32_t kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr size_t kNoteRoom = 4096;
// How long an immediate stop waits for a held move into place to finish.
constexpr int32_t kHoldWaitMillis = 2000;

// Who has the hold: no one, the thread moving a file into place, or the
// handler ending the program.
enum HoldState : int32_t { kHoldFree = 0, kHoldPlacing = 1, kHoldEnding = 2 };
std::atomic<int32_t> gHold{kHoldFree};
static_assert(std::atomic<int32_t>::is_always_lock_free, "used from a signal handler");
thread_local sigset_t gMaskBeforeHold;

struct StopNote {
  char removePath[kNoteRoom] = {};
  char tail[kNoteRoom] = {};
};

// Written by one thread at a time, read by the handler: a new note is copied
// into the slot the handler is not reading and then made current, so a note
// replaced once a frame is never missing while it changes.
struct StopState {
  volatile sig_atomic_t signal = 0;
  volatile sig_atomic_t currentNote = -1;  // 0 or 1: the slot in use; -1: none
  volatile sig_atomic_t stderrTerminal = 0;
  StopNote notes[2];
};

StopState gStop;

void WriteText(const char* text) {
  size_t left = std::strlen(text);
  while (left > 0) {
    const ssize_t done = write(STDERR_FILENO, text, left);
    if (done <= 0) return;
    text += done;
    left -= static_cast<size_t>(done);
  }
}

// Only async-signal-safe calls in here.
void OnStopSignal(int signal) {
  if (gStop.signal == 0 && signal != SIGQUIT) {
    gStop.signal = signal;
    return;
  }
  // A file being moved into place is let finish, so the note read below says
  // what is on disk.
  const timespec oneMilli{0, 1000000};
  int32_t expected = kHoldFree;
  for (int32_t waited = 0; waited < kHoldWaitMillis && !gHold.compare_exchange_strong(expected, kHoldEnding);
       ++waited) {
    expected = kHoldFree;
    nanosleep(&oneMilli, nullptr);
  }
  const int current = gStop.currentNote;
  const StopNote* note = current >= 0 ? &gStop.notes[current] : nullptr;
  if (note != nullptr && note->removePath[0] != '\0') unlink(note->removePath);
  // On a terminal the line may hold a progress line with no newline: it is
  // cleared and replaced (at the start of an empty line this does nothing).
  if (gStop.stderrTerminal != 0) WriteText("\r\033[K");
  PrintStopLine(signal, note != nullptr ? note->tail : "");
  _exit(128 + signal);
}

void CopyInto(char* room, const std::string& text) {
  if (text.size() >= kNoteRoom) {
    room[0] = '\0';
    return;
  }
  std::memcpy(room, text.c_str(), text.size() + 1);
}

} // namespace

void InstallStopSignals() {
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  gStop.stderrTerminal = isatty(STDERR_FILENO) ? 1 : 0;
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  // Interrupted file and pipe writes carry on: a frame being written stays
  // whole, and the loop looks at the request once the frame is done.
  action.sa_flags = SA_RESTART;
  for (const int32_t signal : kStopSignals) {
    // A signal the program was started ignoring (nohup's SIGHUP, a script's
    // background job's SIGINT and SIGQUIT) stays ignored: whoever started it
    // asked for that.
    struct sigaction current {};
    if (sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
    sigaction(signal, &action, nullptr);
  }
  // A reader that has gone shows up as EPIPE on the write, not as a kill.
  signal(SIGPIPE, SIG_IGN);
}

int32_t StopSignal() { return gStop.signal; }

int32_t StopStatus(int32_t signal) { return 128 + signal; }

const char* SignalName(int32_t signal) {
  switch (signal) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    case SIGQUIT: return "SIGQUIT";
    default: return "a signal";
  }
}

// Written straight to the descriptor: the handler says it too.
void PrintStopLine(int32_t signal, const char* tail) {
  WriteText("korvessa: stopped by ");
  WriteText(SignalName(signal));
  WriteText(tail);
  WriteText("\n");
}

void SetImmediateStopNote(const std::string& removePath, const std::string& tail) {
  const int next = gStop.currentNote == 0 ? 1 : 0;
  CopyInto(gStop.notes[next].removePath, removePath);
  CopyInto(gStop.notes[next].tail, tail);
  // The handler may run on another thread: the copies are done before the switch.
  std::atomic_thread_fence(std::memory_order_seq_cst);
  gStop.currentNote = next;
}

void ClearImmediateStopNote() { gStop.currentNote = -1; }

void HoldImmediateStop() {
  // The handler must not run on this thread while it holds: it would wait
  // for itself. A stop meanwhile goes to another thread or waits for the release.
  sigset_t stops;
  sigemptyset(&stops);
  for (const int32_t signal : kStopSignals) sigaddset(&stops, signal);
  pthread_sigmask(SIG_BLOCK, &stops, &gMaskBeforeHold);
  for (int32_t expected = kHoldFree; !gHold.compare_exchange_strong(expected, kHoldPlacing); expected = kHoldFree) {
    // The handler is ending the program: the file is not moved.
    if (expected == kHoldEnding)
      for (;;) pause();
    sched_yield();  // another thread's move into place
  }
}

void ReleaseImmediateStop() {
  gHold.store(kHoldFree);
  pthread_sigmask(SIG_SETMASK, &gMaskBeforeHold, nullptr);
}

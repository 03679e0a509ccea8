// signals on POSIX: stop requests from the terminal or the system (see signals.h).
#include "platform/signals.h"

#include <SDL.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace {

constexpr int32_t kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr size_t kNoteRoom = 4096;

// Written by the main thread, read by the handler: the handler only uses the
// note while `noteSet` is true, and the note changes only while it is false.
struct StopState {
  volatile sig_atomic_t signal = 0;
  volatile sig_atomic_t noteSet = 0;
  char removePath[kNoteRoom] = {};
  char tail[kNoteRoom] = {};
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
  if (gStop.noteSet != 0 && gStop.removePath[0] != '\0') unlink(gStop.removePath);
  WriteText("korvessa: stopped by ");
  WriteText(SignalName(signal));
  if (gStop.noteSet != 0) WriteText(gStop.tail);
  WriteText("\n");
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
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  // Interrupted file and pipe writes carry on: a frame being written stays
  // whole, and the loop looks at the request once the frame is done.
  action.sa_flags = SA_RESTART;
  for (const int32_t signal : kStopSignals) sigaction(signal, &action, nullptr);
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

void SetImmediateStopNote(const std::string& removePath, const std::string& tail) {
  gStop.noteSet = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst); // the copies stay between the two flags
  CopyInto(gStop.removePath, removePath);
  CopyInto(gStop.tail, tail);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  gStop.noteSet = 1;
}

void ClearImmediateStopNote() { gStop.noteSet = 0; }

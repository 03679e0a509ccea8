// signals on POSIX: stop requests from the terminal or the system (see signals.h).
#include "platform/signals.h"

#include <SDL.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>

namespace {

constexpr int32_t kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

volatile sig_atomic_t gStopSignal = 0;

// Only async-signal-safe calls in here.
void OnStopSignal(int signal) {
  if (gStopSignal != 0) _exit(128 + signal);
  gStopSignal = signal;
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

int32_t StopSignal() { return gStopSignal; }

int32_t StopStatus(int32_t signal) { return 128 + signal; }

const char* SignalName(int32_t signal) {
  switch (signal) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    default: return "a signal";
  }
}

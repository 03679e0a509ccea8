// signals: SIGINT, SIGTERM and SIGHUP as a request to stop.
//
// Once installed, the first of these signals is recorded and the program goes
// on until it looks (StopSignal, once a frame); a second one while it is
// ending exits at once with status 128 + its number. A child process named by
// SetChildToStop is sent SIGTERM at the first signal, so a program blocked on
// a pipe to it wakes up. SDL's own handlers are kept out (they would turn the
// signals into a quit event nobody reads).
#pragma once
#include <sys/types.h>

#include <cstdint>

// Installs the handlers; call before SDL is initialised.
void InstallStopSignals();
// The signal that asked to stop, or 0.
int32_t StopSignal();
// Exit status for a run ended by the signal: 128 + its number.
int32_t StopStatus(int32_t signal);
// "SIGINT", "SIGTERM", "SIGHUP" (or "signal N").
const char* SignalName(int32_t signal);
// The child to stop with the first signal (0: none).
void SetChildToStop(pid_t child);

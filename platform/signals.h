// signals: SIGINT, SIGTERM and SIGHUP as a request to stop.
//
// Once installed, the first of these signals is recorded and the program goes
// on until it looks (StopSignal, once a frame); a second one while it is
// ending exits at once with status 128 + its number. SDL's own handlers are
// kept out (they would turn the signals into a quit event nobody reads).
// SIGPIPE is ignored: a reader that has gone shows as EPIPE on the write.
#pragma once
#include <cstdint>

// Installs the handlers; call before SDL is initialised.
void InstallStopSignals();
// The signal that asked to stop, or 0.
int32_t StopSignal();
// Exit status for a run ended by the signal: 128 + its number.
int32_t StopStatus(int32_t signal);
// "SIGINT", "SIGTERM", "SIGHUP" (or "a signal").
const char* SignalName(int32_t signal);

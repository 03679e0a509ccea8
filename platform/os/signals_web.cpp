// signals in a browser: a page gets no stop signals; the tab closing ends it (see signals.h).
#include "platform/os/signals.h"

#include <cstdio>

void InstallStopSignals() {}
int32_t StopSignal() { return 0; }
int32_t StopStatus(int32_t signal) { return 128 + signal; }
const char* SignalName(int32_t) { return "a signal"; }
void PrintStopLine(int32_t signal, const char* tail) {
  std::fprintf(stderr, "korvessa: stopped by %s%s\n", SignalName(signal), tail);
}

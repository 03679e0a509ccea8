// stop_keys on Linux: the terminal's Ctrl-C and the signals (see signals.h).
#include "platform/os/stop_keys.h"

const char* StopKeysHelpLine() { return "Escape ends the demo; so do Ctrl-C and kill (status 128 + the signal).\n"; }

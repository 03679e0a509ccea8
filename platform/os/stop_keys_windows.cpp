// stop_keys on Windows: the console's control events (see signals_windows.cpp).
#include "platform/os/stop_keys.h"

const char* StopKeysHelpLine() {
  return "Escape ends the demo; so do Ctrl-C and Ctrl-Break in its console (status 130)\n"
         "and closing that console (status 143).\n";
}

// stop_keys in a browser: the page is closed or left; nothing else stops it.
#include "platform/os/stop_keys.h"

const char* StopKeysHelpLine() { return "Escape ends the demo.\n"; }

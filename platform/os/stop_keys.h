// stop_keys: the line of --help that says what ends a live run besides Escape,
// in the words of the system it runs on.
#pragma once

// One line, ending in a newline.
const char* StopKeysHelpLine();

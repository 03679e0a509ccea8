// process on POSIX systems (see process.h).
#include "platform/os/process.h"

#include <unistd.h>

bool StderrIsTerminal() { return isatty(STDERR_FILENO) != 0; }

void ExitAtOnce(int32_t status) { _exit(status); }

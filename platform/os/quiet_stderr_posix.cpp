// quiet_stderr: stderr pointed at /dev/null and back (see quiet_stderr.h).
#include "platform/os/quiet_stderr.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

QuietStderr HoldStderrShut() {
  QuietStderr held;
  // Text already buffered goes to the real stderr before the switch.
  std::fflush(stderr);
  // The copy is closed in any program this process execs.
  const int saved = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
  if (saved < 0) return held;
  const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  // On failure both descriptors are released and savedDescriptor stays -1.
  if (null < 0 || dup2(null, STDERR_FILENO) < 0) {
    if (null >= 0) close(null);
    close(saved);
    return held;
  }
  close(null);
  held.savedDescriptor = saved;
  return held;
}

void ReopenStderr(QuietStderr* held) {
  // A failed hold or a second call does nothing.
  if (held->savedDescriptor < 0) return;
  std::fflush(stderr);
  dup2(held->savedDescriptor, STDERR_FILENO);
  close(held->savedDescriptor);
  held->savedDescriptor = -1;
}

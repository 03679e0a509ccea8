// quiet_stderr on Windows: the C runtime's stderr pointed at NUL and back
// (see quiet_stderr.h).
#include "platform/os/quiet_stderr.h"

#include <fcntl.h>
#include <io.h>

#include <cstdio>

namespace {

constexpr int kStderr = 2;

} // namespace

QuietStderr HoldStderrShut() {
  QuietStderr held;
  std::fflush(stderr);
  const int saved = _dup(kStderr);
  if (saved < 0) return held;
  const int null = _open("NUL", _O_WRONLY | _O_NOINHERIT);
  if (null < 0 || _dup2(null, kStderr) < 0) {
    if (null >= 0) _close(null);
    _close(saved);
    return held;
  }
  _close(null);
  held.savedDescriptor = saved;
  return held;
}

void ReopenStderr(QuietStderr* held) {
  if (held->savedDescriptor < 0) return;
  std::fflush(stderr);
  _dup2(held->savedDescriptor, kStderr);
  _close(held->savedDescriptor);
  held->savedDescriptor = -1;
}

// scratch_file on POSIX: an unnamed file in TMPDIR (see scratch_file.h).
// tmpfile() would always use /tmp, which may be read-only or full where
// TMPDIR points somewhere that is not.
#include "platform/os/scratch_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

std::string ScratchFolder() {
  const char* folder = std::getenv("TMPDIR");
  return folder != nullptr && folder[0] != '\0' ? folder : "/tmp";
}

FILE* OpenScratchFile() {
  const std::string folder = ScratchFolder();
  int fd = -1;
#ifdef O_TMPFILE
  fd = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  const bool unnamedRefused = fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL);
#else
  const bool unnamedRefused = true;
#endif
  if (unnamedRefused) {
    // A file system without unnamed files: a named one, removed at once.
    std::string name = folder + "/.korvessa-XXXXXX";
    fd = mkstemp(name.data());
    if (fd >= 0) {
      unlink(name.c_str());
      fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
  }
  if (fd < 0) return nullptr;
  FILE* file = fdopen(fd, "w+b");
  if (file == nullptr) {
    const int error = errno;
    close(fd);
    errno = error;
  }
  return file;
}

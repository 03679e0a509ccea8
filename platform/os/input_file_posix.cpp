// input_file on POSIX: regular files only, checked before and after opening (see input_file.h).
#include "platform/os/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// What a file of this mode is, for a message; null for a regular file.
const char* NotRegularKind(mode_t mode) {
  if (S_ISREG(mode)) return nullptr;
  if (S_ISFIFO(mode)) return "a named pipe";
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a file";
}

void SetNotRegular(const char* kind, std::string* reason) {
  *reason = std::string(kind) + ", not a regular file";
}

}  // namespace

FILE* OpenInputFile(const char* path, std::string* reason) {
  struct stat byName {};
  if (stat(path, &byName) != 0) {
    *reason = std::strerror(errno);
    return nullptr;
  }
  if (const char* kind = NotRegularKind(byName.st_mode)) {
    SetNotRegular(kind, reason);
    return nullptr;
  }
  // NOTE: non-blocking, so that a FIFO put in the file's place after the check
  // above cannot hold the open; the descriptor is checked again before use.
  const int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    *reason = std::strerror(errno);
    return nullptr;
  }
  struct stat opened {};
  if (fstat(fd, &opened) != 0) {
    *reason = std::strerror(errno);
    close(fd);
    return nullptr;
  }
  if (const char* kind = NotRegularKind(opened.st_mode)) {
    SetNotRegular(kind, reason);
    close(fd);
    return nullptr;
  }
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    *reason = std::strerror(errno);
    close(fd);
    return nullptr;
  }
  FILE* file = fdopen(fd, "rb");
  if (file == nullptr) {
    *reason = std::strerror(errno);
    close(fd);
  }
  return file;
}

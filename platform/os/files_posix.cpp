// files on POSIX, and in a browser, whose C library has files and descriptors
// too (see files.h). File names are bytes, UTF-8 as given.
#include "platform/os/files.h"

#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

// --- Reading: regular files only, checked before and after opening ---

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

// --- Writing ---

FILE* OpenOutputFile(const std::string& path) { return std::fopen(path.c_str(), "wb"); }

// --- Scratch files: an unnamed file in TMPDIR ---
// tmpfile() would always use /tmp, which may be read-only or full where
// TMPDIR points somewhere that is not.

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

// --- Memory streams: fmemopen ---

FILE* OpenMemoryStream(const uint8_t* data, size_t size) {
  // fmemopen takes a non-const pointer but never writes in "rb" mode; an
  // empty buffer still needs a valid address.
  static uint8_t emptyBuffer[1] = {};
  void* buffer = size > 0 && data != nullptr ? const_cast<uint8_t*>(data) : emptyBuffer;
  return fmemopen(buffer, size > 0 && data != nullptr ? size : 0, "rb");
}

// --- Replacing files: O_EXCL reservations, fchmod/fchown, rename ---

namespace {

constexpr int32_t kReserveAttempts = 100;
constexpr int32_t kMostLinks = 40; // as the kernel's own limit on a chain of links

std::string Join(const std::string& folder, const std::string& name) {
  return (std::filesystem::path(folder.empty() ? "." : folder) / name).string();
}

} // namespace

std::string TemporaryNameFor(const std::string& path) {
  const std::filesystem::path target(path);
  std::string name = ".";
  name.append(target.filename().string()).append(".").append(std::to_string(getpid())).append(".partial");
  return (target.parent_path() / name).string();
}

std::string ReserveTemporaryFile(const std::string& folder, const std::string& prefix, std::string* reason) {
  for (int32_t attempt = 0; attempt < kReserveAttempts; ++attempt) {
    const std::string candidate =
        Join(folder, "." + prefix + "-" + std::to_string(getpid()) + "-" + std::to_string(attempt) + ".partial");
    const int fd = open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) {
      close(fd);
      return candidate;
    }
    if (errno != EEXIST) {
      *reason = std::strerror(errno);
      return "";
    }
  }
  *reason = "no free temporary name";
  return "";
}

bool MoveIntoPlace(const std::string& temporary, const std::string& target, std::string* reason) {
  struct stat old {};
  if (stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
    // Owner first: a change of owner may clear the set-id bits the mode then restores.
    if (chown(temporary.c_str(), old.st_uid, old.st_gid) != 0) {
      // Not allowed to give the file away: keep at least the group where we may.
      if (chown(temporary.c_str(), static_cast<uid_t>(-1), old.st_gid) != 0) {
      }
    }
    if (chmod(temporary.c_str(), old.st_mode & 07777) != 0) {
      *reason = std::strerror(errno);
      return false;
    }
  }
  if (rename(temporary.c_str(), target.c_str()) != 0) {
    *reason = std::strerror(errno);
    return false;
  }
  return true;
}

std::string FollowLinks(const std::string& path) {
  std::string at = path;
  for (int32_t step = 0; step < kMostLinks; ++step) {
    struct stat info {};
    if (lstat(at.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return at;
    std::vector<char> text(PATH_MAX + 1);
    const ssize_t length = readlink(at.c_str(), text.data(), text.size() - 1);
    if (length < 0) return at;
    const std::string link(text.data(), static_cast<size_t>(length));
    const std::filesystem::path next(link);
    at = next.is_absolute() ? link : (std::filesystem::path(at).parent_path() / next).string();
  }
  return path;
}

void RemoveFile(const std::string& path) { unlink(path.c_str()); }

std::string TryCreatingFileIn(const std::string& folder) {
  const std::string probe = Join(folder, ".korvessa-" + std::to_string(getpid()) + ".check");
  const int fd = open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return errno == EEXIST ? "" : std::strerror(errno);
  close(fd);
  unlink(probe.c_str());
  return "";
}

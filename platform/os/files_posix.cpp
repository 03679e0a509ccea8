// files on POSIX: O_EXCL reservations, fchmod/fchown, rename (see files.h).
#include "platform/os/files.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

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

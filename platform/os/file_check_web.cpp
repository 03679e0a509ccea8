// file_check in a browser: the page's in-memory file system, which holds the
// packed pictures and music (see file_check.h). Asked through std::filesystem;
// the page's files have no owner to check, so their mode bits answer.
#include "platform/os/file_check.h"

#include <filesystem>
#include <system_error>

namespace {

std::filesystem::file_status StatusOf(const std::string& path, bool followLink) {
  std::error_code error;
  return followLink ? std::filesystem::status(path, error) : std::filesystem::symlink_status(path, error);
}

bool HasPermission(const std::string& path, std::filesystem::perms permission) {
  const std::filesystem::file_status status = StatusOf(path, true);
  return std::filesystem::exists(status) && (status.permissions() & permission) != std::filesystem::perms::none;
}

} // namespace

FileKind KindOfFile(const std::string& path) {
  const std::filesystem::file_status status = StatusOf(path, true);
  if (!std::filesystem::exists(status)) return FileKind::Missing;
  if (std::filesystem::is_regular_file(status)) return FileKind::Regular;
  if (std::filesystem::is_directory(status)) return FileKind::Folder;
  return FileKind::Other;
}

bool EntryExists(const std::string& path) { return std::filesystem::exists(StatusOf(path, false)); }

bool IsSymbolicLink(const std::string& path) { return std::filesystem::is_symlink(StatusOf(path, false)); }

bool IsExecutableFile(const std::string& path) {
  return KindOfFile(path) == FileKind::Regular && HasPermission(path, std::filesystem::perms::owner_exec);
}

bool MayWriteFile(const std::string& path) { return HasPermission(path, std::filesystem::perms::owner_write); }

bool MayReplaceFile(const std::string& path) { return MayWriteFile(path); }

int64_t FileSize(const std::string& path) {
  std::error_code error;
  const auto size = std::filesystem::file_size(path, error);
  return error ? -1 : static_cast<int64_t>(size);
}

// The in-memory file system sets no limits of its own.
int64_t LongestNameIn(const std::string&) { return 0; }
int64_t LongestPath() { return 0; }

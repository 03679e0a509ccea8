// file_check on POSIX: stat, lstat, access and pathconf (see file_check.h).
#include "platform/os/file_check.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

// Answers questions about a path with stat, lstat, access and pathconf: its kind, whether it
// exists or is a link, whether it may be run, written or replaced, its size and name limits.
// KindOfFile and FileSize follow links while EntryExists and IsSymbolicLink see the link itself,
// so a dangling link exists yet is Missing.
FileKind KindOfFile(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return FileKind::Missing;
  if (S_ISREG(info.st_mode)) return FileKind::Regular;
  if (S_ISDIR(info.st_mode)) return FileKind::Folder;
  return FileKind::Other;
}

bool EntryExists(const std::string& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0;
}

bool IsSymbolicLink(const std::string& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

bool IsExecutableFile(const std::string& path) {
  return KindOfFile(path) == FileKind::Regular && access(path.c_str(), X_OK) == 0;
}

bool MayWriteFile(const std::string& path) { return access(path.c_str(), W_OK) == 0; }

bool MayReplaceFile(const std::string& path) {
  if (!MayWriteFile(path)) return false;
  const size_t slash = path.find_last_of('/');
  // The parent folder: "a/b.txt" gives "a", "/b.txt" gives "/", and "b.txt" gives ".".
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  struct stat file {}, holder {};
  if (lstat(path.c_str(), &file) != 0 || stat(folder.c_str(), &holder) != 0) return false;
  // In a sticky folder, only root, the file's owner or the folder's owner may replace the entry.
  if ((holder.st_mode & S_ISVTX) == 0) return true;
  const uid_t user = geteuid();
  return user == 0 || file.st_uid == user || holder.st_uid == user;
}

int64_t FileSize(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 ? static_cast<int64_t>(info.st_size) : -1;
}

int64_t LongestNameIn(const std::string& folder) {
  const long longest = pathconf(folder.c_str(), _PC_NAME_MAX);
  // pathconf gives -1 for an error or no limit; both become 0.
  return longest > 0 ? longest : 0;
}

int64_t LongestPath() { return PATH_MAX; }

// file_check on Windows: the UTF-16 file attribute calls (see file_check.h).
#include "platform/os/file_check.h"

#include <windows.h>

#include "platform/os/wide_text.h"

namespace {

// The attributes of what path names, a link followed; false when nothing is there.
bool Attributes(const std::string& path, WIN32_FILE_ATTRIBUTE_DATA* data) {
  return GetFileAttributesExW(WideFromUtf8(path).c_str(), GetFileExInfoStandard, data) != 0;
}

} // namespace

FileKind KindOfFile(const std::string& path) {
  // Open the target with no access, which follows links, for its kind.
  const HANDLE file = CreateFileW(WideFromUtf8(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return FileKind::Missing;
  BY_HANDLE_FILE_INFORMATION info {};
  const DWORD type = GetFileType(file);
  const bool known = GetFileInformationByHandle(file, &info) != 0;
  CloseHandle(file);
  if (type != FILE_TYPE_DISK || !known) return FileKind::Other;
  return (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? FileKind::Folder : FileKind::Regular;
}

bool EntryExists(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data {};
  return Attributes(path, &data);
}

bool IsSymbolicLink(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data {};
  return Attributes(path, &data) && (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// Windows runs a file by its name's ending, not by a mode bit.
bool IsExecutableFile(const std::string& path) {
  if (KindOfFile(path) != FileKind::Regular) return false;
  const size_t dot = path.find_last_of('.');
  if (dot == std::string::npos) return false;
  std::string ending = path.substr(dot);
  for (char& c : ending) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return ending == ".exe" || ending == ".com" || ending == ".bat" || ending == ".cmd";
}

bool MayWriteFile(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data {};
  return Attributes(path, &data) && (data.dwFileAttributes & FILE_ATTRIBUTE_READONLY) == 0;
}

// Windows folders have no sticky bit: writing the file is what it takes.
bool MayReplaceFile(const std::string& path) { return MayWriteFile(path); }

int64_t FileSize(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data {};
  if (!Attributes(path, &data) || (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return -1;
  return (static_cast<int64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

int64_t LongestNameIn(const std::string& folder) {
  // The volume's own limit (255 on NTFS, FAT32 and exFAT).
  wchar_t root[MAX_PATH + 1];
  DWORD longest = 0;
  if (GetVolumePathNameW(WideFromUtf8(folder.empty() ? "." : folder).c_str(), root, MAX_PATH + 1) &&
      GetVolumeInformationW(root, nullptr, 0, nullptr, &longest, nullptr, nullptr, 0))
    return longest;
  return 0;
}

// The classic limit: longer paths need a setting this program cannot count on.
int64_t LongestPath() { return MAX_PATH; }

// scratch_file on Windows: a file in the user's temporary folder that the
// system deletes on close. (The runtime's tmpfile writes to the drive's root,
// which a user may not write to.) See scratch_file.h.
#include "platform/os/scratch_file.h"

#include <windows.h>

#include <cerrno>

#include "platform/os/utf8_path.h"

std::string ScratchFolder() {
  wchar_t folder[MAX_PATH + 1];
  const DWORD length = GetTempPathW(MAX_PATH + 1, folder);
  if (length == 0 || length > MAX_PATH) return "the temporary folder";
  return Utf8FromPath(std::filesystem::path(folder));
}

FILE* OpenScratchFile() {
  wchar_t folder[MAX_PATH + 1];
  wchar_t name[MAX_PATH + 1];
  const DWORD length = GetTempPathW(MAX_PATH + 1, folder);
  if (length == 0 || length > MAX_PATH || GetTempFileNameW(folder, L"kvs", 0, name) == 0) {
    errno = ENOENT;
    return nullptr;
  }
  // "D": deleted on close; "T": kept in memory while the cache allows.
  FILE* file = _wfopen(name, L"w+bDT");
  if (file == nullptr) DeleteFileW(name);
  return file;
}

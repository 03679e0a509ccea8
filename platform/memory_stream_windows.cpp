// memory_stream on Windows, which has no fmemopen: the bytes in a temporary
// file that the system deletes when the stream is closed (see memory_stream.h).
#include "platform/memory_stream.h"

#include <windows.h>

#include <cerrno>

FILE* OpenMemoryStream(const uint8_t* data, size_t size) {
  wchar_t folder[MAX_PATH + 1];
  wchar_t name[MAX_PATH + 1];
  const DWORD length = GetTempPathW(MAX_PATH + 1, folder);
  if (length == 0 || length > MAX_PATH || GetTempFileNameW(folder, L"kvs", 0, name) == 0) {
    errno = ENOENT;
    return nullptr;
  }
  // "D": deleted on close; "T": kept in memory while the cache allows.
  FILE* file = _wfopen(name, L"w+bDT");
  if (file == nullptr) {
    DeleteFileW(name);
    return nullptr;
  }
  if ((size > 0 && data != nullptr && std::fwrite(data, 1, size, file) != size) || std::fseek(file, 0, SEEK_SET) != 0) {
    std::fclose(file);
    return nullptr;
  }
  return file;
}

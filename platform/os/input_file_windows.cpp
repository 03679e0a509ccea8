// input_file on Windows: regular files only, opened by their UTF-16 names
// and checked before and after opening (see input_file.h).
#include "platform/os/input_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "platform/os/wide_text.h"

namespace {

// What a file of this mode is, for a message; null for a regular file.
const char* NotRegularKind(unsigned short mode) {
  if ((mode & _S_IFMT) == _S_IFREG) return nullptr;
  if ((mode & _S_IFMT) == _S_IFDIR) return "a folder";
  if ((mode & _S_IFMT) == _S_IFCHR) return "a character device";
  if ((mode & _S_IFMT) == _S_IFIFO) return "a pipe";
  return "not a file";
}

void SetNotRegular(const char* kind, std::string* reason) {
  *reason = std::string(kind) + ", not a regular file";
}

}  // namespace

FILE* OpenInputFile(const char* path, std::string* reason) {
  const std::wstring name = WideFromUtf8(path);
  struct _stat64 byName {};
  if (_wstat64(name.c_str(), &byName) != 0) {
    *reason = std::strerror(errno);
    return nullptr;
  }
  if (const char* kind = NotRegularKind(byName.st_mode)) {
    SetNotRegular(kind, reason);
    return nullptr;
  }
  FILE* file = _wfopen(name.c_str(), L"rb");
  if (file == nullptr) {
    *reason = std::strerror(errno);
    return nullptr;
  }
  struct _stat64 opened {};
  if (_fstat64(_fileno(file), &opened) != 0) {
    *reason = std::strerror(errno);
    std::fclose(file);
    return nullptr;
  }
  if (const char* kind = NotRegularKind(opened.st_mode)) {
    SetNotRegular(kind, reason);
    std::fclose(file);
    return nullptr;
  }
  return file;
}

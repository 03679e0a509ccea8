// files on Windows: every file opened and named by its UTF-16 name (see files.h).
#include "platform/os/files.h"

#include <windows.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "platform/os/utf8_path.h"
#include "platform/os/wide_text.h"

// --- Reading: regular files only, checked before and after opening ---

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

// --- Writing ---

FILE* OpenOutputFile(const std::string& path) { return _wfopen(WideFromUtf8(path).c_str(), L"wb"); }

// --- Scratch files: in the user's temporary folder, deleted by the system on close ---
// (The runtime's tmpfile writes to the drive's root, which a user may not write to.)

namespace {

// The user's temporary folder; false when the system names none that fits.
bool TemporaryFolder(wchar_t (&folder)[MAX_PATH + 1]) {
  const DWORD length = GetTempPathW(MAX_PATH + 1, folder);
  return length != 0 && length <= MAX_PATH;
}

} // namespace

std::string ScratchFolder() {
  wchar_t folder[MAX_PATH + 1];
  if (!TemporaryFolder(folder)) return "the temporary folder";
  return Utf8FromPath(std::filesystem::path(folder));
}

FILE* OpenScratchFile() {
  wchar_t folder[MAX_PATH + 1];
  wchar_t name[MAX_PATH + 1];
  if (!TemporaryFolder(folder) || GetTempFileNameW(folder, L"kvs", 0, name) == 0) {
    errno = ENOENT;
    return nullptr;
  }
  // "D": deleted on close; "T": kept in memory while the cache allows.
  FILE* file = _wfopen(name, L"w+bDT");
  if (file == nullptr) DeleteFileW(name);
  return file;
}

// --- Memory streams ---
// Windows has no fmemopen: the bytes go into a scratch file, which the system
// deletes when the stream is closed.

FILE* OpenMemoryStream(const uint8_t* data, size_t size) {
  FILE* file = OpenScratchFile();
  if (file == nullptr) return nullptr;
  if ((size > 0 && data != nullptr && std::fwrite(data, 1, size, file) != size) || std::fseek(file, 0, SEEK_SET) != 0) {
    std::fclose(file);
    return nullptr;
  }
  return file;
}

// --- Replacing files: CREATE_NEW reservations and MoveFileExW ---

namespace {

constexpr int32_t kReserveAttempts = 100;

std::string Join(const std::string& folder, const std::string& name) {
  return Utf8FromPath(PathFromUtf8(folder.empty() ? "." : folder) / PathFromUtf8(name));
}

std::string ProcessNumber() { return std::to_string(GetCurrentProcessId()); }

// Creates path, which must not exist yet; the system's error, or 0.
DWORD CreateNewFile(const std::string& path) {
  const HANDLE file = CreateFileW(WideFromUtf8(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return GetLastError();
  CloseHandle(file);
  return 0;
}

} // namespace

std::string TemporaryNameFor(const std::string& path) {
  const std::filesystem::path target = PathFromUtf8(path);
  std::string name = ".";
  name.append(Utf8FromPath(target.filename())).append(".").append(ProcessNumber()).append(".partial");
  return Utf8FromPath(target.parent_path() / PathFromUtf8(name));
}

std::string ReserveTemporaryFile(const std::string& folder, const std::string& prefix, std::string* reason) {
  for (int32_t attempt = 0; attempt < kReserveAttempts; ++attempt) {
    const std::string candidate =
        Join(folder, "." + prefix + "-" + ProcessNumber() + "-" + std::to_string(attempt) + ".partial");
    const DWORD error = CreateNewFile(candidate);
    if (error == 0) return candidate;
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) {
      *reason = SystemReason(error);
      return "";
    }
  }
  *reason = "no free temporary name";
  return "";
}

bool MoveIntoPlace(const std::string& temporary, const std::string& target, std::string* reason) {
  // MOVEFILE_REPLACE_EXISTING replaces the old file in one step, as rename does.
  if (!MoveFileExW(WideFromUtf8(temporary).c_str(), WideFromUtf8(target).c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    *reason = SystemReason(GetLastError());
    return false;
  }
  return true;
}

// Links are rare on Windows and the system follows them itself: the path as given.
std::string FollowLinks(const std::string& path) { return path; }

void RemoveFile(const std::string& path) { DeleteFileW(WideFromUtf8(path).c_str()); }

std::string TryCreatingFileIn(const std::string& folder) {
  const std::string probe = Join(folder, ".korvessa-" + ProcessNumber() + ".check");
  const DWORD error = CreateNewFile(probe);
  if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) return "";
  if (error != 0) return SystemReason(error);
  DeleteFileW(WideFromUtf8(probe).c_str());
  return "";
}

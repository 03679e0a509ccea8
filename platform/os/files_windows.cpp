// files on Windows: CREATE_NEW reservations and MoveFileExW, names in
// UTF-16 (see files.h).
#include "platform/os/files.h"

#include <windows.h>

#include "platform/os/utf8_path.h"
#include "platform/os/wide_text.h"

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

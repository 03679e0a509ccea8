// program_folder on Windows: the folder of the program's .exe (see program_folder.h).
#include "platform/os/program_folder.h"

#include <windows.h>

#include <vector>

#include "platform/os/wide_text.h"

std::string ProgramFolder() {
  // GetModuleFileNameW cuts a long name short and says so only by filling the
  // buffer: grow it until the name fits with room to spare.
  std::vector<wchar_t> name(MAX_PATH);
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
    if (length == 0) return std::string();
    if (length < name.size()) {
      const std::string path = Utf8FromWide(std::wstring(name.data(), length));
      const size_t slash = path.find_last_of("\\/");
      if (slash == std::string::npos) return std::string();
      // "C:\" keeps its separator: "C:" alone is the drive's working folder.
      return slash > 0 && path[slash - 1] == ':' ? path.substr(0, slash + 1) : path.substr(0, slash);
    }
    name.resize(name.size() * 2);
  }
}

std::string WorkingFolder() {
  const DWORD size = GetCurrentDirectoryW(0, nullptr);
  if (size == 0) return std::string();
  std::vector<wchar_t> name(size + 1);
  const DWORD length = GetCurrentDirectoryW(static_cast<DWORD>(name.size()), name.data());
  if (length == 0 || length >= name.size()) return std::string();
  return Utf8FromWide(std::wstring(name.data(), length));
}

// Windows takes either separator; the one its own paths use reads best.
std::string FolderPrefix(const std::string& folder) {
  return !folder.empty() && (folder.back() == '\\' || folder.back() == '/') ? folder : folder + "\\";
}

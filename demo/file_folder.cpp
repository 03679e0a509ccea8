#include "demo/file_folder.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "demo/startup.h"
#include "platform/program_folder.h"

namespace {

// Any entry under the name counts, even one that cannot be read: the load
// then reports it, rather than the demo silently reading another folder.
bool HoldsAny(const std::string& prefix, const char* const* names, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    std::error_code error;
    const std::filesystem::file_type type = std::filesystem::symlink_status(prefix + names[i], error).type();
    if (type != std::filesystem::file_type::not_found && type != std::filesystem::file_type::none) return true;
  }
  return false;
}

} // namespace

std::string ChooseFileFolder(const char* const* names, int32_t count, const std::string& programFolder) {
  if (programFolder.empty() || HoldsAny("", names, count)) return std::string();
  const std::string prefix = programFolder.back() == '/' ? programFolder : programFolder + "/";
  return HoldsAny(prefix, names, count) ? prefix : std::string();
}

std::string DemoFileFolder() {
  const char* names[kPictureFileCount + 1];
  for (int32_t i = 0; i < kPictureFileCount; ++i) names[i] = kPictureFiles[i];
  names[kPictureFileCount] = kMusicFile;
  const std::string folder = ChooseFileFolder(names, kPictureFileCount + 1, ProgramFolder());
  if (!folder.empty())
    std::fprintf(stderr, "korvessa: none of the pictures or music in the working directory; reading them from %s\n",
                 folder.c_str());
  return folder;
}

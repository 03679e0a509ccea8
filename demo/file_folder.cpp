#include "demo/file_folder.h"

#include <cstdio>

#include "demo/startup.h"
#include "platform/file_check.h"
#include "platform/program_folder.h"

namespace {

// Any entry under the name counts, even one that cannot be read: the load
// then reports it, rather than the demo silently reading another folder.
bool HoldsAny(const std::string& prefix, const char* const* names, int32_t count) {
  for (int32_t i = 0; i < count; ++i)
    if (EntryExists(prefix + names[i])) return true;
  return false;
}

} // namespace

std::string ChooseFileFolder(const char* const* names, int32_t count, const std::string& programFolder) {
  if (programFolder.empty() || HoldsAny("", names, count)) return std::string();
  const std::string prefix = FolderPrefix(programFolder);
  return HoldsAny(prefix, names, count) ? prefix : std::string();
}

std::string DemoFileFolder() {
  const char* names[kPictureFileCount + 1];
  for (int32_t i = 0; i < kPictureFileCount; ++i) names[i] = kPictureFiles[i];
  names[kPictureFileCount] = kMusicFile;
  const std::string programFolder = ProgramFolder();
  const std::string folder = ChooseFileFolder(names, kPictureFileCount + 1, programFolder);
  if (!folder.empty()) {
    std::fprintf(stderr, "korvessa: none of the pictures or music in the working directory; reading them from %s\n",
                 programFolder.c_str());
  } else if (!HoldsAny("", names, kPictureFileCount + 1)) {
    // Nothing anywhere: say where it looked before each missing file is named.
    const std::string working = WorkingFolder();
    std::fprintf(stderr, "korvessa: none of the pictures or music in the working directory (%s)%s%s%s\n",
                 working.empty() ? "unknown" : working.c_str(),
                 programFolder.empty() || programFolder == working ? "" : " nor beside the program (",
                 programFolder.empty() || programFolder == working ? "" : programFolder.c_str(),
                 programFolder.empty() || programFolder == working ? "" : ")");
  }
  return folder;
}

#include "demo/file_folder.h"

#include <cstdio>

#include "demo/startup.h"
#include "platform/os/file_check.h"
#include "platform/os/program_folder.h"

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
  if (HoldsAny(prefix, names, count)) return prefix;
  // The build puts the files it makes in assets/ beside the program.
  const std::string assets = prefix + kAssetsFolder;
  return HoldsAny(assets, names, count) ? assets : std::string();
}

bool AnyFileFound(const char* const* names, int32_t count, const std::string& programFolder) {
  if (HoldsAny("", names, count)) return true;
  const std::string chosen = ChooseFileFolder(names, count, programFolder);
  return !chosen.empty();
}

namespace {

struct DemoFileNames {
  const char* names[kPictureFileCount + 1];
  DemoFileNames() {
    for (int32_t i = 0; i < kPictureFileCount; ++i) names[i] = kPictureFiles[i];
    names[kPictureFileCount] = kMusicFile;
  }
};

} // namespace

bool CheckDemoFilesFound() {
  const DemoFileNames files;
  const std::string program = ProgramFolder();
  if (AnyFileFound(files.names, kPictureFileCount + 1, program)) return true;
  std::string where = "the working directory";
  if (!program.empty()) where += ", in " + program + "/ or in " + program + "/" + kAssetsFolder;
  std::fprintf(stderr, "korvessa: none of the ten pictures and no %s in %s; nothing to render\n", kMusicFile,
               where.c_str());
  return false;
}

std::string DemoFileFolder() {
  const DemoFileNames files;
  const std::string programFolder = ProgramFolder();
  const std::string folder = ChooseFileFolder(files.names, kPictureFileCount + 1, programFolder);
  if (!folder.empty()) {
    // Named as the system writes folders: without the closing separator.
    const std::string shown = folder.substr(0, folder.size() - 1);
    std::fprintf(stderr, "korvessa: none of the pictures or music in the working directory; reading them from %s\n",
                 shown.c_str());
  } else if (!HoldsAny("", files.names, kPictureFileCount + 1)) {
    // Nothing anywhere: say where it looked before each missing file is named.
    const std::string working = WorkingFolder();
    const bool elsewhere = !programFolder.empty() && programFolder != working;
    std::fprintf(stderr, "korvessa: none of the pictures or music in the working directory (%s)%s%s%s\n",
                 working.empty() ? "unknown" : working.c_str(), elsewhere ? " nor beside the program (" : "",
                 elsewhere ? programFolder.c_str() : "", elsewhere ? ")" : "");
  }
  return folder;
}

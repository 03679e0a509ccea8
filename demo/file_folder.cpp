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
  const std::string prefix = programFolder.back() == '/' ? programFolder : programFolder + "/";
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
  const std::string folder = ChooseFileFolder(files.names, kPictureFileCount + 1, ProgramFolder());
  if (!folder.empty())
    std::fprintf(stderr, "korvessa: none of the pictures or music in the working directory; reading them from %s\n",
                 folder.c_str());
  return folder;
}

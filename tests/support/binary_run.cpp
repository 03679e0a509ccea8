#include "tests/support/binary_run.h"
#include "tests/support/test_files.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

int32_t RunShell(const std::string& command, std::string* output) {
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return -1;
  std::string text;
  char buffer[4096];
  size_t got = 0;
  while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, got);
  const int status = pclose(pipe);
  if (output != nullptr) *output = text;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

fs::path DemoFolder(const std::string& tag) {
  const fs::path folder = TempFolder(tag);
#ifdef KORVESSA_ASSET_DIR
  if (fs::exists(KORVESSA_ASSET_DIR))
    for (const auto& entry : fs::directory_iterator(KORVESSA_ASSET_DIR))
      fs::copy_file(entry.path(), folder / entry.path().filename(), fs::copy_options::overwrite_existing);
#endif
  return folder;
}

std::string KorvessaIn(const fs::path& folder, const std::string& arguments) {
#ifdef KORVESSA_BINARY
  const std::string binary = KORVESSA_BINARY;
#else
  const std::string binary = "korvessa";
#endif
  return "cd '" + folder.string() + "' && SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy '" + binary + "' " +
         arguments;
}

/*
 * Creates uniquely named temporary folders under TMPDIR or /tmp, and reads and writes whole files.
 * TempFolder adds each folder it makes to a process-wide list that one atexit handler empties.
 * ScopedFolder makes its folder the same way but removes it itself in its destructor. TempPath
 * puts files in one shared TempFolder, made on first use.
 */
#include "tests/support/test_files.h"

#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <system_error>

namespace fs = std::filesystem;

namespace {

std::vector<fs::path>& ExitFolders() {
  static std::vector<fs::path> folders;
  return folders;
}

void RemoveExitFolders() {
  // The variable is read only at exit. Errors are ignored so that one failed removal does not stop
  // the rest.
  if (std::getenv("KORVESSA_KEEP_TEST_FILES") != nullptr) return;
  std::error_code ignored;
  for (const fs::path& folder : ExitFolders()) fs::remove_all(folder, ignored);
}

fs::path MakeFolder(const std::string& tag) {
  const char* base = std::getenv("TMPDIR");
  // An empty TMPDIR is treated the same as an unset one.
  const std::string pattern =
      std::string(base != nullptr && base[0] != '\0' ? base : "/tmp") + "/korvessa-" + tag + "-XXXXXX";
  // mkdtemp overwrites the trailing XXXXXX in place, so it needs a writable copy ending in NUL.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (mkdtemp(name.data()) == nullptr) {
    std::fprintf(stderr, "%s: cannot create a temporary folder\n", pattern.c_str());
    return {};
  }
  return fs::path(name.data());
}

} // namespace

fs::path TempFolder(const std::string& tag) {
  const fs::path folder = MakeFolder(tag);
  if (folder.empty()) return folder;
  // Registers the handler once, at the first folder. The list already exists by then, so it is
  // destroyed only after the handler runs.
  if (ExitFolders().empty()) std::atexit(RemoveExitFolders);
  ExitFolders().push_back(folder);
  return folder;
}

const fs::path& TempPathFolder() {
  // Made on the first call only. If that fails, the path stays empty for the whole run and
  // TempPath gives bare relative names.
  static const fs::path folder = TempFolder("test");
  return folder;
}

std::string TempPath(const std::string& name) { return (TempPathFolder() / name).string(); }

ScopedFolder::ScopedFolder(const std::string& tag) : path(MakeFolder(tag)) {}

ScopedFolder::~ScopedFolder() {
  std::error_code ignored;
  // A failed MakeFolder leaves the path empty, and nothing is removed.
  if (!path.empty()) fs::remove_all(path, ignored);
}

std::vector<uint8_t> ReadFileBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened gives an empty vector, just like an empty file.
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

bool WriteFileBytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (out) out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes, so a failure in the final write also leaves the stream failed and is
  // reported.
  out.close();
  if (!out) {
    std::fprintf(stderr, "%s: cannot write it\n", path.c_str());
    return false;
  }
  return true;
}

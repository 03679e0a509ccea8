// Files and folders for tests: temporary folders that are always removed, and
// whole-file reading and writing.
//
// Every folder a test makes lives under $TMPDIR (or /tmp when it is unset or
// empty) and is removed with everything in it: a ScopedFolder when it goes out
// of scope, a TempFolder when the test program exits, passed or failed. With
// KORVESSA_KEEP_TEST_FILES set the exit-time removal is skipped, to look at
// the files afterwards.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// A new empty folder "korvessa-TAG-XXXXXX" under the temporary directory,
// removed when the process exits. Empty after a line on stderr if none can be made.
std::filesystem::path TempFolder(const std::string& tag);

// A file name in one folder made on first use and kept for the test program's
// life (a TempFolder): for tests whose files need no folder of their own.
std::string TempPath(const std::string& name);
// That folder itself.
const std::filesystem::path& TempPathFolder();

// A new empty folder, removed when this object goes (at the end of the test
// or fixture that holds it, also when an assertion failed).
struct ScopedFolder {
  std::filesystem::path path;
  explicit ScopedFolder(const std::string& tag);
  ~ScopedFolder();
  ScopedFolder(const ScopedFolder&) = delete;
  ScopedFolder& operator=(const ScopedFolder&) = delete;
};

// The whole file; empty when it cannot be read.
std::vector<uint8_t> ReadFileBytes(const std::filesystem::path& path);
// Writes the file whole; false (after a line on stderr) on failure.
bool WriteFileBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);

// Running the real korvessa binary and other commands from end-to-end tests.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>

// Runs a shell command (stderr merged into stdout); returns its exit status,
// -1 when it did not exit normally. The output goes to *output when given.
int32_t RunShell(const std::string& command, std::string* output = nullptr);

// A fresh folder under the temporary directory holding a copy of the demo's
// pictures and music (when the build made them); one per tag and process,
// removed with everything in it when the process exits.
std::filesystem::path DemoFolder(const std::string& tag);

// "cd FOLDER && SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy 'korvessa' ARGS"
std::string KorvessaIn(const std::filesystem::path& folder, const std::string& arguments);

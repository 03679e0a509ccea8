// Running the real korvessa binary and other commands from end-to-end tests.
#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

// Runs a shell command (stderr merged into stdout); returns its exit status,
// -1 when it did not exit normally. The output goes to *output when given.
int32_t RunShell(const std::string& command, std::string* output = nullptr);

// A fresh folder under the temporary directory holding a copy of the demo's
// pictures and music (when the build made them); one per tag and process,
// removed with everything in it when the process exits.
std::filesystem::path DemoFolder(const std::string& tag);

// The one DemoFolder of this test program, tagged with its name, made on first
// use and shared by its tests: the copy of the pictures and music is made once.
const std::filesystem::path& SharedDemoFolder();

// A script line that waits for the demo's window to be on screen and prints
// its id. Named comes before mapped: a key or a focus change sent in between
// reaches no window.
inline const std::string kAwaitWindow = "xdotool search --sync --onlyvisible --name '^korvessa$'";

// The korvessa binary's path, quoted for the shell: "'/path/to/korvessa'".
std::string KorvessaBinary();

// Put before a command a test script starts in the background ("cmd &") and
// then stops with SIGINT or SIGQUIT, as a terminal stops its foreground job:
// a script's background job would start with both ignored, and korvessa
// keeps a signal ignored at start.
constexpr const char* kAsForegroundJob = "env --default-signal=INT,QUIT ";

// "cd FOLDER && SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy BEFORE'korvessa' ARGS";
// before holds further variables or a wrapper command (a timeout), ending in a blank.
std::string KorvessaIn(const std::filesystem::path& folder, const std::string& arguments,
                       const std::string& before = "");

// The whole number after the last "key=" in the output (a test script's
// "echo status=$?"), or -1 when there is none.
int64_t ValueAfter(const std::string& output, const std::string& key);
// The rest of the line after the last "key=" ("mode=1440x900"), or "" when there is none.
std::string ValueText(const std::string& output, const std::string& key);

// What a live run's --stats printed, read word by word from its two lines
// "korvessa: N frames presented, R per second; S steps, T per second of demo time"
// "korvessa: picture and music at most G ms apart" (or "clock" for "music").
// Counts and rates are -1, and the clock empty, where a line is missing.
struct LiveStats {
  int64_t frames = -1;
  double framesPerSecond = -1.0;
  int64_t steps = -1;
  double stepsPerSecond = -1.0;
  std::string gapClock;  // "music" or "clock"
  double gapMillis = -1.0;
};
LiveStats ReadLiveStats(const std::string& output);

// How a forked child ended (waitpid's status, -1 when it could not be forked
// or waited for) and everything it wrote to stderr.
struct ForkedRun {
  int status = -1;
  std::string said;
};
// Runs body in a forked child whose stderr is a pipe read to its end. Body is
// expected to end the process (a signal, _exit); returning exits with 99.
ForkedRun RunForked(const std::function<void()>& body);

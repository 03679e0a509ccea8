/*
 * Runs commands and the korvessa binary for end-to-end tests and reads what they print. KorvessaIn
 * builds a command line for a folder from DemoFolder or SharedDemoFolder. RunShell runs it and
 * returns its merged output, and ValueAfter, ValueText and ReadLiveStats pick values out of that
 * text. RunForked instead runs a function in a forked child and collects its stderr through a
 * pipe.
 */
#include "tests/support/binary_run.h"
#include "tests/support/test_files.h"

#include <errno.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <regex>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

int32_t RunShell(const std::string& command, std::string* output) {
  // Appending 2>&1 makes the shell send stderr into the same pipe, so both streams come back in
  // the order they were written.
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return -1;
  std::string text;
  char buffer[4096];
  size_t got = 0;
  while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, got);
  // pclose waits for the command and returns its wait status; a command killed by a signal fails
  // WIFEXITED and gives -1.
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

const fs::path& SharedDemoFolder() {
  // A function-local static, so the folder and its copy of the assets are made on the first call
  // and the same path is returned on every later one.
  static const fs::path folder = DemoFolder(program_invocation_short_name);
  return folder;
}

std::string KorvessaBinary() {
#ifdef KORVESSA_BINARY
  const std::string binary = KORVESSA_BINARY;
#else
  const std::string binary = "korvessa";
#endif
  return "'" + binary + "'";
}

std::string KorvessaIn(const fs::path& folder, const std::string& arguments, const std::string& before) {
  return "cd '" + folder.string() + "' && SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy " + before +
         KorvessaBinary() + " " + arguments;
}

int64_t ValueAfter(const std::string& output, const std::string& key) {
  // rfind takes the last occurrence, so for the output "status=1\nstatus=3" and the key "status"
  // the result is 3.
  const size_t at = output.rfind(key + "=");
  if (at == std::string::npos) return -1;
  long long value = -1;
  return std::sscanf(output.c_str() + at + key.size() + 1, "%lld", &value) == 1 ? value : -1;
}

std::string ValueText(const std::string& output, const std::string& key) {
  const size_t at = output.rfind(key + "=");
  if (at == std::string::npos) return "";
  const size_t start = at + key.size() + 1;
  // When no newline follows, find gives npos and substr keeps everything to the end of the output.
  return output.substr(start, output.find('\n', start) - start);
}

LiveStats ReadLiveStats(const std::string& output) {
  // "frame" or "frames", "step" or "steps": the words, not their place, say which number is which.
  static const std::regex counts(
      R"(korvessa: (\d+) frames? presented, ([0-9.]+) per second; (\d+) steps?, ([0-9.]+) per second of demo time)");
  static const std::regex gap(R"(korvessa: picture and (music|clock) at most ([0-9.]+) ms apart)");
  LiveStats stats;
  std::smatch match;
  if (std::regex_search(output, match, counts)) {
    stats.frames = std::stoll(match[1]);
    stats.framesPerSecond = std::stod(match[2]);
    stats.steps = std::stoll(match[3]);
    stats.stepsPerSecond = std::stod(match[4]);
  }
  if (std::regex_search(output, match, gap)) {
    stats.gapClock = match[1];
    stats.gapMillis = std::stod(match[2]);
  }
  return stats;
}

ForkedRun RunForked(const std::function<void()>& body) {
  ForkedRun run;
  int lines[2];
  if (pipe(lines) != 0) return run;
  const pid_t child = fork();
  if (child < 0) {
    close(lines[0]);
    close(lines[1]);
    return run;
  }
  if (child == 0) {
    dup2(lines[1], STDERR_FILENO);
    body();
    _exit(99);
  }
  // The parent closes its copy of the write end, so read returns 0 once the child has exited and
  // closed its own.
  close(lines[1]);
  char buffer[256];
  for (ssize_t got; (got = read(lines[0], buffer, sizeof buffer)) > 0;) run.said.append(buffer, static_cast<size_t>(got));
  close(lines[0]);
  int status = 0;
  if (waitpid(child, &status, 0) == child) run.status = status;
  return run;
}

// program_entry on Windows: the arguments in UTF-8, and where the program's
// lines go.
//
// The C runtime's main() gets its arguments in the machine's code page, where
// most names outside Western Europe cannot be written. The program is linked
// with -municode, so the runtime calls wmain with the arguments as typed; they
// are handed to the program's main (renamed KorvessaMain by the build) in
// UTF-8, the encoding of every path inside the program.
//
// The program is a GUI one (-mwindows), so a double click opens no console
// window. Its lines go where they can be read:
//   - an output already given to it (a file, a pipe: redirected by a shell,
//     or a parent that runs it) is kept as it is;
//   - else, started from a console (cmd, PowerShell), it writes into that
//     console, in UTF-8 (and it shares the console's Ctrl-C either way);
//   - else (a double click) its errors are kept, and a run that fails shows
//     them in a message box: no OpenGL, no display, a missing file.
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/os/files.h"
#include "platform/os/notes_box.h"
#include "platform/os/wide_text.h"

int KorvessaMain(int argc, char** argv);

namespace {

// Lines kept for the message box at most: the first error is near the end.
constexpr size_t kMessageBoxLines = 12;
constexpr int kStderrDescriptor = 2;

// True when the standard handle leads somewhere already: a file, a pipe, a
// character device (NUL).
bool HasStandardHandle(DWORD which) {
  const HANDLE handle = GetStdHandle(which);
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetFileType(handle) != FILE_TYPE_UNKNOWN;
}

// The last lines of the kept errors.
std::string KeptErrors(FILE* kept) {
  std::string text;
  std::fflush(kept);
  if (std::fseek(kept, 0, SEEK_SET) != 0) return text;
  char buffer[4096];
  size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, kept)) > 0) text.append(buffer, got);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  size_t start = text.size();
  for (size_t lines = 0; lines < kMessageBoxLines && start != std::string::npos && start > 0; ++lines)
    start = text.rfind('\n', start - 1);
  return start == std::string::npos || start == text.size() ? text : text.substr(start + 1);
}

// Makes stderr write into kept, unbuffered. A GUI program started with no
// error handle has a stream without a descriptor (-2), which freopen refuses
// (wine does): the stream is then given descriptor 2, made a copy of kept's.
bool SendStderrTo(FILE* kept) {
  std::fflush(stderr);
  const int keptDescriptor = _fileno(kept);
  if (std::freopen("NUL", "w", stderr) != nullptr) {
    if (_dup2(keptDescriptor, _fileno(stderr)) != 0) return false;
  } else {
    if (_dup2(keptDescriptor, kStderrDescriptor) != 0) return false;
    stderr->_file = kStderrDescriptor;
    stderr->_flag = _IOWRT;
    stderr->_ptr = stderr->_base = nullptr;
    stderr->_cnt = 0;
    std::clearerr(stderr);
  }
  std::setvbuf(stderr, nullptr, _IONBF, 0);
  return true;
}

} // namespace

int wmain(int argc, wchar_t** wideArgv) {
  const bool hasOutput = HasStandardHandle(STD_OUTPUT_HANDLE);
  const bool hasErrors = HasStandardHandle(STD_ERROR_HANDLE);
  UINT consoleCodePage = 0;
  FILE* keptErrors = nullptr;
  // Attached even with both outputs given: Ctrl-C in that console then
  // reaches the program as it reaches a console program.
  if (AttachConsole(ATTACH_PARENT_PROCESS)) {
    // The parent's console is shared: its code page is put back at the end.
    consoleCodePage = GetConsoleOutputCP();
    SetConsoleOutputCP(CP_UTF8);
    if (!hasOutput) std::freopen("CONOUT$", "w", stdout);
    if (!hasErrors) std::freopen("CONOUT$", "w", stderr);
  } else if (!hasErrors) {
    keptErrors = OpenScratchFile();
    if (keptErrors != nullptr && !SendStderrTo(keptErrors)) {
      std::fclose(keptErrors);
      keptErrors = nullptr;
    }
    // Missing or damaged files are then shown in a box before the run plays.
    SetNotesNeedABox(keptErrors != nullptr);
  }

  std::vector<std::string> arguments;
  for (int i = 0; i < argc; ++i) arguments.push_back(Utf8FromWide(wideArgv[i]));
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  const int status = KorvessaMain(argc, argv.data());

  std::fflush(stdout);
  std::fflush(stderr);
  if (consoleCodePage != 0) SetConsoleOutputCP(consoleCodePage);
  if (keptErrors != nullptr) {
    const std::string errors = KeptErrors(keptErrors);
    std::fclose(keptErrors);
    if (status != 0) {
      const std::string text = errors.empty() ? "korvessa ended with status " + std::to_string(status) : errors;
      MessageBoxW(nullptr, WideFromUtf8(text).c_str(), L"korvessa", MB_OK | MB_ICONERROR);
    }
  }
  return status;
}

// process on Windows (see process.h).
#include "platform/os/process.h"

#include <windows.h>

#include <cstdlib>

// A console answers GetConsoleMode; a file, a pipe or NUL does not (the C
// runtime's _isatty counts NUL as a terminal).
bool StderrIsTerminal() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

void ExitAtOnce(int32_t status) { std::_Exit(status); }

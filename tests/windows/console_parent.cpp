// Runs a program the way a console runs it, for the Ctrl-C check under wine
// (scripts/windows_check.sh): the program shares a console with this one, its
// output goes where this one's goes, and its exit status is this one's.
//
// A program started by wine from a Linux shell has no Windows console, so a
// GUI program has none to attach to and SIGINT reaches nobody's handler. This
// parent makes a console of its own, and turns the SIGINT wine hands it (as
// its console's Ctrl-C) into a Ctrl-C for every process on that console, as
// pressing Ctrl-C in a cmd window does.
//   console_parent.exe PROGRAM [ARGUMENT...]
// With --detached first, it starts the program as a double click does
// instead: no console and no standard handles at all.
#include <windows.h>

#include <string>

namespace {

LONG gForwarded = 0;

BOOL WINAPI OnConsoleEvent(DWORD event) {
  if (event == CTRL_C_EVENT && InterlockedExchange(&gForwarded, 1) == 0) GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
  return TRUE; // this parent waits for the program's own end
}

std::wstring Quoted(const std::wstring& argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos) return argument;
  std::wstring quoted = L"\"";
  for (const wchar_t c : argument) {
    if (c == L'"') quoted += L'\\';
    quoted += c;
  }
  return quoted + L"\"";
}

int WaitForExit(const PROCESS_INFORMATION& started) {
  CloseHandle(started.hThread);
  WaitForSingleObject(started.hProcess, INFINITE);
  DWORD status = 1;
  GetExitCodeProcess(started.hProcess, &status);
  return static_cast<int>(status);
}

} // namespace

int wmain(int argc, wchar_t** argv) {
  const bool detached = argc > 1 && std::wstring(argv[1]) == L"--detached";
  if (detached) {
    --argc;
    ++argv;
  }
  if (argc < 2) return 2;
  std::wstring commandLine;
  for (int i = 1; i < argc; ++i) commandLine += (i > 1 ? L" " : L"") + Quoted(argv[i]);
  PROCESS_INFORMATION started {};
  if (detached) {
    STARTUPINFOW startup {};
    startup.cb = sizeof startup;
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, DETACHED_PROCESS, nullptr, nullptr,
                        &startup, &started))
      return 4;
    return WaitForExit(started);
  }
  const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  const HANDLE errors = GetStdHandle(STD_ERROR_HANDLE);
  FreeConsole();
  if (!AllocConsole()) return 3;
  SetConsoleCtrlHandler(nullptr, FALSE);
  SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
  STARTUPINFOW startup {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = output;
  startup.hStdError = errors;
  SetHandleInformation(output, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
  SetHandleInformation(errors, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
  if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &started))
    return 4;
  return WaitForExit(started);
}

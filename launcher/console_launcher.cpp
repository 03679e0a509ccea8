// korvessa.com: the console's way into korvessa.exe on Windows.
//
// korvessa.exe is a GUI program, so a double click opens no console window;
// but cmd and PowerShell do not wait for a GUI program, so typed there it
// would hand the prompt back at once and lose its exit status. Typing
// `korvessa` finds this console program first (.COM comes before .EXE in
// PATHEXT): it starts korvessa.exe beside it with the same arguments, lets
// it write into this console, waits for it and ends with its status.
// Ctrl-C and Ctrl-Break reach korvessa.exe through the shared console; here
// they are let pass, and the status that follows is korvessa.exe's own.
#include <windows.h>

#include <cwchar>
#include <string>

namespace {

// The command line after the program's own name, exactly as typed: quotes
// and all, so korvessa.exe reads the same arguments.
const wchar_t* ArgumentsAfterProgramName(const wchar_t* line) {
  if (*line == L'"') {
    ++line;
    while (*line != L'\0' && *line != L'"') ++line;
    if (*line == L'"') ++line;
  } else {
    while (*line != L'\0' && *line != L' ' && *line != L'\t') ++line;
  }
  while (*line == L' ' || *line == L'\t') ++line;
  return line;
}

// The folder this program is in, with its trailing separator.
std::wstring OwnFolder() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return L"";
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    path.resize(path.size() * 2);
  }
  const size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? L"" : path.substr(0, slash + 1);
}

// A console handle is left to korvessa.exe to find through the console it
// attaches to; a file or a pipe is handed on as it is.
HANDLE HandedOn(DWORD which) {
  const HANDLE handle = GetStdHandle(which);
  DWORD mode = 0;
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE || GetConsoleMode(handle, &mode)) return nullptr;
  return handle;
}

BOOL WINAPI LetStopsPass(DWORD event) {
  // korvessa.exe shares the console and gets the same event; its status follows.
  return event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT ? TRUE : FALSE;
}

void Say(const std::wstring& text) {
  const HANDLE errors = GetStdHandle(STD_ERROR_HANDLE);
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0,
                                        nullptr, nullptr);
  std::string utf8(static_cast<size_t>(bytes > 0 ? bytes : 0), '\0');
  if (bytes > 0)
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), utf8.data(), bytes, nullptr,
                        nullptr);
  DWORD written = 0;
  DWORD mode = 0;
  if (GetConsoleMode(errors, &mode))
    WriteConsoleW(errors, text.c_str(), static_cast<DWORD>(text.size()), &written, nullptr);
  else
    WriteFile(errors, utf8.data(), static_cast<DWORD>(utf8.size()), &written, nullptr);
}

std::wstring SystemReason(DWORD error) {
  wchar_t* text = nullptr;
  const DWORD length =
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring reason = length > 0 && text != nullptr ? std::wstring(text, length) : L"error " + std::to_wstring(error);
  LocalFree(text);
  while (!reason.empty() && (reason.back() == L'\n' || reason.back() == L'\r' || reason.back() == L'.'))
    reason.pop_back();
  return reason;
}

} // namespace

int wmain() {
  const std::wstring program = OwnFolder() + L"korvessa.exe";
  std::wstring commandLine = L"\"" + program + L"\"";
  const wchar_t* arguments = ArgumentsAfterProgramName(GetCommandLineW());
  if (*arguments != L'\0') commandLine += L" " + std::wstring(arguments);

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = HandedOn(STD_INPUT_HANDLE);
  startup.hStdOutput = HandedOn(STD_OUTPUT_HANDLE);
  startup.hStdError = HandedOn(STD_ERROR_HANDLE);
  for (const HANDLE handle : {startup.hStdInput, startup.hStdOutput, startup.hStdError})
    if (handle != nullptr) SetHandleInformation(handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
  SetConsoleCtrlHandler(LetStopsPass, TRUE);

  PROCESS_INFORMATION started{};
  if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                      &started)) {
    Say(L"korvessa: cannot start " + program + L": " + SystemReason(GetLastError()) + L"\n");
    return 1;
  }
  CloseHandle(started.hThread);
  WaitForSingleObject(started.hProcess, INFINITE);
  DWORD status = 1;
  GetExitCodeProcess(started.hProcess, &status);
  CloseHandle(started.hProcess);
  return static_cast<int>(status);
}

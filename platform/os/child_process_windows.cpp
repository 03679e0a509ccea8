// child_process on Windows: CreateProcessW, pipes, a job object that ends the
// children with the program (see child_process.h).
//
// The child's descriptors are handed over as its C runtime expects them: the
// standard three through STARTUPINFO, and a second input at descriptor N
// through the runtime's own block in STARTUPINFO.lpReserved2, which msvcrt and
// the UCRT both read at start to fill their descriptor table.
#include "platform/os/child_process.h"

#include <io.h>
#include <windows.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/os/file_check.h"
#include "platform/os/files.h"
#include "platform/os/program_folder.h"
#include "platform/os/wide_text.h"

struct ChildProcess {
  HANDLE process = nullptr;
  HANDLE inputs[2] = {nullptr, nullptr}; // our ends of the input pipes
  FILE* output = nullptr;                // the child's output and errors
  std::mutex lock;                       // guards the handle against the reap
  bool reaped = false;
  bool killed = false;                   // ended by StopChild
  DWORD exitCode = 0;
};

namespace {

constexpr int32_t kKilledSignal = 9; // reported as SIGKILL is elsewhere
constexpr DWORD kKilledExitCode = 137;
// The C runtime's descriptor flags in the lpReserved2 block.
constexpr unsigned char kRuntimeOpen = 0x01;
constexpr unsigned char kRuntimePipe = 0x08;

// One argument quoted for CommandLineToArgvW and the C runtime's parser:
// backslashes doubled only before a quote.
std::wstring QuoteArgument(const std::wstring& argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) return argument;
  std::wstring quoted = L"\"";
  size_t backslashes = 0;
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    quoted.push_back(c);
  }
  quoted.append(backslashes * 2, L'\\');
  quoted.push_back(L'"');
  return quoted;
}

// The job every child joins: closing its last handle (the program ending,
// however it ends) kills them all.
HANDLE ChildrenJob() {
  static HANDLE job = [] {
    HANDLE made = CreateJobObjectW(nullptr, nullptr);
    if (made != nullptr) {
      JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits {};
      limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
      SetInformationJobObject(made, JobObjectExtendedLimitInformation, &limits, sizeof limits);
    }
    return made;
  }();
  return job;
}

void CloseIfOpen(HANDLE* handle) {
  if (*handle != nullptr && *handle != INVALID_HANDLE_VALUE) CloseHandle(*handle);
  *handle = nullptr;
}

void Reap(ChildProcess* child) {
  std::lock_guard<std::mutex> guard(child->lock);
  if (child->reaped) return;
  WaitForSingleObject(child->process, INFINITE);
  GetExitCodeProcess(child->process, &child->exitCode);
  CloseHandle(child->process);
  child->process = nullptr;
  child->reaped = true;
}

} // namespace

ChildProcess* StartChild(const std::vector<std::string>& argv, const ChildOptions& options, std::string* error) {
  if (argv.empty()) {
    *error = "no program named";
    return nullptr;
  }
  SECURITY_ATTRIBUTES inherited {sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE childStdin = nullptr, ourStdin = nullptr, childSecond = nullptr, ourSecond = nullptr;
  auto* child = new ChildProcess;
  child->output = OpenScratchFile();
  bool ok = child->output != nullptr;
  if (ok && options.pipeStandardInput) ok = CreatePipe(&childStdin, &ourStdin, &inherited, 0) != 0;
  else if (ok)
    ok = (childStdin = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited, OPEN_EXISTING,
                                   0, nullptr)) != INVALID_HANDLE_VALUE;
  if (ok && options.secondInputNumber >= 0) ok = CreatePipe(&childSecond, &ourSecond, &inherited, 0) != 0;
  HANDLE childOutput = nullptr;
  if (ok) {
    const HANDLE output = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(child->output)));
    ok = DuplicateHandle(GetCurrentProcess(), output, GetCurrentProcess(), &childOutput, 0, TRUE,
                         DUPLICATE_SAME_ACCESS) != 0;
  }
  // Our ends stay ours.
  if (ourStdin != nullptr) SetHandleInformation(ourStdin, HANDLE_FLAG_INHERIT, 0);
  if (ourSecond != nullptr) SetHandleInformation(ourSecond, HANDLE_FLAG_INHERIT, 0);

  // The runtime block: a count, a flag byte per descriptor, a handle per descriptor.
  const int32_t count = options.secondInputNumber >= 0 ? options.secondInputNumber + 1 : 3;
  std::string block(sizeof(int32_t) + count * (1 + sizeof(HANDLE)), '\0');
  std::memcpy(block.data(), &count, sizeof count);
  auto setDescriptor = [&](int32_t number, HANDLE handle, unsigned char flags) {
    block[sizeof(int32_t) + number] = static_cast<char>(flags);
    std::memcpy(block.data() + sizeof(int32_t) + count + number * sizeof(HANDLE), &handle, sizeof handle);
  };
  for (int32_t number = 0; number < count; ++number) setDescriptor(number, INVALID_HANDLE_VALUE, 0);
  setDescriptor(0, childStdin, kRuntimeOpen | (options.pipeStandardInput ? kRuntimePipe : 0));
  setDescriptor(1, childOutput, kRuntimeOpen);
  setDescriptor(2, childOutput, kRuntimeOpen);
  if (options.secondInputNumber >= 0) setDescriptor(options.secondInputNumber, childSecond, kRuntimeOpen | kRuntimePipe);

  PROCESS_INFORMATION started {};
  DWORD startError = 0;
  if (ok) {
    std::wstring commandLine;
    for (const std::string& argument : argv) {
      if (!commandLine.empty()) commandLine += L' ';
      commandLine += QuoteArgument(WideFromUtf8(argument));
    }
    STARTUPINFOW startup {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = childStdin;
    startup.hStdOutput = childOutput;
    startup.hStdError = childOutput;
    startup.cbReserved2 = static_cast<WORD>(block.size());
    startup.lpReserved2 = reinterpret_cast<BYTE*>(block.data());
    // Suspended until it is in the job, so not even its first instruction
    // runs outside it. No console of its own pops up.
    ok = CreateProcessW(WideFromUtf8(argv[0]).c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                        CREATE_SUSPENDED | CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT, nullptr, nullptr, &startup,
                        &started) != 0;
    if (!ok) startError = GetLastError();
  } else {
    startError = GetLastError();
  }
  CloseIfOpen(&childStdin);
  CloseIfOpen(&childSecond);
  CloseIfOpen(&childOutput);
  if (!ok) {
    *error = startError == ERROR_FILE_NOT_FOUND || startError == ERROR_PATH_NOT_FOUND ? std::strerror(ENOENT)
                                                                                       : SystemReason(startError);
    CloseIfOpen(&ourStdin);
    CloseIfOpen(&ourSecond);
    if (child->output != nullptr) std::fclose(child->output);
    delete child;
    return nullptr;
  }
  if (ChildrenJob() != nullptr) AssignProcessToJobObject(ChildrenJob(), started.hProcess);
  ResumeThread(started.hThread);
  CloseHandle(started.hThread);
  child->process = started.hProcess;
  child->inputs[kChildStandardInput] = ourStdin;
  child->inputs[kChildSecondInput] = ourSecond;
  return child;
}

int32_t WriteToChild(ChildProcess* child, int32_t input, const void* data, size_t bytes) {
  const HANDLE pipe = child->inputs[input];
  if (pipe == nullptr) return EBADF;
  const auto* at = static_cast<const uint8_t*>(data);
  while (bytes > 0) {
    const DWORD chunk = bytes > (1u << 30) ? (1u << 30) : static_cast<DWORD>(bytes);
    DWORD done = 0;
    if (!WriteFile(pipe, at, chunk, &done, nullptr) || done == 0) {
      const DWORD failure = GetLastError();
      return failure == ERROR_BROKEN_PIPE || failure == ERROR_NO_DATA ? EPIPE : EIO;
    }
    at += done;
    bytes -= done;
  }
  return 0;
}

void CloseChildInput(ChildProcess* child, int32_t input) { CloseIfOpen(&child->inputs[input]); }

int64_t ChildOutputSize(ChildProcess* child) {
  std::fflush(child->output);
  LARGE_INTEGER size {};
  const HANDLE output = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(child->output)));
  return GetFileSizeEx(output, &size) ? size.QuadPart : 0;
}

std::string ChildOutput(ChildProcess* child) {
  std::string text;
  // The child wrote through its own handle: read the file from its start.
  std::fflush(child->output);
  if (std::fseek(child->output, 0, SEEK_SET) != 0) return text;
  char buffer[65536];
  size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, child->output)) > 0) text.append(buffer, got);
  return text;
}

bool WaitChild(ChildProcess* child, int32_t timeoutMillis) {
  HANDLE process = nullptr;
  {
    std::lock_guard<std::mutex> guard(child->lock);
    if (child->reaped) return true;
    process = child->process;
  }
  if (WaitForSingleObject(process, static_cast<DWORD>(timeoutMillis)) != WAIT_OBJECT_0) return false;
  Reap(child);
  return true;
}

ChildEnd ChildResult(ChildProcess* child) {
  std::lock_guard<std::mutex> guard(child->lock);
  ChildEnd end;
  if (!child->reaped) return end;
  if (child->killed && child->exitCode == kKilledExitCode) {
    end.signal = kKilledSignal;
    end.signalName = "Killed";
    return end;
  }
  end.exited = true;
  end.exitStatus = static_cast<int32_t>(child->exitCode);
  return end;
}

void StopChild(ChildProcess* child) {
  std::lock_guard<std::mutex> guard(child->lock);
  if (child->reaped) return;
  child->killed = TerminateProcess(child->process, kKilledExitCode) != 0;
}

// Windows has no job control stop.
bool ChildSuspended(ChildProcess*) { return false; }

int64_t ChildCpuMillis(ChildProcess* child) {
  std::lock_guard<std::mutex> guard(child->lock);
  if (child->reaped || child->process == nullptr) return -1;
  FILETIME created, exited, kernel, user;
  if (!GetProcessTimes(child->process, &created, &exited, &kernel, &user)) return -1;
  auto hundredNanos = [](const FILETIME& t) {
    return (static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
  };
  return static_cast<int64_t>((hundredNanos(kernel) + hundredNanos(user)) / 10000);
}

void FreeChild(ChildProcess* child) {
  if (child == nullptr) return;
  CloseChildInput(child, kChildStandardInput);
  CloseChildInput(child, kChildSecondInput);
  StopChild(child);
  Reap(child);
  std::fclose(child->output);
  delete child;
}

// The program's own folder first (ffmpeg.exe put beside korvessa.exe), then
// the folders of PATH; a name without an ending is tried with .exe.
std::string FindCommand(const std::string& name) {
  const bool hasEnding = name.find('.') != std::string::npos;
  auto found = [&](const std::string& folder) -> std::string {
    const std::string stem = folder.empty() ? name : folder + "\\" + name;
    if (IsExecutableFile(stem)) return stem;
    if (!hasEnding && IsExecutableFile(stem + ".exe")) return stem + ".exe";
    return "";
  };
  const std::string own = ProgramFolder();
  if (!own.empty()) {
    const std::string there = found(own);
    if (!there.empty()) return there;
  }
  const DWORD length = GetEnvironmentVariableW(L"PATH", nullptr, 0);
  if (length == 0) return "";
  std::wstring wide(length, L'\0');
  wide.resize(GetEnvironmentVariableW(L"PATH", wide.data(), length));
  const std::string paths = Utf8FromWide(wide);
  size_t start = 0;
  while (start <= paths.size()) {
    size_t end = paths.find(';', start);
    if (end == std::string::npos) end = paths.size();
    std::string folder = paths.substr(start, end - start);
    if (folder.size() >= 2 && folder.front() == '"' && folder.back() == '"') folder = folder.substr(1, folder.size() - 2);
    if (!folder.empty()) {
      const std::string there = found(folder);
      if (!there.empty()) return there;
    }
    start = end + 1;
  }
  return "";
}

// No package manager to name: both programs come in the ffmpeg builds for
// Windows, and the program looks beside itself first.
std::string InstallHint(const std::string& name) {
  return "put " + name + ".exe (from an ffmpeg build for Windows) beside korvessa.exe, or in a folder on PATH";
}

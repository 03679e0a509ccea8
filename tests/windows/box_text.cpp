// Waits for a message box titled korvessa (a dialog of class #32770), prints
// its text in UTF-8 on stdout and presses its OK button. Exits 1 when no box
// came within the seconds given (default 60). Used by the Windows check to
// read what a run started without a console shows.
//   box_text.exe [SECONDS]
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>

namespace {

BOOL CALLBACK CollectText(HWND child, LPARAM found) {
  wchar_t name[32];
  if (GetClassNameW(child, name, 32) == 0 || _wcsicmp(name, L"Static") != 0) return TRUE;
  const int length = GetWindowTextLengthW(child);
  if (length <= 0) return TRUE;
  std::wstring text(static_cast<size_t>(length) + 1, L'\0');
  text.resize(static_cast<size_t>(GetWindowTextW(child, text.data(), length + 1)));
  std::wstring* all = reinterpret_cast<std::wstring*>(found);
  if (!all->empty()) *all += L"\n";
  *all += text;
  return TRUE;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
  const int seconds = argc > 1 ? _wtoi(argv[1]) : 60;
  HWND box = nullptr;
  for (int i = 0; i < seconds * 10 && box == nullptr; ++i) {
    box = FindWindowW(L"#32770", L"korvessa");
    if (box == nullptr) Sleep(100);
  }
  if (box == nullptr) {
    std::fprintf(stderr, "box_text: no message box titled korvessa in %d s\n", seconds);
    return 1;
  }
  std::wstring text;
  EnumChildWindows(box, CollectText, reinterpret_cast<LPARAM>(&text));
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string utf8(bytes > 0 ? static_cast<size_t>(bytes) : 1u, '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, utf8.data(), bytes, nullptr, nullptr);
  std::fwrite(utf8.c_str(), 1, std::strlen(utf8.c_str()), stdout);
  std::fputs("\n", stdout);
  std::fflush(stdout);
  PostMessageW(box, WM_COMMAND, IDOK, 0);
  return 0;
}

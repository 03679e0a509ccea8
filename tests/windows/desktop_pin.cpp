// Keeps wine's desktop open for the whole Windows check
// (scripts/windows_check.sh), as a Windows session's desktop stays open.
//
// Wine closes a desktop a second after its last program ends and starts it
// again, with a new explorer.exe, for the next one. A program that arrives
// while that happens, or whose explorer takes longer to start than wine waits
// on a busy machine, cannot create a window ("Couldn't create window"). This
// program holds a hidden window on the desktop until wine's server stops it,
// so the desktop starts once. It says "ready" on its output once its window
// exists.
#include <windows.h>

#include <cstdio>

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  WNDCLASSW kind = {};
  kind.lpfnWndProc = DefWindowProcW;
  kind.hInstance = instance;
  kind.lpszClassName = L"korvessa_desktop_pin";
  if (!RegisterClassW(&kind)) return 1;
  // A failed attempt starts the desktop again on the next one.
  HWND window = nullptr;
  for (int attempt = 0; attempt < 10 && window == nullptr; ++attempt) {
    if (attempt > 0) Sleep(1000);
    window = CreateWindowW(kind.lpszClassName, L"desktop pin", WS_OVERLAPPED, 0, 0, 1, 1, nullptr, nullptr,
                           instance, nullptr);
  }
  if (window == nullptr) return 1;
  std::puts("ready");
  std::fflush(stdout);
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
  return 0;
}

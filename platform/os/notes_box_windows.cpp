// notes_box on Windows: a message box for a run nobody reads the lines of.
#include "platform/os/notes_box.h"

#include <windows.h>

#include "platform/os/wide_text.h"

namespace {
bool gNeeded = false;
}

bool NotesNeedABox() { return gNeeded; }
void SetNotesNeedABox(bool needed) { gNeeded = needed; }

void ShowNotesBox(const std::string& text) {
  if (!gNeeded || text.empty()) return;
  MessageBoxW(nullptr, WideFromUtf8(text).c_str(), L"korvessa", MB_OK | MB_ICONWARNING | MB_SETFOREGROUND);
}

// keyboard in a browser: key presses from the page's keydown events (see keyboard.h).
//
// The browser hands events to the callbacks between animation frames, so
// KeyPresses has nothing pending to process: it reads the counts they left.
#include "platform/keyboard.h"

#include <emscripten/html5.h>

#include <cstring>

namespace {

constexpr int32_t kKeyCount = 256;

struct KeyboardModule {
  int32_t presses[kKeyCount] = {};
  bool down[kKeyCount] = {};
  bool listening = false;
};

KeyboardModule gKeyboard;

// The DOM's keyCode is the classic virtual-key code for the keys the demo knows.
int32_t VirtualKeyOf(const EmscriptenKeyboardEvent* event) {
  if (std::strcmp(event->key, "Escape") == 0 || std::strcmp(event->code, "Escape") == 0) return kKeyEscape;
  const unsigned long code = event->keyCode;
  return code > 0 && code < kKeyCount ? static_cast<int32_t>(code) : 0;
}

EM_BOOL OnKey(int eventType, const EmscriptenKeyboardEvent* event, void*) {
  const int32_t code = VirtualKeyOf(event);
  if (code == 0) return EM_FALSE;
  if (eventType == EMSCRIPTEN_EVENT_KEYUP) {
    gKeyboard.down[code] = false;
    return EM_FALSE;
  }
  if (event->repeat || gKeyboard.down[code]) return EM_FALSE;
  gKeyboard.down[code] = true;
  ++gKeyboard.presses[code];
  return EM_FALSE;  // the browser still sees Escape and leaves full screen
}

void Listen() {
  if (gKeyboard.listening) return;
  emscripten_set_keydown_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, nullptr, EM_FALSE, OnKey);
  emscripten_set_keyup_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, nullptr, EM_FALSE, OnKey);
  gKeyboard.listening = true;
}

} // namespace

int32_t KeyPresses(int32_t key) {
  Listen();
  if (key <= 0 || key >= kKeyCount) return 0;
  const int32_t presses = gKeyboard.presses[key];
  gKeyboard.presses[key] = 0;
  return presses;
}

void ClearKeyStates() {
  Listen();
  for (int32_t i = 0; i < kKeyCount; ++i) {
    gKeyboard.presses[i] = 0;
    gKeyboard.down[i] = false;
  }
}

// A page has no close request of its own: leaving it ends everything.
bool CloseRequested() { return false; }

// Desktop key codes do not reach a page.
int32_t VirtualKeyFromSdl(int32_t) { return 0; }

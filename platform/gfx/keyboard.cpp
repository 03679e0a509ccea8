// keyboard: press counts per key (see keyboard.h); SDL's key codes are mapped in keyboard_sdl.cpp.
#include "platform/gfx/keyboard.h"

#include <algorithm>
#include <iterator>

namespace {

constexpr int32_t kKeyCount = 256; // virtual-key codes 1..255; 0 means none

struct KeyboardModule {
  int32_t presses[kKeyCount] = {};
  bool down[kKeyCount] = {};
};

KeyboardModule gKeyboard;

bool IsKeyCode(int32_t key) { return key > 0 && key < kKeyCount; }

} // namespace

void KeyDown(int32_t key) {
  if (!IsKeyCode(key)) return;
  // After a focus change cleared the flag, a key still held counts once more.
  if (gKeyboard.down[key]) return;
  gKeyboard.down[key] = true;
  ++gKeyboard.presses[key];
}

void KeyUp(int32_t key) {
  if (IsKeyCode(key)) gKeyboard.down[key] = false;
}

int32_t KeyPresses(int32_t key) {
  if (!IsKeyCode(key)) return 0;
  const int32_t count = gKeyboard.presses[key];
  gKeyboard.presses[key] = 0;
  return count;
}

void ClearKeyStates() {
  // NOTE: two separate fills. GCC 12.2 at -O1 drops a single loop that clears
  // both arrays (induction-variable rewrite), leaving stale counts behind.
  std::fill(std::begin(gKeyboard.presses), std::end(gKeyboard.presses), 0);
  std::fill(std::begin(gKeyboard.down), std::end(gKeyboard.down), false);
}

// keyboard: SDL's key codes as classic virtual-key codes (see keyboard.h).
#include "platform/gfx/keyboard.h"

#include <SDL.h>

namespace {

// Classic virtual-key codes for the keys that are not letters or digits.
constexpr int32_t kKeyBackspace = 8;
constexpr int32_t kKeyTab = 9;
constexpr int32_t kKeyReturn = 13;
constexpr int32_t kKeyShift = 16;
constexpr int32_t kKeyControl = 17;
constexpr int32_t kKeyAlt = 18;
constexpr int32_t kKeyPause = 19;
constexpr int32_t kKeySpace = 32;
constexpr int32_t kKeyPageUp = 33;
constexpr int32_t kKeyPageDown = 34;
constexpr int32_t kKeyEnd = 35;
constexpr int32_t kKeyHome = 36;
constexpr int32_t kKeyLeft = 37;
constexpr int32_t kKeyUp = 38;
constexpr int32_t kKeyRight = 39;
constexpr int32_t kKeyDown = 40;
constexpr int32_t kKeyInsert = 45;
constexpr int32_t kKeyDelete = 46;
// Keypad digits follow on from here: keypad 0 is 96 and keypad 9 is 105.
constexpr int32_t kKeyNumpad0 = 96;
constexpr int32_t kKeyF1 = 112;
// F1..F12 map to 112..123.
constexpr int32_t kFunctionKeys = 12;

} // namespace

// Range tests come first, then single keys. Letters come out upper case: SDLK_c gives 'A' + 2,
// which is 67.
int32_t VirtualKeyFromSdl(int32_t sdlKeycode) {
  if (sdlKeycode >= SDLK_a && sdlKeycode <= SDLK_z) return 'A' + (sdlKeycode - SDLK_a);
  if (sdlKeycode >= SDLK_0 && sdlKeycode <= SDLK_9) return '0' + (sdlKeycode - SDLK_0);
  if (sdlKeycode >= SDLK_F1 && sdlKeycode < SDLK_F1 + kFunctionKeys) return kKeyF1 + (sdlKeycode - SDLK_F1);
  // Keypad 1..9 give 97..105. Keypad 0 is outside this range test, so the switch below maps it to
  // 96.
  if (sdlKeycode >= SDLK_KP_1 && sdlKeycode <= SDLK_KP_9) return kKeyNumpad0 + 1 + (sdlKeycode - SDLK_KP_1);
  switch (sdlKeycode) {
    case SDLK_ESCAPE: return kKeyEscape;
    case SDLK_SPACE: return kKeySpace;
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return kKeyReturn;
    case SDLK_BACKSPACE: return kKeyBackspace;
    case SDLK_TAB: return kKeyTab;
    // Left and right keys share one code. With both held, KeyDown counts only the first, and the
    // first release clears the down flag.
    case SDLK_LSHIFT:
    case SDLK_RSHIFT: return kKeyShift;
    case SDLK_LCTRL:
    case SDLK_RCTRL: return kKeyControl;
    case SDLK_LALT:
    case SDLK_RALT: return kKeyAlt;
    case SDLK_PAUSE: return kKeyPause;
    case SDLK_PAGEUP: return kKeyPageUp;
    case SDLK_PAGEDOWN: return kKeyPageDown;
    case SDLK_END: return kKeyEnd;
    case SDLK_HOME: return kKeyHome;
    case SDLK_LEFT: return kKeyLeft;
    case SDLK_UP: return kKeyUp;
    case SDLK_RIGHT: return kKeyRight;
    case SDLK_DOWN: return kKeyDown;
    case SDLK_INSERT: return kKeyInsert;
    case SDLK_DELETE: return kKeyDelete;
    case SDLK_KP_0: return kKeyNumpad0;
    // Any other key gives 0, which KeyDown and KeyUp ignore.
    default: return 0;
  }
}

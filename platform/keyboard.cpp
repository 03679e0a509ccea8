// keyboard: press counting from SDL events (see keyboard.h).
#include "platform/keyboard.h"

#include <SDL.h>

#include <algorithm>
#include <iterator>

#include "platform/display.h"

namespace {

constexpr int32_t kKeyCount = 256; // virtual-key codes 1..255; 0 means none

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
constexpr int32_t kKeyNumpad0 = 96;
constexpr int32_t kKeyF1 = 112;
constexpr int32_t kFunctionKeys = 12;

struct KeyboardModule {
  int32_t presses[kKeyCount] = {};
  bool down[kKeyCount] = {};
  bool closeRequested = false;
};

KeyboardModule gKeyboard;

void HandleKey(const SDL_KeyboardEvent& key, bool pressed) {
  const int32_t code = VirtualKeyFromSdl(key.keysym.sym);
  if (code == 0) return;
  if (!pressed) {
    gKeyboard.down[code] = false;
    return;
  }
  // A key already down adds nothing, so auto-repeats are not counted. After a
  // focus change cleared the flag, a key still held counts once more.
  if (gKeyboard.down[code]) return;
  gKeyboard.down[code] = true;
  ++gKeyboard.presses[code];
}

void HandleCloseRequest() {
  // Only a desktop window can be closed by the user; full screen ignores it.
  if (CurrentDisplayKind() == DisplayKind::Window) gKeyboard.closeRequested = true;
}

void ProcessPendingEvents() {
  SDL_Event event;
  while (SDL_PollEvent(&event) == 1) {
    switch (event.type) {
      case SDL_KEYDOWN: HandleKey(event.key, true); break;
      case SDL_KEYUP: HandleKey(event.key, false); break;
      case SDL_QUIT: HandleCloseRequest(); break;
      case SDL_WINDOWEVENT:
        switch (event.window.event) {
          case SDL_WINDOWEVENT_FOCUS_GAINED:
          case SDL_WINDOWEVENT_FOCUS_LOST: {
            // A press in the moment of switching programs may be lost.
            const bool gained = event.window.event == SDL_WINDOWEVENT_FOCUS_GAINED;
            ClearKeyStates();
            HandleDisplayFocus(gained);
            break;
          }
          case SDL_WINDOWEVENT_CLOSE: HandleCloseRequest(); break;
          default: break;
        }
        break;
      default: break;
    }
  }
}

} // namespace

int32_t KeyPresses(int32_t key) {
  ProcessPendingEvents();
  if (key <= 0 || key >= kKeyCount) return 0;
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

bool CloseRequested() { return gKeyboard.closeRequested; }

int32_t VirtualKeyFromSdl(int32_t sdlKeycode) {
  if (sdlKeycode >= SDLK_a && sdlKeycode <= SDLK_z) return 'A' + (sdlKeycode - SDLK_a);
  if (sdlKeycode >= SDLK_0 && sdlKeycode <= SDLK_9) return '0' + (sdlKeycode - SDLK_0);
  if (sdlKeycode >= SDLK_F1 && sdlKeycode < SDLK_F1 + kFunctionKeys) return kKeyF1 + (sdlKeycode - SDLK_F1);
  if (sdlKeycode >= SDLK_KP_1 && sdlKeycode <= SDLK_KP_9) return kKeyNumpad0 + 1 + (sdlKeycode - SDLK_KP_1);
  switch (sdlKeycode) {
    case SDLK_ESCAPE: return kKeyEscape;
    case SDLK_SPACE: return kKeySpace;
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return kKeyReturn;
    case SDLK_BACKSPACE: return kKeyBackspace;
    case SDLK_TAB: return kKeyTab;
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
    default: return 0;
  }
}

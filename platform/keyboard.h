// keyboard: press counting from the window events of the program's thread.
//
// KeyPresses(key) first processes every pending window-system event (the only
// place the demo's events are handled), then returns the presses of key since the
// previous call for that key and resets the count. Key codes are the classic
// virtual-key codes 1..255: 27 Escape, 32 Space, 13 Return, '0'..'9', 'A'..'Z'.
// Auto-repeats do not count; a key-up clears the down flag. Counts and down flags
// are cleared when the display opens and whenever the window gains or loses focus.
// A close request on a full-screen display is ignored; in desktop-window mode it
// is recorded and reported by CloseRequested().
#pragma once
#include <cstdint>

constexpr int32_t kKeyEscape = 27;

int32_t KeyPresses(int32_t key);
void ClearKeyStates();
bool CloseRequested();

// Maps an SDL key code (SDL_Keycode) to a virtual-key code 1..255, 0 for none.
int32_t VirtualKeyFromSdl(int32_t sdlKeycode);

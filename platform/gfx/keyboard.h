// keyboard: press counts per key, fed by the display's window-event pump.
//
// The keyboard handles no events itself: PumpWindowEvents (display.h) turns
// key events into KeyDown / KeyUp and clears the counts when the display opens
// or closes and whenever the window gains or loses the focus. Key codes are
// the classic virtual-key codes 1..255: 27 Escape, 32 Space, 13 Return,
// '0'..'9', 'A'..'Z'; other codes are ignored and count 0.
#pragma once
#include <cstdint>

constexpr int32_t kKeyEscape = 27;

// A key going down counts one press unless the key is already down, so
// auto-repeats do not count; a key going up clears the down flag.
void KeyDown(int32_t key);
void KeyUp(int32_t key);
// Presses of key since the previous call for that key, which resets the count.
int32_t KeyPresses(int32_t key);
// Every count and down flag back to zero.
void ClearKeyStates();

// Maps an SDL key code (SDL_Keycode) to a virtual-key code 1..255, 0 for none.
int32_t VirtualKeyFromSdl(int32_t sdlKeycode);

// Press counting from SDL events, pushed into SDL's own queue.
#include <SDL.h>
#include <gtest/gtest.h>

#include "platform/clock.h"
#include "platform/display.h"
#include "platform/keyboard.h"
#include "scenes/stage.h"
#include "tests/support/gl_display.h"

namespace {

void PushKey(Uint32 type, SDL_Keycode key, bool repeat = false) {
  SDL_Event event{};
  event.type = type;
  event.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
  event.key.repeat = repeat ? 1 : 0;
  event.key.keysym.sym = key;
  ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
}

void PushWindowEvent(Uint8 what) {
  SDL_Event event{};
  event.type = SDL_WINDOWEVENT;
  event.window.event = what;
  ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
}

void PushQuit() {
  SDL_Event event{};
  event.type = SDL_QUIT;
  ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
}

class KeyboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureTestDisplay();
    KeyPresses(kKeyEscape); // drain whatever the display left in the queue
    ClearKeyStates();
  }
};

TEST_F(KeyboardTest, PressIsCountedOnceAndTheCountResetsOnRead) {
  PushKey(SDL_KEYDOWN, SDLK_ESCAPE);
  PushKey(SDL_KEYUP, SDLK_ESCAPE);
  EXPECT_EQ(KeyPresses(kKeyEscape), 1);
  EXPECT_EQ(KeyPresses(kKeyEscape), 0) << "reading resets the count";
}

TEST_F(KeyboardTest, RepeatsAndHoldingCountOnce) {
  PushKey(SDL_KEYDOWN, SDLK_ESCAPE);
  PushKey(SDL_KEYDOWN, SDLK_ESCAPE, true);
  PushKey(SDL_KEYDOWN, SDLK_ESCAPE, true);
  EXPECT_EQ(KeyPresses(kKeyEscape), 1) << "auto-repeats do not count";
  PushKey(SDL_KEYDOWN, SDLK_ESCAPE); // a second down without an up: still held
  EXPECT_EQ(KeyPresses(kKeyEscape), 0);
  PushKey(SDL_KEYUP, SDLK_ESCAPE);
  PushKey(SDL_KEYDOWN, SDLK_ESCAPE);
  PushKey(SDL_KEYUP, SDLK_ESCAPE);
  PushKey(SDL_KEYDOWN, SDLK_ESCAPE);
  EXPECT_EQ(KeyPresses(kKeyEscape), 2) << "each press after a release counts";
}

TEST_F(KeyboardTest, KeysAreCountedSeparately) {
  PushKey(SDL_KEYDOWN, SDLK_a);
  PushKey(SDL_KEYDOWN, SDLK_SPACE);
  PushKey(SDL_KEYUP, SDLK_a);
  PushKey(SDL_KEYDOWN, SDLK_a);
  EXPECT_EQ(KeyPresses(kKeyEscape), 0);
  EXPECT_EQ(KeyPresses('A'), 2);
  EXPECT_EQ(KeyPresses(' '), 1);
  EXPECT_EQ(KeyPresses('A'), 0);
}

TEST_F(KeyboardTest, FocusChangesClearCountsAndDownFlags) {
  for (Uint8 focus : {SDL_WINDOWEVENT_FOCUS_LOST, SDL_WINDOWEVENT_FOCUS_GAINED}) {
    PushKey(SDL_KEYDOWN, SDLK_ESCAPE);
    PushWindowEvent(focus);
    EXPECT_EQ(KeyPresses(kKeyEscape), 0) << "the press before the focus change is lost";
    // The down flag went too, so the key, still held, counts at its next auto-repeat.
    PushKey(SDL_KEYDOWN, SDLK_ESCAPE, true);
    EXPECT_EQ(KeyPresses(kKeyEscape), 1);
    PushKey(SDL_KEYUP, SDLK_ESCAPE);
    KeyPresses(kKeyEscape);
  }
}

TEST_F(KeyboardTest, ClosingTheDisplayClearsTheCounts) {
  PushKey(SDL_KEYDOWN, SDLK_ESCAPE);
  KeyPresses('A'); // processes the event; Escape's count waits
  CloseDisplay();
  EXPECT_EQ(KeyPresses(kKeyEscape), 0);
  EnsureTestDisplay();
  EXPECT_EQ(KeyPresses(kKeyEscape), 0);
}

TEST_F(KeyboardTest, OutOfRangeKeyCodesGiveZero) {
  PushKey(SDL_KEYDOWN, SDLK_ESCAPE);
  for (int32_t key : {0, -1, 256, 1000, -2147483647 - 1}) {
    EXPECT_EQ(KeyPresses(key), 0) << "key " << key;
    EXPECT_FALSE(SDL_HasEvent(SDL_KEYDOWN)) << "key " << key << ": pending events are still processed";
  }
  EXPECT_EQ(KeyPresses(kKeyEscape), 1);
}

TEST_F(KeyboardTest, SdlKeysMapToVirtualKeyCodes) {
  struct Case {
    SDL_Keycode sdl;
    int32_t virtualKey;
  };
  const Case cases[] = {
      {SDLK_ESCAPE, 27}, {SDLK_SPACE, 32}, {SDLK_RETURN, 13}, {SDLK_a, 'A'},     {SDLK_z, 'Z'},
      {SDLK_0, '0'},     {SDLK_9, '9'},    {SDLK_F1, 112},    {SDLK_F12, 123},   {SDLK_LEFT, 37},
      {SDLK_UP, 38},     {SDLK_RIGHT, 39}, {SDLK_DOWN, 40},   {SDLK_KP_0, 96},   {SDLK_KP_9, 105},
      {SDLK_LSHIFT, 16}, {SDLK_RCTRL, 17}, {SDLK_UNKNOWN, 0}, {SDLK_F13, 0},     {SDLK_AUDIOPLAY, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(VirtualKeyFromSdl(c.sdl), c.virtualKey) << SDL_GetKeyName(c.sdl);
}

TEST_F(KeyboardTest, CloseRequestsAreIgnoredOffTheDesktopWindow) {
  PushQuit();
  PushWindowEvent(SDL_WINDOWEVENT_CLOSE);
  PushKey(SDL_KEYDOWN, SDLK_ESCAPE);
  EXPECT_EQ(KeyPresses(kKeyEscape), 1) << "events after the request are still handled";
  EXPECT_FALSE(CloseRequested());
}

TEST(Clock, CountsMillisecondsForward) {
  constexpr int32_t kWaitMillis = 50;
  const int32_t before = ClockMillis();
  SDL_Delay(kWaitMillis);
  const int32_t after = ClockMillis();
  // Wrapping subtraction, as the counter is the low 32 bits of a longer count.
  const int64_t passed = static_cast<int64_t>(static_cast<uint32_t>(after) - static_cast<uint32_t>(before));
  EXPECT_GE(passed, kWaitMillis);
  EXPECT_LT(passed, 10 * kWaitMillis) << "milliseconds, not a finer unit";
}

// NOTE: keep this last; a close request stays recorded for the rest of the process.
TEST_F(KeyboardTest, CloseRequestIsRecordedForADesktopWindow) {
  SetDisplayKind(DisplayKind::Window);
  ASSERT_TRUE(OpenDisplay(W, H, 32, 60, 0));
  SetDisplayKind(DisplayKind::Offscreen);
  EXPECT_FALSE(CloseRequested());
  PushWindowEvent(SDL_WINDOWEVENT_CLOSE);
  KeyPresses(kKeyEscape);
  EXPECT_TRUE(CloseRequested());
}

} // namespace

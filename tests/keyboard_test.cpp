// Press counting: the counts the display's event pump feeds, and the key codes.
#include <SDL.h>
#include <gtest/gtest.h>

#include "platform/gfx/keyboard.h"
#include "platform/os/clock.h"

namespace {

// Clearing before each test keeps counts and held keys from an earlier test out of this one.
class KeyboardTest : public ::testing::Test {
 protected:
  void SetUp() override { ClearKeyStates(); }
};

TEST_F(KeyboardTest, PressIsCountedOnceAndTheCountResetsOnRead) {
  KeyDown(kKeyEscape);
  KeyUp(kKeyEscape);
  EXPECT_EQ(KeyPresses(kKeyEscape), 1);
  EXPECT_EQ(KeyPresses(kKeyEscape), 0) << "reading resets the count";
}

// A press counts only on a down that follows an up or a clear, so extra downs while held add
// nothing. Reading zeroes the count but leaves the key held, which is why the down after the first
// read still gives 0.
TEST_F(KeyboardTest, RepeatsAndHoldingCountOnce) {
  KeyDown(kKeyEscape);
  KeyDown(kKeyEscape); // auto-repeats arrive as more downs
  KeyDown(kKeyEscape);
  EXPECT_EQ(KeyPresses(kKeyEscape), 1) << "auto-repeats do not count";
  KeyDown(kKeyEscape);
  EXPECT_EQ(KeyPresses(kKeyEscape), 0) << "still held";
  KeyUp(kKeyEscape);
  KeyDown(kKeyEscape);
  KeyUp(kKeyEscape);
  KeyDown(kKeyEscape);
  EXPECT_EQ(KeyPresses(kKeyEscape), 2) << "each press after a release counts";
}

TEST_F(KeyboardTest, KeysAreCountedSeparately) {
  KeyDown('A');
  KeyDown(' ');
  KeyUp('A');
  KeyDown('A');
  EXPECT_EQ(KeyPresses(kKeyEscape), 0);
  EXPECT_EQ(KeyPresses('A'), 2);
  EXPECT_EQ(KeyPresses(' '), 1);
  EXPECT_EQ(KeyPresses('A'), 0);
}

// Clearing also drops the down flag, so the next down counts as a fresh press.
TEST_F(KeyboardTest, ClearingDropsCountsAndDownFlags) {
  KeyDown(kKeyEscape);
  ClearKeyStates();
  EXPECT_EQ(KeyPresses(kKeyEscape), 0) << "the press before the clear is lost";
  KeyDown(kKeyEscape); // still held: the next repeat counts, as its down flag went too
  EXPECT_EQ(KeyPresses(kKeyEscape), 1);
}

// The minimum int is written as -2147483647 - 1 because 2147483648 alone is not an int literal.
// Only codes 1 to 255 are counted, as these cases and 255 show.
TEST_F(KeyboardTest, OutOfRangeKeyCodesAreIgnoredAndGiveZero) {
  for (int32_t key : {0, -1, 256, 1000, -2147483647 - 1}) {
    KeyDown(key);
    KeyUp(key);
    EXPECT_EQ(KeyPresses(key), 0) << "key " << key;
  }
  KeyDown(255);
  EXPECT_EQ(KeyPresses(255), 1) << "255 is the last code";
}

TEST(KeyCodes, SdlKeysMapToVirtualKeyCodes) {
  struct Case {
    SDL_Keycode sdl;
    int32_t virtualKey;
  };
  // Keys with no mapping, including SDLK_UNKNOWN, give 0, and letters map to uppercase codes.
  const Case cases[] = {
      {SDLK_ESCAPE, 27}, {SDLK_SPACE, 32}, {SDLK_RETURN, 13}, {SDLK_a, 'A'},     {SDLK_z, 'Z'},
      {SDLK_0, '0'},     {SDLK_9, '9'},    {SDLK_F1, 112},    {SDLK_F12, 123},   {SDLK_LEFT, 37},
      {SDLK_UP, 38},     {SDLK_RIGHT, 39}, {SDLK_DOWN, 40},   {SDLK_KP_0, 96},   {SDLK_KP_9, 105},
      {SDLK_LSHIFT, 16}, {SDLK_RCTRL, 17}, {SDLK_UNKNOWN, 0}, {SDLK_F13, 0},     {SDLK_AUDIOPLAY, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(VirtualKeyFromSdl(c.sdl), c.virtualKey) << SDL_GetKeyName(c.sdl);
}

TEST(Clock, CountsMillisecondsForward) {
  constexpr int32_t kWaitMillis = 50;
  const int32_t before = ClockMillis();
  SDL_Delay(kWaitMillis);
  const int32_t after = ClockMillis();
  // Wrapping subtraction, as the counter is the low 32 bits of a longer count.
  const int64_t passed = static_cast<int64_t>(static_cast<uint32_t>(after) - static_cast<uint32_t>(before));
  EXPECT_GE(passed, kWaitMillis);
  // A microsecond clock would read about 50000 here and fail.
  EXPECT_LT(passed, 10 * kWaitMillis) << "milliseconds, not a finer unit";
}

} // namespace

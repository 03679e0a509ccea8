// Shared off-screen display for the GL tests of one test binary.
//
// The display is SDL's off-screen driver with Mesa's software OpenGL, so the
// tests draw and read back real pixels and state; ctest sets
// SDL_VIDEODRIVER=offscreen (set it, and SDL_AUDIODRIVER=dummy, when running a
// test binary by hand).
#pragma once
#include <cstdint>
#include <ostream>
#include <vector>

// Opens the 1440 x 900 off-screen display once per process (later calls do
// nothing) and leaves the 2D layer in its defaults; aborts the test on failure.
void EnsureTestDisplay();

// Puts the 2D layer back to its defaults and makes OpenGL match them (colour
// white, alpha 1, blend mode kBlendAlphaTest, clear colour black, no texture, no rotation,
// scale 1, drawing not suspended), then clears the back buffer. For fixtures,
// so one test's drawing state does not leak into the next.
void ResetTestDrawing();

// A clean frame for drawing tests without a fixture: opens the display when
// needed, clears it to black, and selects alpha blending, opaque white, no
// turn and scale 1.
void FreshFrame();

// One integer of OpenGL state (glGetIntegerv), -1 when nothing was written.
int32_t GlInteger(uint32_t name);

struct Rgb {
  uint8_t r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
};
// Prints "(r, g, b)" in assertion messages.
std::ostream& operator<<(std::ostream& out, const Rgb& color);

// Back-buffer pixels in display coordinates: (0, 0) top-left, y downwards.
std::vector<uint8_t> ReadBackBufferRgb();
Rgb PixelAt(const std::vector<uint8_t>& frame, int32_t x, int32_t y);
Rgb ReadPixel(int32_t x, int32_t y);

// One level of a texture as RGBA bytes, bottom row first, at the size OpenGL
// reports for it; bytes the driver left unwritten stay 0xcd. The texture
// binding and the pack alignment are left as they were.
struct Texels {
  int32_t width = 0, height = 0;
  std::vector<uint8_t> rgba;
};
Texels ReadTexels(uint32_t texture, int32_t level);

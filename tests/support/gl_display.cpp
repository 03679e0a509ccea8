#include "tests/support/gl_display.h"

#include <gtest/gtest.h>

#include "platform/display.h"
#include "platform/draw2d.h"
#include "scenes/stage.h"

void EnsureTestDisplay() {
  static bool opened = false;
  if (!opened) {
    SetDisplayKind(DisplayKind::Offscreen);
    SelectGraphicsDriver(kGraphicsDriverGL2D, kDisplayBackBuffer);
    opened = OpenDisplay(W, H, 32, 60, 0);
    ASSERT_TRUE(opened) << "the off-screen display must open (SDL_VIDEODRIVER=offscreen)";
  }
}

std::vector<uint8_t> ReadBackBufferRgb() {
  std::vector<uint8_t> frame(static_cast<size_t>(DisplayWidth()) * DisplayHeight() * 3);
  ReadBackBuffer(frame.data());
  return frame;
}

Rgb PixelAt(const std::vector<uint8_t>& frame, int32_t x, int32_t y) {
  const size_t at = (static_cast<size_t>(y) * DisplayWidth() + x) * 3;
  return Rgb{frame[at], frame[at + 1], frame[at + 2]};
}

Rgb ReadPixel(int32_t x, int32_t y) { return PixelAt(ReadBackBufferRgb(), x, y); }

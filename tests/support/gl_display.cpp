#include "tests/support/gl_display.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include "platform/gfx/display.h"
#include "platform/gfx/draw2d.h"
#include "scenes/stage.h"

namespace {

// Every test binary that draws links this file, so the guard below comes with
// the display: it finishes the queued GL work before the exit handlers close
// the display. Flushing at exit can make Mesa's software renderer compile a
// pipeline after its compiler's statics are gone, which crashes the test
// binary on the way out.
class FinishGlWorkBeforeExit : public testing::Environment {
 public:
  void TearDown() override {
    if (DisplayIsOpen()) glFinish();
  }
};
const testing::Environment* const kFinishGlWork = testing::AddGlobalTestEnvironment(new FinishGlWorkBeforeExit);

} // namespace

void EnsureTestDisplay() {
  // Reopened when a test has closed it or opened another kind or size.
  const bool ready = DisplayIsOpen() && CurrentDisplayKind() == DisplayKind::Offscreen && DisplayWidth() == W &&
                     DisplayHeight() == H;
  if (ready) return;
  SetDisplayKind(DisplayKind::Offscreen);
  SelectGraphicsDriver(GraphicsDriver::OpenGL2D, kDisplayBackBuffer);
  ASSERT_TRUE(OpenDisplay(W, H, 32, 60, 0)) << "the off-screen display must open (SDL_VIDEODRIVER=offscreen)";
}

void ResetTestDrawing() {
  ResetDrawingState();
  glBindTexture(GL_TEXTURE_2D, 0); // the fresh record says no texture is bound
  // Sends colour, blend mode kBlendAlphaTest, clear colour and texture enable, making the records true.
  ResumeDrawing();
  Cls();
}

void FreshFrame() {
  EnsureTestDisplay();
  SetClsColor(0, 0, 0);
  Cls();
  SetBlend(kBlendAlpha);
  SetColor(255, 255, 255);
  SetAlpha(1.0f);
  SetDrawRotation(0.0f);
  SetDrawScale(1.0f, 1.0f);
}

int32_t GlInteger(uint32_t name) {
  GLint value = -1;
  glGetIntegerv(name, &value);
  return value;
}

std::vector<uint8_t> ReadBackBufferRgb() {
  std::vector<uint8_t> frame(static_cast<size_t>(DisplayWidth()) * DisplayHeight() * 3);
  ReadBackBuffer(frame.data());
  return frame;
}

Rgb PixelAt(const std::vector<uint8_t>& frame, int32_t x, int32_t y) {
  if (x < 0 || y < 0 || x >= DisplayWidth() || y >= DisplayHeight()) {
    ADD_FAILURE() << "pixel (" << x << ", " << y << ") is outside the display";
    return Rgb{};
  }
  const size_t at = (static_cast<size_t>(y) * DisplayWidth() + x) * 3;
  if (at + 2 >= frame.size()) {
    ADD_FAILURE() << "frame of " << frame.size() << " bytes has no pixel (" << x << ", " << y << ")";
    return Rgb{};
  }
  return Rgb{frame[at], frame[at + 1], frame[at + 2]};
}

Rgb ReadPixel(int32_t x, int32_t y) { return PixelAt(ReadBackBufferRgb(), x, y); }

std::ostream& operator<<(std::ostream& out, const Rgb& color) {
  return out << "(" << int{color.r} << ", " << int{color.g} << ", " << int{color.b} << ")";
}

Texels ReadTexels(uint32_t texture, int32_t level) {
  GLint bound = 0, packAlignment = 4;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  glGetIntegerv(GL_PACK_ALIGNMENT, &packAlignment);
  glBindTexture(GL_TEXTURE_2D, texture);
  Texels t;
  glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_WIDTH, &t.width);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_HEIGHT, &t.height);
  constexpr uint8_t kUnwritten = 0xcd;
  t.rgba.assign(static_cast<size_t>(t.width) * static_cast<size_t>(t.height) * 4, kUnwritten);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glGetTexImage(GL_TEXTURE_2D, level, GL_RGBA, GL_UNSIGNED_BYTE, t.rgba.data());
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));
  glPixelStorei(GL_PACK_ALIGNMENT, packAlignment);
  return t;
}

/*
 * Set-up for the glow tests. SetUp readies the shared display and its capture textures before each
 * test, and TearDown resets the drawing state after it. FillFrame and DrawPattern draw known
 * frames through the 2D layer.
 */
#include "tests/support/glow_fixture.h"

#include <GL/gl.h>

#include "glow/capture.h"
#include "platform/gfx/draw2d.h"
#include "scenes/stage.h"
#include "tests/support/gl_display.h"

void GlowTest::SetUp() {
  EnsureTestDisplay();
  // Textures live in the display's context: create them once, again only if
  // the display was reopened.
  if (!glIsTexture(CurrentCaptureTextures().FrameTexture)) {
    ASSERT_TRUE(InitCaptureTextures(W, H));
  }
  ResetTestDrawing();
  SetBlend(kBlendAlpha);
}

void GlowTest::TearDown() { ResetTestDrawing(); }

void FillFrame(int32_t red, int32_t green, int32_t blue) {
  SetAlpha(1.0f);
  SetColor(red, green, blue);
  DrawRect(0.0f, 0.0f, static_cast<float>(W), static_cast<float>(H));
}

void DrawPattern() {
  SetBlend(kBlendAlpha);
  FillFrame(0, 0, 0);
  for (int32_t x = 0; x < W; ++x) {
    // Red steps by 7 per column and blue by one every third column, so column 40 is red 24 and
    // blue 13; each row then adds its own green.
    SetColor((x * 7) % 256, 0, (x / 3) % 256);
    DrawRect(static_cast<float>(x), 0.0f, 1.0f, static_cast<float>(H));
  }
  SetBlend(kBlendAdditive); // adds the rows on top
  for (int32_t y = 0; y < H; ++y) {
    SetColor(0, (y * 13) % 256, 0);
    DrawRect(0.0f, static_cast<float>(y), static_cast<float>(W), 1.0f);
  }
  SetBlend(kBlendAlpha);
  SetColor(255, 255, 255);
}

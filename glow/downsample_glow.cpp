// downsample_glow: a coarse bloom. The frame is squeezed into an N x N square
// at the lower-left corner, copied into GlowTexture, the frame is put back (or
// not), and the square is stretched over the whole display, tinted and added.
//
// NOTE: the shrink pass sets no colour: the texels are multiplied by the colour
// the 2D layer last sent, which tints the whole glow.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "glow/capture.h"
#include "glow/effects.h"
#include "platform/gfx/draw2d.h"
#include "platform/gfx/renderer.h"
#include "platform/numbers.h"

namespace {

// N must be a whole number of pixels that fits the display's smaller side.
// The timeline's size always fits the demo's display, so a refusal is a
// programming slip and is reported on every call.
bool GlowSizeFits(float glowSize, const CaptureTextures& capture) {
  const float smallerSide = std::min(capture.CaptureWidth, capture.CaptureHeight);
  if (glowSize >= 1.0f && glowSize <= smallerSide && std::trunc(glowSize) == glowSize) {
    return true;
  }
  std::fprintf(stderr,
               "korvessa: DownsampleGlow: glowSize %g is not a whole number of pixels from 1 to %g; "
               "skipped\n",
               static_cast<double>(glowSize), static_cast<double>(smallerSide));
  return false;
}

} // namespace

void DownsampleGlow(float glowSize, bool nearestFilter, bool overFrame, float red, float green, float blue) {
  if (!CaptureTexturesReady("DownsampleGlow")) return;
  const CaptureTextures& capture = CurrentCaptureTextures();
  if (!GlowSizeFits(glowSize, capture)) return;

  const float n = glowSize; // pixels
  const int32_t squareSide = Truncate(n);

  const Renderer& renderer = *ActiveRenderer();
  BeginEffectState(false);
  CaptureFrame();
  renderer.ClearColorBuffer();
  PushIdentityModelview();

  // Shrink pass: the whole frame into the N x N square, replacing what is there.
  const float squareRight = -1.0f + 2.0f * n / capture.CaptureWidth;
  const float squareTop = -1.0f + 2.0f * n / capture.CaptureHeight;
  FullFrameQuad(-1.0f, -1.0f, squareRight, squareTop, 0.0f);

  renderer.CopyBackBuffer(capture.GlowTexture, squareSide, squareSide);
  renderer.EffectMagFilter(nearestFilter);
  renderer.EffectColor(1.0f, 1.0f, 1.0f);
  renderer.EffectBlendAdditive();

  if (overFrame) {
    // Blending still off: the captured frame overwrites the clear and the square.
    renderer.EffectBindTexture(capture.FrameTexture);
    FullFrameQuad(-1.0f, -1.0f, 1.0f, 1.0f, 0.0f);
    renderer.EffectEnableBlend(true);
  } else {
    renderer.EffectEnableBlend(false);
  }

  // Stretch pass: the square over the whole viewport, times the tint.
  renderer.EffectColor(red, green, blue);
  renderer.EffectBindTexture(capture.GlowTexture);
  TexturedQuad(n / capture.CaptureTexWidth, n / capture.CaptureTexHeight, -1.0f, -1.0f, 1.0f,
               1.0f, 0.0f);
  EndEffectState();
}

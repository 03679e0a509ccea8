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
#include "platform/draw2d.h"
#include "platform/numbers.h"
#include "platform/renderer.h"

namespace {

bool gBadSizeReported = false;

// N must be a whole number of pixels that fits the display's smaller side.
bool GlowSizeFits(float glowSize) {
  const float smallerSide = std::min(gCapture.CaptureWidth, gCapture.CaptureHeight);
  if (glowSize >= 1.0f && glowSize <= smallerSide && std::trunc(glowSize) == glowSize) {
    return true;
  }
  if (!gBadSizeReported) {
    std::fprintf(stderr,
                 "korvessa: DownsampleGlow: glowSize %g is not a whole number of pixels from 1 to %g; "
                 "skipped\n",
                 static_cast<double>(glowSize), static_cast<double>(smallerSide));
    gBadSizeReported = true;
  }
  return false;
}

} // namespace

void DownsampleGlow(float glowSize, int32_t nearestFilter, int32_t restoreFrame, float red,
                    float green, float blue) {
  if (DrawingSuspended() || !CaptureTexturesReady("DownsampleGlow")) return;
  if (!GlowSizeFits(glowSize)) return;

  const float n = glowSize; // pixels
  const int32_t squareSide = Truncate(n);

  const Renderer& renderer = *ActiveRenderer();
  BeginEffectState(false);
  CaptureFrame();
  renderer.ClearColorBuffer();
  PushIdentityModelview();

  // Shrink pass: the whole frame into the N x N square, replacing what is there.
  const float squareRight = -1.0f + 2.0f * n / gCapture.CaptureWidth;
  const float squareTop = -1.0f + 2.0f * n / gCapture.CaptureHeight;
  FullFrameQuad(-1.0f, -1.0f, squareRight, squareTop, 0.0f);

  renderer.CopyBackBuffer(gCapture.GlowTexture, squareSide, squareSide);
  renderer.EffectMagFilter(nearestFilter == 1);
  renderer.EffectColor(1.0f, 1.0f, 1.0f);
  renderer.EffectBlendAdditive();

  if (restoreFrame == 1) {
    // Blending still off: the captured frame overwrites the clear and the square.
    renderer.EffectBindTexture(gCapture.FrameTexture);
    FullFrameQuad(-1.0f, -1.0f, 1.0f, 1.0f, 0.0f);
    renderer.EffectEnableBlend(true);
  } else {
    renderer.EffectEnableBlend(false);
  }

  // Stretch pass: the square over the whole viewport, times the tint.
  renderer.EffectColor(red, green, blue);
  renderer.EffectBindTexture(gCapture.GlowTexture);
  TexturedQuad(n / gCapture.CaptureTexWidth, n / gCapture.CaptureTexHeight, -1.0f, -1.0f, 1.0f,
               1.0f, 0.0f);
  EndEffectState();
}

// capture: texture set-up, the frame copy, the full-frame quad and the bracket.
#include "glow/capture.h"

#include <cstdio>

#include "platform/gfx/display.h"
#include "platform/gfx/renderer.h"
#include "platform/numbers.h"

namespace {

// The doubling loop in CaptureTextureSide walks 256, 512, 1024, 2048, so on a 1440 x 900 display
// the textures are 2048 wide and 1024 high.
constexpr int32_t kMinTextureSide = 256;  // texels
constexpr int32_t kMaxTextureSide = 2048; // texels; every GL 1.1 driver takes it
struct CaptureModule {
  CaptureTextures textures;
  // Effects run every frame: a call before set-up is reported once, not every frame.
  bool notReadyReported = false;
};

// The one shared state: every effect reads these textures through CurrentCaptureTextures, and
// InitCaptureTextures is the only writer.
CaptureModule gCaptureModule;

} // namespace

const CaptureTextures& CurrentCaptureTextures() { return gCaptureModule.textures; }

// Example: 900 fails at 256 and 512 and returns 1024. 3000 passes 2048 without a match, the loop
// ends and the result is -1. A side of 0 or below returns 256.
int32_t CaptureTextureSide(int32_t displaySide) {
  for (int32_t side = kMinTextureSide; side <= kMaxTextureSide; side *= 2) {
    if (side >= displaySide) return side;
  }
  return -1;
}

bool InitCaptureTextures(int32_t width, int32_t height) {
  const int32_t texWidth = CaptureTextureSide(width);
  const int32_t texHeight = CaptureTextureSide(height);
  if (width < 1 || height < 1) {
    std::fprintf(stderr, "korvessa: capture textures: display size %dx%d has a side below 1 pixel\n",
                 width, height);
    return false;
  }
  if (texWidth < 0 || texHeight < 0) {
    std::fprintf(stderr, "korvessa: capture textures: display size %dx%d has a side above %d pixels\n",
                 width, height, kMaxTextureSide);
    return false;
  }
  if (!DisplayIsOpen()) {
    std::fprintf(stderr, "korvessa: no display is open to create the capture textures in\n");
    return false;
  }

  // Written only after all three checks pass, so a refused call leaves the previous sizes and
  // textures in place.
  CaptureTextures& t = gCaptureModule.textures;
  t.CaptureWidth = static_cast<float>(width);
  t.CaptureHeight = static_cast<float>(height);
  t.CaptureTexWidth = texWidth;
  t.CaptureTexHeight = texHeight;

  // Both start black (see capture.h); the renderer keeps the caller's binding.
  const Renderer* renderer = ActiveRenderer();
  t.FrameTexture = renderer->MakeCaptureTexture(texWidth, texHeight);
  t.GlowTexture = renderer->MakeCaptureTexture(texWidth, texHeight);
  return true;
}

// The fraction of the texture width the frame fills, e.g. 1440 / 2048 = 0.703125. Quads use it so
// the black margin beyond the display is never sampled.
float CaptureSMax() {
  const CaptureTextures& t = gCaptureModule.textures;
  return t.CaptureWidth / t.CaptureTexWidth;
}

float CaptureTMax() {
  const CaptureTextures& t = gCaptureModule.textures;
  return t.CaptureHeight / t.CaptureTexHeight;
}

// A missing renderer gives false without a message. Because notReadyReported is never cleared,
// only the first effect that calls too early is named.
bool CaptureTexturesReady(const char* caller) {
  if (ActiveRenderer() == nullptr) return false; // no display open: nothing to draw on
  const CaptureTextures& t = gCaptureModule.textures;
  if (t.FrameTexture != 0 && t.GlowTexture != 0) return true;
  if (!gCaptureModule.notReadyReported) {
    std::fprintf(stderr, "korvessa: %s called before InitCaptureTextures; skipped\n", caller);
    gCaptureModule.notReadyReported = true;
  }
  return false;
}

void CaptureFrame() {
  const CaptureTextures& t = gCaptureModule.textures;
  // The float sizes came from int32 values no larger than 2048, so Truncate gives back the exact
  // pixel counts.
  ActiveRenderer()->CopyBackBuffer(t.FrameTexture, Truncate(t.CaptureWidth), Truncate(t.CaptureHeight));
}

void TexturedQuad(float sMax, float tMax, float left, float bottom, float right, float top,
                  float z) {
  ActiveRenderer()->EffectQuad(sMax, tMax, left, bottom, right, top, z);
}

void FullFrameQuad(float left, float bottom, float right, float top, float z) {
  TexturedQuad(CaptureSMax(), CaptureTMax(), left, bottom, right, top, z);
}

void BeginEffectState(bool blend) { ActiveRenderer()->BeginEffect(blend); }

void PushIdentityModelview() { ActiveRenderer()->PushIdentityModelview(); }

void EndEffectState() { ActiveRenderer()->EndEffect(); }

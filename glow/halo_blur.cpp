// halo_blur: the frame replaced by the mean of eight copies of itself, each
// shifted by HaloOffset towards one of the eight neighbours (2.16 pixels across,
// 1.35 up or down on 1440 x 900); the undisplaced frame is not part of the sum.
#include "glow/capture.h"
#include "glow/effects.h"
#include "platform/gfx/draw2d.h"
#include "platform/gfx/renderer.h"

namespace {

constexpr int32_t kHaloCopies = 8;
constexpr float kHaloIntensity = 0.125f; // per copy: eight of them sum to one

} // namespace

void HaloBlur() {
  if (!CaptureTexturesReady("HaloBlur")) return;

  const float o = HaloOffset;
  // Drawing order of the displacements, normalised device units, y upwards.
  const float shiftX[kHaloCopies] = {0.0f, 0.0f, -o, o, o, o, -o, -o};
  const float shiftY[kHaloCopies] = {o, -o, 0.0f, 0.0f, o, -o, o, -o};

  const Renderer& renderer = *ActiveRenderer();
  BeginEffectState(true);
  CaptureFrame();
  PushIdentityModelview();
  renderer.ClearColorBuffer(); // to the clear colour; the copies are added onto it
  renderer.EffectBlendAdditive();
  renderer.EffectColor(kHaloIntensity, kHaloIntensity, kHaloIntensity);
  for (int32_t copy = 0; copy < kHaloCopies; ++copy) {
    renderer.PushModelview();
    renderer.Translate(shiftX[copy], shiftY[copy], 0.0f);
    FullFrameQuad(-1.0f, -1.0f, 1.0f, 1.0f, 0.0f);
    renderer.PopModelview();
  }
  EndEffectState();
}

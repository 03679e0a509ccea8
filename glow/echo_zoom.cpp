// echo_zoom: fifteen receding, turning copies of the frame added on top of it.
//
// Copy i lies at eye z = -1 + i * depthStep and is turned by i * angleStep
// degrees, so perspective scales it about the centre by 1 / (1 - i * depthStep);
// copies reaching the near plane are clipped away.
#include "glow/capture.h"
#include "glow/effects.h"
#include "platform/gfx/draw2d.h"
#include "platform/gfx/renderer.h"

namespace {

constexpr int32_t kEchoCopies = 15;

// At distance 1 the frustum spans x -1..1 and y -0.75..0.75: the quad below
// covers the viewport exactly before any step.
constexpr double kFrustumLeft = -0.01;
constexpr double kFrustumRight = 0.01;
constexpr double kFrustumBottom = -0.0075;
constexpr double kFrustumTop = 0.0075;
constexpr double kFrustumNear = 0.01;
constexpr double kFrustumFar = 1135.0;

constexpr float kQuadHalfWidth = 1.0f;   // eye units
constexpr float kQuadHalfHeight = 0.75f; // eye units
constexpr float kQuadZ = -1.0f;          // eye units

} // namespace

void EchoZoom(float red, float green, float blue, float depthStep, float angleStep) {
  if (!CaptureTexturesReady("EchoZoom")) return;

  const Renderer& renderer = *ActiveRenderer();
  BeginEffectState(true);
  renderer.EffectFrustum(kFrustumLeft, kFrustumRight, kFrustumBottom, kFrustumTop, kFrustumNear, kFrustumFar);
  CaptureFrame();
  PushIdentityModelview();
  renderer.EffectBlendAdditive(); // each copy adds colour * texel

  const float sMax = CaptureSMax();
  const float tMax = CaptureTMax();
  // The steps accumulate on the modelview: no reload between copies.
  for (int32_t copy = 1; copy <= kEchoCopies; ++copy) {
    renderer.Translate(0.0f, 0.0f, depthStep);
    renderer.RotateZ(angleStep);
    renderer.EffectColor(red, green, blue);
    TexturedQuad(sMax, tMax, -kQuadHalfWidth, -kQuadHalfHeight, kQuadHalfWidth, kQuadHalfHeight,
                 kQuadZ);
  }
  EndEffectState();
}

// Cost of one call of each glow effect at 1440 x 900 on the off-screen display
// (Mesa's software renderer here; a GPU is far faster). glFinish inside the
// timed loop, so the time includes the drawing, not only its queuing; wall time,
// since the renderer draws on threads of its own.
#include <benchmark/benchmark.h>
#include <GL/gl.h>

#include <cstdio>
#include <cstdlib>

#include "glow/capture.h"
#include "glow/effects.h"
#include "platform/gfx/display.h"
#include "platform/gfx/draw2d.h"
#include "scenes/stage.h"

namespace {

constexpr int32_t kDisplayBitsPerPixel = 32;
constexpr int32_t kDisplayHertz = 60;

// Opens the display once and draws a frame with some content to glow.
bool EnsureGlowDisplay() {
  static bool ready = false;
  static bool tried = false;
  if (tried) return ready;
  tried = true;
  setenv("SDL_VIDEODRIVER", "offscreen", 0); // keep the caller's choice
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  SetDisplayKind(DisplayKind::Offscreen);
  SelectGraphicsDriver(GraphicsDriver::OpenGL2D, kDisplayBackBuffer);
  if (!OpenDisplay(W, H, kDisplayBitsPerPixel, kDisplayHertz, kNoExtraDisplayFlags)) return false;
  if (!InitCaptureTextures(W, H)) return false;
  SetBlend(kBlendAlpha);
  SetAlpha(1.0f);
  for (int32_t i = 0; i < 40; ++i) {
    SetColor((i * 37) % 256, (i * 91) % 256, (i * 53) % 256);
    DrawOval(static_cast<float>(i * 35), static_cast<float>((i * 97) % 800), 60.0f, 60.0f);
  }
  SetColor(255, 255, 255);
  glFinish();
  ready = true;
  return true;
}

// The frame content is left as the effects make it: each call costs the same
// whatever the pixels hold.
template <typename Effect>
void RunEffect(benchmark::State& state, Effect effect) {
  if (!EnsureGlowDisplay()) {
    state.SkipWithError("the off-screen display did not open");
    return;
  }
  for (auto _ : state) {
    effect();
    glFinish();
  }
}

void BM_EchoZoom(benchmark::State& state) {
  RunEffect(state, [] { EchoZoom(0.5f, 0.4f, 0.4f, 0.2f, 0.3f); });
}

void BM_EchoZoomAllCopiesVisible(benchmark::State& state) {
  RunEffect(state, [] { EchoZoom(0.8f, 0.8f, 0.6f, 0.001f, 1.0f); });
}

void BM_HaloBlur(benchmark::State& state) {
  RunEffect(state, [] { HaloBlur(); });
}

void BM_DownsampleGlow(benchmark::State& state) {
  RunEffect(state, [] { DownsampleGlow(40.0f, true, true, 0.8f, 0.8f, 0.8f); });
}

} // namespace

BENCHMARK(BM_EchoZoom)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EchoZoomAllCopiesVisible)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_HaloBlur)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DownsampleGlow)->Unit(benchmark::kMillisecond)->UseRealTime();

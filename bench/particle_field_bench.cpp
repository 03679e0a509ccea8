// One Step of each particle field, drawing included, on the off-screen display.
// glFinish inside the timed loop makes the GL work count, not just the calls.
#include <benchmark/benchmark.h>

#include <GL/gl.h>

#include <cstdlib>

#include "platform/gfx/display.h"
#include "platform/gfx/draw2d.h"
#include "scenes/particle_field.h"
#include "scenes/stage.h"

namespace {

constexpr int32_t kColourDepth = 32; // bits per pixel
constexpr int32_t kRefreshRate = 60; // Hz

// Opens the display once for the whole program; false if it cannot open.
bool EnsureDisplay() {
  static const bool opened = [] {
    setenv("SDL_VIDEODRIVER", "offscreen", 0); // keep a driver the caller chose
    SetDisplayKind(DisplayKind::Offscreen);
    SelectGraphicsDriver(GraphicsDriver::OpenGL2D, kDisplayBackBuffer);
    return OpenDisplay(W, H, kColourDepth, kRefreshRate, kNoExtraDisplayFlags);
  }();
  return opened;
}

// Scene settings each field is stepped under: scale 1 for fields 1 and 2,
// 1.5 for field 3, 1.3 for field 4; alpha blending throughout.
void StepField(benchmark::State& state, int32_t number, int32_t count, float scale) {
  if (!EnsureDisplay()) {
    state.SkipWithError("particle_field_bench: the off-screen display did not open");
    return;
  }
  ParticleField field = CreateParticleField(number, count);
  Seed(&field);
  SetBlend(kBlendAlpha);
  SetDrawRotation(0.0f);
  SetDrawScale(scale, scale);
  for (auto _ : state) {
    Step(&field);
    glFinish();
    state.PauseTiming();
    Cls(); // keep the back buffer from filling up between iterations
    glFinish();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * count);
}

void BM_StepField1(benchmark::State& state) { StepField(state, 1, 400, 1.0f); }
void BM_StepField2(benchmark::State& state) { StepField(state, 2, 400, 1.0f); }
void BM_StepField3(benchmark::State& state) { StepField(state, 3, 700, 1.5f); }
void BM_StepField4(benchmark::State& state) { StepField(state, 4, 500, 1.3f); }

BENCHMARK(BM_StepField1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StepField2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StepField3)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StepField4)->Unit(benchmark::kMicrosecond);

} // namespace

// One frame of each scene at 1440 x 900 on the off-screen display, beside the
// floor it cannot beat: the same frame's OpenGL work alone.
//
// For every scene, three measurements in one run, so the machine's noise
// touches all three alike:
//   Frame/N      the demo's frame as the timeline runs it (content, glow
//                effects, Flip, Cls), glFinish after each, so the drawing counts;
//   GlFloor/N    the same frame's OpenGL work replayed: the 2D primitives
//                recorded from one real frame (vertices, texture coordinates,
//                colour, blend mode, texture) and the scene's glow effects with
//                the same arguments, then Flip and Cls. No timeline, particle,
//                figure or 2D-layer arithmetic runs. Checked pixel for pixel
//                against the recorded frame before it is timed;
//   Suspended/N  the frame with 2D drawing suspended: timeline, particles,
//                figures and the 2D layer's state calls, no OpenGL at all.
// The demo's own CPU work per frame is Frame minus GlFloor in main-thread CPU
// time (llvmpipe rasterises on threads of its own; both runs make the same GL
// calls on the main thread), and at least Suspended.
//
// Each scene is measured at one clock reading (a frame number of the 60 Hz
// virtual clock of the render mode); the steps before it run with drawing
// suspended, as the render mode skips frames, so particles, counters and
// drawing state are those of the real run at that point.
//
// Run from anywhere: the demo's files are read from $KORVESSA_ASSETS, else
// from the assets folder beside this program (the build makes it).
// KORVESSA_RENDERER=gles2 draws with the OpenGL ES 2.0 renderer; then only
// Frame/N and Suspended/N run (GlFloor records OpenGL 1.x calls).
#include <benchmark/benchmark.h>
#include <GL/gl.h>
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "demo/render_mode.h"
#include "demo/startup.h"
#include "demo/timeline.h"
#include "platform/gfx/display.h"
#include "platform/gfx/draw2d.h"
#include "scenes/stage.h"

// ---------------------------------------------------------------- recording
//
// The program defines these six OpenGL entry points itself, so the calls of
// the demo's own code reach them first; each forwards to the real driver
// (the next definition in the link order). While a frame is being recorded,
// they also keep what the 2D layer draws. glPushAttrib/glPopAttrib bracket
// every glow effect, which tells the layer's primitives from the effects' own
// quads.
namespace {

struct Primitive {
  GLenum mode = 0;
  uint8_t color[4] = {};
  int32_t blendMode = 0;
  bool textured = false;
  GLuint texture = 0;
  uint32_t first = 0; // index of the first vertex in FrameRecording::xy / 2
  uint32_t count = 0;
};

// One item of the frame in order: a 2D primitive, or the next glow effect.
struct Item {
  bool effect = false;
  uint32_t index = 0; // primitive index, or effect number in the scene's list
};

struct FrameRecording {
  std::vector<Primitive> primitives;
  std::vector<float> xy; // vertex positions, pixels
  std::vector<float> st; // texture coordinates, one pair per vertex (0 when untextured)
  std::vector<Item> items;
  uint32_t effects = 0;
  float elapsed = 0.0f; // ms, for the effects whose arguments follow the clock
  bool identical = false; // the replay drew the recorded frame exactly
};

struct Recorder {
  FrameRecording* recording = nullptr; // non-null while a frame is recorded
  int32_t effectDepth = 0;            // glPushAttrib nesting
  bool inPrimitive = false;
  float pendingS = 0.0f, pendingT = 0.0f;
};

Recorder gRecorder;

template <typename F>
F RealGl(const char* name) {
  void* symbol = dlsym(RTLD_NEXT, name);
  if (symbol == nullptr) {
    std::fprintf(stderr, "frame_bench: no OpenGL entry point %s\n", name);
    std::abort();
  }
  return reinterpret_cast<F>(symbol);
}

} // namespace

extern "C" {

void glBegin(GLenum mode) {
  static const auto real = RealGl<void (*)(GLenum)>("glBegin");
  if (gRecorder.recording != nullptr && gRecorder.effectDepth == 0) {
    FrameRecording* r = gRecorder.recording;
    const GlRecords& records = CurrentGlRecords();
    Primitive p;
    p.mode = mode;
    std::memcpy(p.color, records.color, sizeof p.color);
    p.blendMode = records.blend_mode;
    p.textured = records.texture_enabled;
    p.texture = records.bound_texture;
    p.first = static_cast<uint32_t>(r->xy.size() / 2);
    r->items.push_back(Item{false, static_cast<uint32_t>(r->primitives.size())});
    r->primitives.push_back(p);
    gRecorder.inPrimitive = true;
    gRecorder.pendingS = gRecorder.pendingT = 0.0f;
  }
  real(mode);
}

void glEnd() {
  static const auto real = RealGl<void (*)()>("glEnd");
  gRecorder.inPrimitive = false;
  real();
}

void glVertex2f(GLfloat x, GLfloat y) {
  static const auto real = RealGl<void (*)(GLfloat, GLfloat)>("glVertex2f");
  if (gRecorder.recording != nullptr && gRecorder.inPrimitive) {
    FrameRecording* r = gRecorder.recording;
    r->xy.push_back(x);
    r->xy.push_back(y);
    r->st.push_back(gRecorder.pendingS);
    r->st.push_back(gRecorder.pendingT);
    ++r->primitives.back().count;
  }
  real(x, y);
}

void glTexCoord2f(GLfloat s, GLfloat t) {
  static const auto real = RealGl<void (*)(GLfloat, GLfloat)>("glTexCoord2f");
  if (gRecorder.inPrimitive) {
    gRecorder.pendingS = s;
    gRecorder.pendingT = t;
  }
  real(s, t);
}

void glPushAttrib(GLbitfield mask) {
  static const auto real = RealGl<void (*)(GLbitfield)>("glPushAttrib");
  if (gRecorder.recording != nullptr) {
    if (gRecorder.effectDepth == 0) {
      FrameRecording* r = gRecorder.recording;
      r->items.push_back(Item{true, r->effects});
      ++r->effects;
    }
    ++gRecorder.effectDepth;
  }
  real(mask);
}

void glPopAttrib() {
  static const auto real = RealGl<void (*)()>("glPopAttrib");
  if (gRecorder.recording != nullptr && gRecorder.effectDepth > 0) --gRecorder.effectDepth;
  real();
}

} // extern "C"

namespace {

// Frame numbers (60 Hz virtual clock) at which each scene is measured: well
// inside the scene, after scene 1's and scene 2's pictures have appeared.
constexpr int64_t kSceneFrames[kSceneCount] = {900, 1900, 3000, 3600, 4300, 5300, 6400, 7500};
constexpr int64_t kWarmFrames = 8; // drawn before the measured frame: textures and pipelines exist

// The two blend modes the demo draws with, as the 2D layer applies them.
void ApplyBlend(int32_t mode) {
  glEnable(GL_BLEND);
  glDisable(GL_ALPHA_TEST);
  glBlendFunc(GL_SRC_ALPHA, mode == kBlendAdditive ? GL_ONE : GL_ONE_MINUS_SRC_ALPHA);
}

// The frame's glow calls in drawing order: the scene's glow list, then the
// picture's (the measured frames are past scene 1's picture mark).
const GlowCall& FrameGlowCall(const Scene& row, uint32_t index) {
  const uint32_t first = static_cast<uint32_t>(GlowCount(row.glow));
  return index < first ? row.glow[index] : row.pictureGlow[index - first];
}

// Sends the recorded frame's OpenGL work: what the 2D layer sent for each
// primitive, the state changes only when they change, and the effects.
void Replay(const FrameRecording& r, int32_t scene) {
  int32_t blend = -1;
  bool textured = false;
  GLuint texture = 0;
  glDisable(GL_TEXTURE_2D);
  for (const Item& item : r.items) {
    if (item.effect) {
      ApplyGlow(FrameGlowCall(kScenes[scene - 1], item.index), r.elapsed);
      continue;
    }
    const Primitive& p = r.primitives[item.index];
    if (p.blendMode != blend) {
      ApplyBlend(p.blendMode);
      blend = p.blendMode;
    }
    if (p.textured != textured) {
      if (p.textured) glEnable(GL_TEXTURE_2D);
      else glDisable(GL_TEXTURE_2D);
      textured = p.textured;
    }
    if (p.textured && p.texture != texture) {
      glBindTexture(GL_TEXTURE_2D, p.texture);
      texture = p.texture;
    }
    glColor4ubv(p.color);
    const float* xy = r.xy.data() + 2 * p.first;
    const float* st = r.st.data() + 2 * p.first;
    glBegin(p.mode);
    for (uint32_t v = 0; v < p.count; ++v) {
      if (p.textured) glTexCoord2f(st[2 * v], st[2 * v + 1]);
      glVertex2f(xy[2 * v], xy[2 * v + 1]);
    }
    glEnd();
  }
  // OpenGL back in line with the 2D layer's records, which the replay bypassed.
  const GlRecords& records = CurrentGlRecords();
  if (records.blend_mode == kBlendAlpha || records.blend_mode == kBlendAdditive) ApplyBlend(records.blend_mode);
  glColor4ubv(records.color);
  glBindTexture(GL_TEXTURE_2D, records.bound_texture);
  if (records.texture_enabled) glEnable(GL_TEXTURE_2D);
  else glDisable(GL_TEXTURE_2D);
}

// ---------------------------------------------------------------- the demo

struct Bench {
  bool started = false;
  bool failed = false;
  DemoRun run;
  int32_t prepared = 0;    // scene whose frame is recorded and current
  FrameRecording recordings[kSceneCount];
  std::vector<uint8_t> demoPixels, replayPixels;
};

Bench gBench;

int32_t ZeroClock() { return 0; }

// The demo's files: $KORVESSA_ASSETS, else "assets" beside this program.
bool EnterAssetFolder() {
  std::filesystem::path folder;
  if (const char* given = std::getenv("KORVESSA_ASSETS")) {
    folder = given;
  } else {
    std::error_code error;
    folder = std::filesystem::read_symlink("/proc/self/exe", error).parent_path() / "assets";
  }
  if (chdir(folder.c_str()) != 0) {
    std::fprintf(stderr, "frame_bench: cannot enter the asset folder %s\n", folder.c_str());
    return false;
  }
  return true;
}

bool EnsureStarted() {
  if (gBench.started) return !gBench.failed;
  gBench.started = true;
  setenv("SDL_VIDEODRIVER", "offscreen", 0);
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  if (const char* renderer = std::getenv("KORVESSA_RENDERER")) {
    RendererKind kind = RendererKind::Gl1;
    if (!RendererKindFromName(renderer, &kind)) {
      std::fprintf(stderr, "frame_bench: KORVESSA_RENDERER must be gl1 or gles2, not '%s'\n", renderer);
      gBench.failed = true;
      return false;
    }
    SelectRenderer(kind);
  }
  StartOptions options;
  options.displayKind = DisplayKind::Offscreen;
  options.soundOutput = SoundOutput::Manual;
  gBench.failed = !EnterAssetFolder() || StartDemo(&gBench.run, options) != StartResult::Started;
  // Start mark 0: the clock reads elapsed ms directly, as in the render mode.
  if (!gBench.failed) StartMusic(&gBench.run, ZeroClock, 0);
  gBench.demoPixels.resize(static_cast<size_t>(W) * H * 3);
  gBench.replayPixels.resize(gBench.demoPixels.size());
  return !gBench.failed;
}

// Steps the timeline up to the scene's frame (the last few drawn, so
// textures and pipelines exist), records that frame and checks the replay
// against it.
bool PrepareScene(int32_t scene) {
  if (!EnsureStarted()) return false;
  if (gBench.prepared == scene) return true;
  DemoRun& run = gBench.run;
  const int64_t target = kSceneFrames[scene - 1];
  if (run.frame > target) {
    std::fprintf(stderr, "frame_bench: scenes are measured in order; scene %d is already past\n", scene);
    return false;
  }
  FrameRecording& recording = gBench.recordings[scene - 1];
  recording = FrameRecording{};
  recording.elapsed = static_cast<float>(VirtualMillisForFrame(target));
  SkipToFrame(&run, target - kWarmFrames);
  FrameHost host;  // the 60 Hz virtual clock; the target frame recorded and read back
  host.context = &recording;
  host.starting = [](void* context, const DemoRun& at) {
    if (at.frame == kSceneFrames[at.scene - 1]) gRecorder.recording = static_cast<FrameRecording*>(context);
  };
  host.shown = [](void*, const DemoRun&) {
    if (gRecorder.recording == nullptr) return;
    gRecorder.recording = nullptr;
    ReadBackBuffer(gBench.demoPixels.data());
  };
  while (run.frame <= target && RunFrame(&run, host).outcome == FrameOutcome::Shown) {
  }
  gBench.prepared = scene;

  // The replay must draw the very frame the demo drew.
  const Scene& row = kScenes[scene - 1];
  const uint32_t effects = static_cast<uint32_t>(GlowCount(row.glow) + GlowCount(row.pictureGlow));
  if (recording.effects != effects) {
    std::fprintf(stderr, "frame_bench: scene %d recorded %u effects, expected %u\n", scene, recording.effects,
                 effects);
    return true;
  }
  Replay(recording, scene);
  Flip(kSyncToDisplay);
  ReadBackBuffer(gBench.replayPixels.data());
  Cls();
  recording.identical = gBench.replayPixels == gBench.demoPixels;
  if (!recording.identical) std::fprintf(stderr, "frame_bench: scene %d: the replay differs from the frame\n", scene);
  return true;
}

// The scene's frame again and again with the clock held at its reading; one
// benchmark iteration per presented frame. The frame number stays where it
// was, so the next scene is reached as before.
void RunHeldFrames(benchmark::State& state, int32_t scene, bool suspended) {
  DemoRun& run = gBench.run;
  const int64_t frame = run.frame;
  int32_t heldReading = VirtualMillisForFrame(kSceneFrames[scene - 1]);
  FrameHost host;
  host.context = &heldReading;
  host.readClock = [](void* reading, int64_t) { return *static_cast<int32_t*>(reading); };
  if (!suspended) host.shown = [](void*, const DemoRun&) { glFinish(); };
  if (suspended) SetDrawing(&run, Drawing::Off);
  for (auto _ : state) {
    if (RunFrame(&run, host).outcome != FrameOutcome::Shown) break;
  }
  if (suspended) SetDrawing(&run, Drawing::On);
  run.frame = frame;
  Cls();
  glFinish();
}

void BM_Frame(benchmark::State& state, int32_t scene) {
  if (!PrepareScene(scene)) {
    state.SkipWithError("the demo did not start (display or asset folder)");
    return;
  }
  RunHeldFrames(state, scene, false);
  state.counters["frame"] = static_cast<double>(kSceneFrames[scene - 1]);
}

void BM_GlFloor(benchmark::State& state, int32_t scene) {
  if (!PrepareScene(scene)) {
    state.SkipWithError("the demo did not start (display or asset folder)");
    return;
  }
  const FrameRecording& recording = gBench.recordings[scene - 1];
  if (!recording.identical) {
    state.SkipWithError("the replay does not draw the recorded frame");
    return;
  }
  for (auto _ : state) {
    Replay(recording, scene);
    Flip(kSyncToDisplay);
    glFinish();
    Cls();
  }
  glFinish();
  state.counters["primitives"] = static_cast<double>(recording.primitives.size());
  state.counters["vertices"] = static_cast<double>(recording.xy.size() / 2);
}

void BM_Suspended(benchmark::State& state, int32_t scene) {
  if (!PrepareScene(scene)) {
    state.SkipWithError("the demo did not start (display or asset folder)");
    return;
  }
  RunHeldFrames(state, scene, true);
}

} // namespace

int main(int argc, char** argv) {
  // Scene by scene, the three side by side; the steps between scenes run once.
  for (int32_t scene = 1; scene <= kSceneCount; ++scene) {
    const std::string n = std::to_string(scene);
    benchmark::RegisterBenchmark(("Frame/" + n).c_str(), BM_Frame, scene)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark(("GlFloor/" + n).c_str(), BM_GlFloor, scene)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark(("Suspended/" + n).c_str(), BM_Suspended, scene)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // Queued GL work done before the exit handlers close the display.
  if (DisplayIsOpen()) glFinish();
  return 0;
}

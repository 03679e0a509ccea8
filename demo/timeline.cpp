#include "demo/timeline.h"

#include <cmath>

#include "glow/effects.h"
#include "platform/audio/sound.h"
#include "platform/gfx/display.h"
#include "platform/gfx/draw2d.h"
#include "platform/numbers.h"
#include "scenes/figures.h"
#include "scenes/stage.h"

namespace {

constexpr float kPicture1From = 8.6f;   // s: scene 1 shows its picture and bloom after this
constexpr float kFadeStep = 0.01f;      // music level lost per frame of scene 8
constexpr float kGlowSize = 40.0f;      // pixels, side of the bloom's shrunken frame

// The glow calls of a list, in order, up to its first None; none with drawing off.
void ApplyGlows(const DemoRun& run, const GlowCall (&list)[kMaxGlowCalls], float elapsed) {
  if (run.drawing == Drawing::Off) return;
  for (const GlowCall& call : list) {
    if (call.effect == GlowEffect::None) return;
    ApplyGlow(call, elapsed);
  }
}

TImage* PictureOf(DemoRun* run, const Scene& row) { return run->resources.pictures[row.picture]; }
ParticleField* FieldOf(DemoRun* run, const Scene& row) { return &run->resources.fields[row.field]; }

// Entry steps.
void Scene3Entry(DemoRun*) {
  SetBlend(kBlendAlpha);
  SetClsColor(0, 0, 0);
}
void Scene5Entry(DemoRun*) { SetBlend(kBlendAdditive); }
void Scene6Entry(DemoRun* run) {
  SetBlend(kBlendAlpha);
  SetAlpha(0.1f);
  run->values.figureAngle = 0.0f;
}
void Scene7Entry(DemoRun*) {
  SetBlend(kBlendAlpha);
  SetAlpha(1.0f);
}
void Scene8Entry(DemoRun* run) { run->values.musicVolume = 1.0f; }

void Scene5BeforeFrame() { SetAlpha(0.1f); }

// Frame steps: each scene's content with its glow effects, in order.
void Scene1Steps(DemoRun* run, const Scene& row) {
  TimelineValues& v = run->values;
  OpeningFade(&v.fadeLevel, v.elapsed);
  SetDrawScale(1.0f, 1.0f);
  Step(FieldOf(run, row));
  ApplyGlows(*run, row.glow, v.elapsed);
  if (SceneTime(v.elapsed) > kPicture1From) {
    PictureStep1(PictureOf(run, row));
    ApplyGlows(*run, row.pictureGlow, v.elapsed);
  }
}

void Scene2Steps(DemoRun* run, const Scene& row) {
  TimelineValues& v = run->values;
  SetDrawScale(1.0f, 1.0f);
  Step(FieldOf(run, row));
  ApplyGlows(*run, row.glow, v.elapsed);
  PictureStep2(PictureOf(run, row), &v.swingCounter, SceneTime(v.elapsed));
}

void Scene3Steps(DemoRun* run, const Scene& row) {
  TimelineValues& v = run->values;
  Step(FieldOf(run, row));
  ApplyGlows(*run, row.glow, v.elapsed);
  PictureStep3(PictureOf(run, row), &v.swingCounter);
}

// The picture twice at one x, the glow between.
void Scene4Steps(DemoRun* run, const Scene& row) {
  TimelineValues& v = run->values;
  TImage* picture = PictureOf(run, row);
  const int32_t x = PictureStep4First(picture, &v.swingCounter);
  ApplyGlows(*run, row.glow, v.elapsed);
  PictureStep4Second(picture, x);
}

void Scene5Steps(DemoRun* run, const Scene& row) {
  TimelineValues& v = run->values;
  OvalRings(&v.figureAngle);
  ApplyGlows(*run, row.glow, v.elapsed);
  PictureStep5(PictureOf(run, row));
}

void Scene6Steps(DemoRun* run, const Scene& row) {
  TimelineValues& v = run->values;
  BarFan(&v.figureAngle, v.elapsed);
  ApplyGlows(*run, row.glow, v.elapsed);
}

void Scene7Steps(DemoRun* run, const Scene& row) {
  TimelineValues& v = run->values;
  Step(FieldOf(run, row));
  ApplyGlows(*run, row.glow, v.elapsed);
  PictureStep7(PictureOf(run, row));
}

void Scene8Steps(DemoRun* run, const Scene& row) { PictureStep8(PictureOf(run, row)); }

void Scene8AfterPresent(DemoRun* run) {
  TimelineValues& v = run->values;
  v.musicVolume = v.musicVolume - kFadeStep;
  SetVolume(run->resources.musicChannel, v.musicVolume);
}

} // namespace

namespace {

// The tint of most glow calls below: one level in all three channels.
constexpr Tint Grey(float level) { return Tint{.red = level, .green = level, .blue = level}; }

} // namespace

constinit const Scene kScenes[kSceneCount] = {
    {.endMark = 17.2f,
     .steps = Scene1Steps,
     .field = kField1,
     .picture = kPicture01,
     .glow = {{.effect = GlowEffect::EchoZoom,
               .tint = {.red = 0.5f, .green = 0.4f, .blue = 0.4f},
               .depthStep = 0.2f,
               .angleStep = 0.3f}},
     .pictureGlow = {{.effect = GlowEffect::DownsampleGlow, .tint = Grey(0.5f), .restoreFrame = true}}},
    {.endMark = 34.7f,
     .steps = Scene2Steps,
     .field = kField2,
     .picture = kPicture02,
     .glow = {{.effect = GlowEffect::HaloBlur},
              {.effect = GlowEffect::EchoZoom, .tint = {.red = 0.8f, .green = 0.8f, .blue = 0.6f},
               .depthStep = 0.001f, .angleStep = 1.0f},
              {.effect = GlowEffect::DownsampleGlow, .tint = Grey(0.8f), .nearestFilter = true,
               .restoreFrame = true}}},
    {.endMark = 58.8f,
     .entry = Scene3Entry,
     .steps = Scene3Steps,
     .field = kField3,
     .picture = kPicture04,
     .glow = {{.effect = GlowEffect::HaloBlur},
              {.effect = GlowEffect::EchoZoom, .tint = Grey(0.02f), .depthStep = 0.05f, .angleStep = 2.0f}}},
    {.endMark = 61.2f,
     .steps = Scene4Steps,
     .picture = kPicture06,
     .glow = {{.effect = GlowEffect::DownsampleGlow, .tint = Grey(0.5f), .restoreFrame = true}}},
    {.endMark = 79.2f,
     .entry = Scene5Entry,
     .beforeFrame = Scene5BeforeFrame,
     .steps = Scene5Steps,
     .picture = kPicture03,
     .glow = {{.effect = GlowEffect::EchoZoom, .tint = Grey(0.1f), .depthStep = 0.2f, .angleStep = 0.5f},
              {.effect = GlowEffect::DownsampleGlow, .tint = Grey(0.5f), .nearestFilter = true,
               .restoreFrame = true}}},
    {.endMark = 95.2f,
     .entry = Scene6Entry,
     .steps = Scene6Steps,
     .glow = {{.effect = GlowEffect::ClockEchoZoom, .tint = Grey(0.2f)}}},
    {.endMark = 114.2f,
     .entry = Scene7Entry,
     .steps = Scene7Steps,
     .field = kField4,
     .picture = kPicture05,
     .glow = {{.effect = GlowEffect::HaloBlur},
              {.effect = GlowEffect::EchoZoom, .tint = Grey(0.05f), .depthStep = 0.01f, .angleStep = 1.0f}}},
    {.endMark = 129.0f,
     .entry = Scene8Entry,
     .steps = Scene8Steps,
     .afterPresent = Scene8AfterPresent,
     .picture = kPicture07},
};

float SceneTime(float elapsed) { return elapsed / 1000.0f; }

int32_t VirtualMillisForFrame(int64_t frame) { return static_cast<int32_t>(frame * 1000 / kFramesPerSecond); }

float ElapsedAt(const DemoRun& run, int32_t clockMillis) {
  // NOTE: the clock difference is formed in double, then stored as float.
  return static_cast<float>(static_cast<double>(clockMillis) - static_cast<double>(run.resources.startMark));
}

int32_t GlowCount(const GlowCall (&list)[kMaxGlowCalls]) {
  int32_t count = 0;
  while (count < kMaxGlowCalls && list[count].effect != GlowEffect::None) ++count;
  return count;
}

void ApplyGlow(const GlowCall& call, float elapsed) {
  const Tint& tint = call.tint;
  switch (call.effect) {
    case GlowEffect::None:
      break;
    case GlowEffect::EchoZoom:
      EchoZoom(tint.red, tint.green, tint.blue, call.depthStep, call.angleStep);
      break;
    case GlowEffect::ClockEchoZoom: {
      // elapsed / 60 taken as degrees, in double.
      const double sixtieths = static_cast<double>(elapsed) / 60.0;
      const float depthStep = static_cast<float>(SinDeg(sixtieths) / 50.0 - 0.1);
      const float angleStep = -elapsed / 60.0f;
      EchoZoom(tint.red, tint.green, tint.blue, depthStep, angleStep);
      break;
    }
    case GlowEffect::HaloBlur:
      HaloBlur();
      break;
    case GlowEffect::DownsampleGlow:
      DownsampleGlow(kGlowSize, call.nearestFilter, call.restoreFrame, tint.red, tint.green, tint.blue);
      break;
  }
}

namespace {

// The loop test before a frame, with the elapsed of the most recent frame:
// moves on through the scenes whose marks have passed, carrying out each
// one's entry steps. False once the last scene has ended.
bool NextFrame(DemoRun* run) {
  while (run->scene <= kSceneCount) {
    const Scene& scene = kScenes[run->scene - 1];
    if (!run->sceneEntered) {
      if (scene.entry != nullptr) scene.entry(run);
      run->sceneEntered = true;
      run->sceneFirstFrame[run->scene - 1] = run->frame;
    }
    // The test uses the elapsed of the most recent frame, so the frame that
    // passes a mark is still finished in its own scene.
    if (SceneTime(run->values.elapsed) < scene.endMark) return true;
    ++run->scene;
    run->sceneEntered = false;
  }
  return false;
}

// The frame up to the present, for the scene NextFrame chose: elapsed
// stored, the scene's content and glow effects drawn into the back buffer.
void DrawFrame(DemoRun* run, float elapsed) {
  const Scene& scene = kScenes[run->scene - 1];
  if (scene.beforeFrame != nullptr) scene.beforeFrame();
  run->values.elapsed = elapsed;
  scene.steps(run, scene);
}

// After the present: clear the back buffer, then the scene's own steps
// (scene 8's fade); the next frame number.
void FinishFrame(DemoRun* run) {
  Cls();
  const Scene& scene = kScenes[run->scene - 1];
  if (scene.afterPresent != nullptr) scene.afterPresent(run);
  ++run->frame;
}

// Frames up to (not including) `untilFrame`, each at the 60 Hz virtual
// clock's reading, with drawing off. False if the last scene ended first.
bool StepFramesUntil(DemoRun* run, int64_t untilFrame) {
  while (run->frame < untilFrame) {
    if (!NextFrame(run)) return false;
    DrawFrame(run, static_cast<float>(VirtualMillisForFrame(run->frame)));
    FinishFrame(run);
  }
  return true;
}

} // namespace

FrameResult RunFrame(DemoRun* run, const FrameHost& host) {
  FrameResult result;
  const int32_t reading = host.readClock != nullptr ? host.readClock(host.context, run->frame)
                                                    : VirtualMillisForFrame(run->frame);
  if (host.stopRequested != nullptr && host.stopRequested(host.context)) {
    result.outcome = FrameOutcome::Stopped;
    return result;
  }
  const float elapsed = ElapsedAt(*run, reading);
  if (host.catchUp) result.caught = CatchUpSteps(run, elapsed);
  if (!NextFrame(run)) {
    result.outcome = FrameOutcome::Ended;
    return result;
  }
  if (host.starting != nullptr) host.starting(host.context, *run);
  DrawFrame(run, elapsed);
  if (run->drawing == Drawing::On) Flip(kSyncToDisplay);
  result.outcome = FrameOutcome::Shown;
  result.frame = run->frame;
  result.scene = run->scene;
  result.elapsed = elapsed;
  if (host.shown != nullptr) host.shown(host.context, *run);
  FinishFrame(run);
  return result;
}

void SetDrawing(DemoRun* run, Drawing drawing) {
  run->drawing = drawing;
  if (drawing == Drawing::Off) SuspendDrawing();
  else ResumeDrawing();
}

bool SkipToFrame(DemoRun* run, int64_t frame) {
  if (run->frame >= frame) return true;
  const Drawing before = run->drawing;
  SetDrawing(run, Drawing::Off);
  const bool running = StepFramesUntil(run, frame);
  if (before == Drawing::On) {
    SetDrawing(run, Drawing::On);
    Cls();
  }
  return running;
}

int64_t DemoMillis() { return static_cast<int64_t>(std::lround(kScenes[kSceneCount - 1].endMark * 1000.0)); }

int64_t LastFrame() { return FramesBeforeMillis(DemoMillis()); }

int64_t FramesBeforeMillis(int64_t millis) {
  if (millis <= 0) return 0;
  // floor(k * 1000 / 60) < millis  <=>  k * 1000 < millis * 60
  return (millis * kFramesPerSecond + 999) / 1000;
}

CatchUp CatchUpSteps(DemoRun* run, float elapsed) {
  CatchUp result;
  // Limited to about 24 days: a reading further out is no clock at all.
  constexpr double kFarthestMillis = 2147483647.0;
  const double millis = std::floor(static_cast<double>(elapsed));
  if (!(millis >= 0.0)) return result;  // before the start mark (or NaN): nothing is due
  const int64_t reading = static_cast<int64_t>(millis < kFarthestMillis ? millis : kFarthestMillis);
  const int64_t newest = FramesBeforeMillis(reading + 1) - 1;  // the last step due at this reading
  const int64_t drawn = newest - 1 > run->frame ? newest - 1 : run->frame;
  if (drawn - run->frame > kMaxCatchUpSteps) {
    result.dropped = drawn - run->frame - kMaxCatchUpSteps;
    run->frame += result.dropped;
  }
  if (drawn == run->frame) return result;
  const int64_t before = run->frame;
  SkipToFrame(run, drawn);
  result.taken = run->frame - before;
  return result;
}

#include "demo/timeline.h"

#include <cmath>

#include "glow/effects.h"
#include "platform/draw2d.h"
#include "platform/numbers.h"
#include "platform/sound.h"
#include "scenes/figures.h"
#include "scenes/stage.h"

namespace {

constexpr float kPicture1From = 8.6f;   // s: scene 1 shows its picture and bloom after this
constexpr float kFadeStep = 0.01f;      // music level lost per frame of scene 8
constexpr float kGlowSize = 40.0f;      // pixels, side of the bloom's shrunken frame

enum PictureIndex { kPic01, kPic02, kPic03, kPic04, kPic05, kPic06, kPic07 };

constexpr GlowCall Echo(float red, float green, float blue, float depthStep, float angleStep) {
  GlowCall call;
  call.effect = GlowEffect::EchoZoom;
  call.red = red;
  call.green = green;
  call.blue = blue;
  call.depthStep = depthStep;
  call.angleStep = angleStep;
  return call;
}

// Scene 6's echo: its steps follow the clock (see ApplyGlow).
constexpr GlowCall ClockEcho(float red, float green, float blue) {
  GlowCall call = Echo(red, green, blue, 0.0f, 0.0f);
  call.effect = GlowEffect::ClockEchoZoom;
  return call;
}

constexpr GlowCall Halo() { return GlowCall{}; }

constexpr GlowCall Bloom(int32_t nearestFilter, int32_t restoreFrame, float red, float green, float blue) {
  GlowCall call;
  call.effect = GlowEffect::DownsampleGlow;
  call.nearestFilter = nearestFilter;
  call.restoreFrame = restoreFrame;
  call.red = red;
  call.green = green;
  call.blue = blue;
  return call;
}

const GlowCall* GlowOf(int32_t scene) { return kScenes[scene - 1].glow; }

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
void Scene1Steps(DemoRun* run) {
  TimelineValues& v = run->values;
  const GlowCall* glow = GlowOf(1);
  OpeningFade(&v.fadeLevel, v.elapsed);
  SetDrawScale(1.0f, 1.0f);
  Step(&run->resources.fields[0]);
  ApplyGlow(glow[0], v.elapsed);
  if (SceneTime(v.elapsed) > kPicture1From) {
    PictureStep1(run->resources.pictures[kPic01]);
    ApplyGlow(glow[1], v.elapsed);
  }
}

void Scene2Steps(DemoRun* run) {
  TimelineValues& v = run->values;
  const GlowCall* glow = GlowOf(2);
  SetDrawScale(1.0f, 1.0f);
  Step(&run->resources.fields[1]);
  ApplyGlow(glow[0], v.elapsed);
  ApplyGlow(glow[1], v.elapsed);
  ApplyGlow(glow[2], v.elapsed);
  PictureStep2(run->resources.pictures[kPic02], &v.swingCounter, SceneTime(v.elapsed));
}

void Scene3Steps(DemoRun* run) {
  TimelineValues& v = run->values;
  const GlowCall* glow = GlowOf(3);
  Step(&run->resources.fields[2]);
  ApplyGlow(glow[0], v.elapsed);
  ApplyGlow(glow[1], v.elapsed);
  PictureStep3(run->resources.pictures[kPic04], &v.swingCounter);
}

void Scene4Steps(DemoRun* run) {
  TimelineValues& v = run->values;
  TImage* picture = run->resources.pictures[kPic06];
  const int32_t x = PictureStep4First(picture, &v.swingCounter);
  ApplyGlow(GlowOf(4)[0], v.elapsed);
  PictureStep4Second(picture, x);
}

void Scene5Steps(DemoRun* run) {
  TimelineValues& v = run->values;
  const GlowCall* glow = GlowOf(5);
  OvalRings(&v.figureAngle);
  ApplyGlow(glow[0], v.elapsed);
  ApplyGlow(glow[1], v.elapsed);
  PictureStep5(run->resources.pictures[kPic03]);
}

void Scene6Steps(DemoRun* run) {
  TimelineValues& v = run->values;
  BarFan(&v.figureAngle, v.elapsed);
  ApplyGlow(GlowOf(6)[0], v.elapsed);
}

void Scene7Steps(DemoRun* run) {
  TimelineValues& v = run->values;
  const GlowCall* glow = GlowOf(7);
  Step(&run->resources.fields[3]);
  ApplyGlow(glow[0], v.elapsed);
  ApplyGlow(glow[1], v.elapsed);
  PictureStep7(run->resources.pictures[kPic05]);
}

void Scene8Steps(DemoRun* run) { PictureStep8(run->resources.pictures[kPic07]); }

void Scene8AfterPresent(DemoRun* run) {
  TimelineValues& v = run->values;
  v.musicVolume = v.musicVolume - kFadeStep;
  SetVolume(run->resources.musicChannel, v.musicVolume);
}

} // namespace

constinit const Scene kScenes[kSceneCount] = {
    {17.2f, nullptr, nullptr, Scene1Steps, nullptr, 2,
     {Echo(0.5f, 0.4f, 0.4f, 0.2f, 0.3f), Bloom(0, 1, 0.5f, 0.5f, 0.5f)}},
    {34.7f, nullptr, nullptr, Scene2Steps, nullptr, 3,
     {Halo(), Echo(0.8f, 0.8f, 0.6f, 0.001f, 1.0f), Bloom(1, 1, 0.8f, 0.8f, 0.8f)}},
    {58.8f, Scene3Entry, nullptr, Scene3Steps, nullptr, 2, {Halo(), Echo(0.02f, 0.02f, 0.02f, 0.05f, 2.0f)}},
    {61.2f, nullptr, nullptr, Scene4Steps, nullptr, 1, {Bloom(0, 1, 0.5f, 0.5f, 0.5f)}},
    {79.2f, Scene5Entry, Scene5BeforeFrame, Scene5Steps, nullptr, 2,
     {Echo(0.1f, 0.1f, 0.1f, 0.2f, 0.5f), Bloom(1, 1, 0.5f, 0.5f, 0.5f)}},
    {95.2f, Scene6Entry, nullptr, Scene6Steps, nullptr, 1, {ClockEcho(0.2f, 0.2f, 0.2f)}},
    {114.2f, Scene7Entry, nullptr, Scene7Steps, nullptr, 2, {Halo(), Echo(0.05f, 0.05f, 0.05f, 0.01f, 1.0f)}},
    {129.0f, Scene8Entry, nullptr, Scene8Steps, Scene8AfterPresent, 0, {}},
};

float SceneTime(float elapsed) { return elapsed / 1000.0f; }

int32_t VirtualMillisForFrame(int64_t frame) { return static_cast<int32_t>(frame * 1000 / kFramesPerSecond); }

float ElapsedAt(const DemoRun& run, int32_t clockMillis) {
  // NOTE: the clock difference is formed in double, then stored as float.
  return static_cast<float>(static_cast<double>(clockMillis) - static_cast<double>(run.resources.startMark));
}

void ApplyGlow(const GlowCall& call, float elapsed) {
  switch (call.effect) {
    case GlowEffect::EchoZoom:
      EchoZoom(call.red, call.green, call.blue, call.depthStep, call.angleStep);
      break;
    case GlowEffect::ClockEchoZoom: {
      // elapsed / 60 taken as degrees, in double.
      const double sixtieths = static_cast<double>(elapsed) / 60.0;
      const float depthStep = static_cast<float>(SinDeg(sixtieths) / 50.0 - 0.1);
      const float angleStep = -elapsed / 60.0f;
      EchoZoom(call.red, call.green, call.blue, depthStep, angleStep);
      break;
    }
    case GlowEffect::HaloBlur:
      HaloBlur();
      break;
    case GlowEffect::DownsampleGlow:
      DownsampleGlow(kGlowSize, call.nearestFilter, call.restoreFrame, call.red, call.green, call.blue);
      break;
  }
}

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

void DrawFrame(DemoRun* run, float elapsed) {
  const Scene& scene = kScenes[run->scene - 1];
  if (scene.beforeFrame != nullptr) scene.beforeFrame();
  run->values.elapsed = elapsed;
  scene.steps(run);
}

void FinishFrame(DemoRun* run) {
  Cls();
  const Scene& scene = kScenes[run->scene - 1];
  if (scene.afterPresent != nullptr) scene.afterPresent(run);
  ++run->frame;
}

bool StepFramesUntil(DemoRun* run, int64_t untilFrame) {
  while (run->frame < untilFrame) {
    if (!NextFrame(run)) return false;
    DrawFrame(run, static_cast<float>(VirtualMillisForFrame(run->frame)));
    FinishFrame(run);
  }
  return true;
}

bool SkipToFrame(DemoRun* run, int64_t frame) {
  if (run->frame >= frame) return true;
  const bool suspended = DrawingSuspended();
  if (!suspended) SuspendDrawing();
  const bool running = StepFramesUntil(run, frame);
  if (!suspended) {
    ResumeDrawing();
    Cls();
  }
  return running;
}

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

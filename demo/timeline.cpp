#include "demo/timeline.h"

#include "glow/effects.h"
#include "platform/display.h"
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

void SceneEntry(int32_t scene, TimelineValues* values) {
  switch (scene) {
    case 3:
      SetBlend(kBlendAlpha);
      SetClsColor(0, 0, 0);
      break;
    case 5:
      SetBlend(kBlendLight);
      break;
    case 6:
      SetBlend(kBlendAlpha);
      SetAlpha(0.1f);
      values->figureAngle = 0.0f;
      break;
    case 7:
      SetBlend(kBlendAlpha);
      SetAlpha(1.0f);
      break;
    case 8:
      values->musicVolume = 1.0f;
      break;
    default:
      break;
  }
}

void SceneSteps(int32_t scene, DemoResources* demo, TimelineValues* values) {
  const float t = SceneTime(values->elapsed);
  TImage** pictures = demo->pictures;
  switch (scene) {
    case 1:
      OpeningFade(&values->fadeLevel, values->elapsed);
      SetDrawScale(1.0f, 1.0f);
      Step(&demo->fields[0]);
      EchoZoom(0.5f, 0.4f, 0.4f, 0.2f, 0.3f);
      if (t > kPicture1From) {
        PictureStep1(pictures[kPic01]);
        DownsampleGlow(kGlowSize, 0, 1, 0.5f, 0.5f, 0.5f);
      }
      break;
    case 2:
      SetDrawScale(1.0f, 1.0f);
      Step(&demo->fields[1]);
      HaloBlur();
      EchoZoom(0.8f, 0.8f, 0.6f, 0.001f, 1.0f);
      DownsampleGlow(kGlowSize, 1, 1, 0.8f, 0.8f, 0.8f);
      PictureStep2(pictures[kPic02], &values->swingCounter, t);
      break;
    case 3:
      Step(&demo->fields[2]);
      HaloBlur();
      EchoZoom(0.02f, 0.02f, 0.02f, 0.05f, 2.0f);
      PictureStep3(pictures[kPic04], &values->swingCounter);
      break;
    case 4: {
      const int32_t x = PictureStep4First(pictures[kPic06], &values->swingCounter);
      DownsampleGlow(kGlowSize, 0, 1, 0.5f, 0.5f, 0.5f);
      PictureStep4Second(pictures[kPic06], x);
      break;
    }
    case 5:
      OvalRings(&values->figureAngle);
      EchoZoom(0.1f, 0.1f, 0.1f, 0.2f, 0.5f);
      DownsampleGlow(kGlowSize, 1, 1, 0.5f, 0.5f, 0.5f);
      PictureStep5(pictures[kPic03]);
      break;
    case 6: {
      BarFan(&values->figureAngle, values->elapsed);
      // The echo's steps follow the clock: elapsed / 60 taken as degrees, in double.
      const double sixtieths = static_cast<double>(values->elapsed) / 60.0;
      const float depthStep = static_cast<float>(SinDeg(sixtieths) / 50.0 - 0.1);
      const float angleStep = -values->elapsed / 60.0f;
      EchoZoom(0.2f, 0.2f, 0.2f, depthStep, angleStep);
      break;
    }
    case 7:
      Step(&demo->fields[3]);
      HaloBlur();
      EchoZoom(0.05f, 0.05f, 0.05f, 0.01f, 1.0f);
      PictureStep7(pictures[kPic05]);
      break;
    case 8:
      PictureStep8(pictures[kPic07]);
      break;
    default:
      break;
  }
}

} // namespace

float SceneTime(float elapsed) { return elapsed / 1000.0f; }

TimelineEnd RunTimeline(DemoResources* demo, TimelineValues* values, const FrameDriver& driver) {
  int64_t frame = 0;
  for (int32_t scene = 1; scene <= kSceneCount; ++scene) {
    SceneEntry(scene, values);
    // The test uses the elapsed of the most recent frame, so the frame that
    // passes a mark is still finished in its own scene.
    while (SceneTime(values->elapsed) < kSceneEndMarks[scene - 1]) {
      if (driver.frameStarting != nullptr) driver.frameStarting(driver.context, frame, scene);
      if (scene == 5) SetAlpha(0.1f);
      // NOTE: the clock difference is formed in double, then stored as float.
      values->elapsed = static_cast<float>(static_cast<double>(driver.clockMillis(driver.context)) -
                                           static_cast<double>(demo->startMark));
      if (driver.stopRequested != nullptr && driver.stopRequested(driver.context)) return TimelineEnd::Stopped;
      SceneSteps(scene, demo, values);
      Flip(-1);
      const bool goOn = driver.framePresented == nullptr || driver.framePresented(driver.context, frame, scene);
      if (!goOn) return TimelineEnd::FrameLimit;
      Cls();
      if (scene == 8) {
        values->musicVolume = values->musicVolume - kFadeStep;
        SetVolume(demo->musicChannel, values->musicVolume);
      }
      ++frame;
    }
  }
  return TimelineEnd::Finished;
}

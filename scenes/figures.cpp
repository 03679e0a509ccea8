#include "scenes/figures.h"

#include <cstdio>

#include "platform/gfx/draw2d.h"
#include "platform/numbers.h"
#include "scenes/stage.h"

namespace {

// Opening fade: the level falls by the elapsed seconds, rounded up, each frame.
constexpr float kFadeMillisDivisor = 100.0f; // single precision: elapsed / 100
constexpr double kFadeTenths = 10.0;         // then / 10 in double

// Oval rings: ten boxes of off x off pixels, off = 50, 150, ..., 950.
constexpr int32_t kRingFirst = 50;         // pixels
constexpr int32_t kRingLast = 1000;        // pixels, inclusive bound of the loop
constexpr int32_t kRingSpacing = 100;      // pixels
constexpr float kRingAngleStep = 0.1f;     // degrees per ring
constexpr double kRingWobbleDivisor = 5.0; // sides wobble by up to off / 5
constexpr int32_t kRingCentreX = 200;      // pixels, before scaling

// Bar fan: eighty bars i = 1, 3, ..., 159 turned by i + elapsed / 10 degrees.
constexpr float kFanMillisPerDegree = 10.0f; // 100 degrees per second
constexpr int32_t kBarFirst = 1;
constexpr int32_t kBarLast = 159;
constexpr int32_t kBarSpacing = 2;          // degrees between bars
constexpr float kBarAngleStep = 0.005f;     // degrees per bar
constexpr double kBarSwing = 50.0;          // pixels the corner and size swing by
constexpr int32_t kBarCornerX = 800;        // pixels
constexpr int32_t kBarCornerY = 440;        // pixels
constexpr int32_t kBarWidth = 40;           // pixels, before the swing
constexpr int32_t kBarHeight = 1000;        // pixels, before the swing

// Pictures: full white (the layer limits 256 to 255), opaque, top edge at 0.
constexpr int32_t kPictureGrey = 256;
constexpr float kPictureAlpha = 1.0f;
constexpr float kPictureTop = 0.0f;           // pixels
constexpr int32_t kPictureFrame = 0;          // every picture has one frame
constexpr float kPictureScale = 1.5f;         // scenes 1 to 5
constexpr float kTurnedScenePictureScale = 1.3f; // scene 7
constexpr float kLastPictureScale = 1.0f;     // scene 8
constexpr float kPictureRotation = 0.0f;      // degrees, scenes 7 and 8

constexpr float kSwingStartSeconds = 25.5f; // scene 2 shows its picture after this
constexpr int32_t kSwingStep = 1;           // degrees per frame, scenes 2 and 3
constexpr int32_t kFastSwingStep = 10;      // degrees per frame, scene 4
constexpr double kWideSwing = 400.0;        // pixels, scene 2
constexpr double kNarrowSwing = 50.0;       // pixels, scene 3
constexpr int32_t kNarrowSwingCentre = 300; // pixels, scene 3
constexpr double kFastSwing = 200.0;        // pixels, scene 4
constexpr int32_t kFastSwingCentre = -150;  // pixels, scene 4
constexpr int32_t kRingsPictureX = W / 2 - 200; // pixels, scene 5: 520
constexpr float kTurnedScenePictureX = -50.0f;  // pixels, scene 7
constexpr float kPlainPictureX = 0.0f;          // pixels, scenes 1 and 8

// One line on stderr for a missing timeline value. The timeline always passes
// its own values, so a miss is a programming slip, reported on every call.
bool Given(const void* value, const char* operation) {
  if (value != nullptr) return true;
  std::fprintf(stderr, "korvessa: %s: no timeline value given\n", operation);
  return false;
}

// The state calls that precede the pictures of scenes 1 to 5.
void PrepareSwingPicture() {
  SetColor(kPictureGrey, kPictureGrey, kPictureGrey);
  SetAlpha(kPictureAlpha);
  SetDrawScale(kPictureScale, kPictureScale);
}

// swingCounter only grows; returns the counter after the step, c.
int32_t AdvanceSwing(int32_t* swingCounter, int32_t degrees) {
  *swingCounter = AddWrap(*swingCounter, degrees);
  return *swingCounter;
}

} // namespace

void OpeningFade(int32_t* fadeLevel, float elapsed) {
  if (!Given(fadeLevel, "OpeningFade")) return;
  const float hundredths = elapsed / kFadeMillisDivisor; // single precision first
  *fadeLevel = Truncate(static_cast<double>(*fadeLevel) -
                        static_cast<double>(hundredths) / kFadeTenths);
  if (*fadeLevel < 1) *fadeLevel = 0;
  SetColor(*fadeLevel, *fadeLevel, *fadeLevel);
  DrawRect(0.0f, 0.0f, static_cast<float>(W), static_cast<float>(H));
}

void OvalRings(float* figureAngle) {
  if (!Given(figureAngle, "OvalRings")) return;
  for (int32_t off = kRingFirst; off <= kRingLast; off += kRingSpacing) {
    *figureAngle = *figureAngle + kRingAngleStep;
    // (sin * off) / 5: product first, then quotient, both in double.
    const int32_t c = Truncate(SinDeg(*figureAngle) * off / kRingWobbleDivisor);
    const int32_t d = Truncate(CosDeg(*figureAngle) * off / kRingWobbleDivisor);
    const int32_t half = off / 2; // exact: off is even
    DrawOval(static_cast<float>(kRingCentreX - half + c), static_cast<float>(H / 2 - half + d),
             static_cast<float>(off + d), static_cast<float>(off + c));
  }
}

void BarFan(float* figureAngle, float elapsed) {
  if (!Given(figureAngle, "BarFan")) return;
  const int32_t turn = Truncate(elapsed / kFanMillisPerDegree); // float division, degrees
  for (int32_t i = kBarFirst; i <= kBarLast; i += kBarSpacing) {
    *figureAngle = *figureAngle - kBarAngleStep;
    const double barAngle = i + static_cast<double>(*figureAngle); // degrees, in double
    const int32_t b = Truncate(SinDeg(barAngle) * kBarSwing);
    const int32_t c = Truncate(CosDeg(barAngle) * kBarSwing);
    SetDrawRotation(static_cast<float>(AddWrap(i, turn)));
    // A negative width (b below -40) extends the bar left of its corner.
    DrawRect(static_cast<float>(b + kBarCornerX), static_cast<float>(c + kBarCornerY),
             static_cast<float>(b + kBarWidth), static_cast<float>(c + kBarHeight));
  }
}

void PictureStep1(TImage* picture) {
  PrepareSwingPicture();
  DrawPicture(picture, kPlainPictureX, kPictureTop, kPictureFrame);
}

void PictureStep2(TImage* picture, int32_t* swingCounter, float t) {
  if (!Given(swingCounter, "PictureStep2")) return;
  // The swing runs from the scene's first frame, drawn or not.
  const int32_t c = AdvanceSwing(swingCounter, kSwingStep);
  const int32_t x = Truncate(SinDeg(c) * kWideSwing);
  if (t > kSwingStartSeconds) {
    PrepareSwingPicture();
    DrawPicture(picture, static_cast<float>(x), kPictureTop, kPictureFrame);
  }
}

void PictureStep3(TImage* picture, int32_t* swingCounter) {
  if (!Given(swingCounter, "PictureStep3")) return;
  const int32_t c = AdvanceSwing(swingCounter, kSwingStep);
  const int32_t x = Truncate(SinDeg(c) * kNarrowSwing) + kNarrowSwingCentre;
  PrepareSwingPicture();
  DrawPicture(picture, static_cast<float>(x), kPictureTop, kPictureFrame);
}

int32_t PictureStep4First(TImage* picture, int32_t* swingCounter) {
  if (!Given(swingCounter, "PictureStep4First")) return kFastSwingCentre;
  const int32_t c = AdvanceSwing(swingCounter, kFastSwingStep);
  const int32_t x = Truncate(SinDeg(c) * kFastSwing) + kFastSwingCentre;
  PrepareSwingPicture();
  DrawPicture(picture, static_cast<float>(x), kPictureTop, kPictureFrame);
  return x;
}

void PictureStep4Second(TImage* picture, int32_t x) {
  // NOTE: no state calls: the second draw uses whatever the glow left in place.
  DrawPicture(picture, static_cast<float>(x), kPictureTop, kPictureFrame);
}

void PictureStep5(TImage* picture) {
  PrepareSwingPicture();
  DrawPicture(picture, static_cast<float>(kRingsPictureX), kPictureTop, kPictureFrame);
}

void PictureStep7(TImage* picture) {
  SetDrawRotation(kPictureRotation);
  SetColor(kPictureGrey, kPictureGrey, kPictureGrey);
  SetAlpha(kPictureAlpha);
  SetDrawScale(kTurnedScenePictureScale, kTurnedScenePictureScale);
  DrawPicture(picture, kTurnedScenePictureX, kPictureTop, kPictureFrame);
}

void PictureStep8(TImage* picture) {
  // No alpha call: the picture keeps the alpha 1 left by scene 7.
  SetDrawRotation(kPictureRotation);
  SetColor(kPictureGrey, kPictureGrey, kPictureGrey);
  SetDrawScale(kLastPictureScale, kLastPictureScale);
  DrawPicture(picture, kPlainPictureX, kPictureTop, kPictureFrame);
}

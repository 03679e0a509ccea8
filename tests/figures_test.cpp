// Scene figures: the opening fade's levels, the rings' and bars' geometry, the
// picture steps' positions and swing counters, and the drawing state each
// leaves behind, on a real off-screen display.
#include <gtest/gtest.h>


#include <algorithm>
#include <functional>

#include "platform/gfx/display.h"
#include "platform/gfx/draw2d.h"
#include "platform/gfx/picture.h"
#include "scenes/figures.h"
#include "scenes/stage.h"
#include "tests/support/gl_display.h"

namespace {

const Rgb kBlack{0, 0, 0};
const Rgb kRed{255, 0, 0};

// An opaque red 200 x 20 picture, made in memory; its texture appears at the first draw.
TImage* RedPicture() {
  static TImage picture = [] {
    TImage p;
    p.width = 200;
    p.height = 20;
    p.channels = 4;
    p.flags = kPictureDefaultFlags;
    p.pixels.resize(static_cast<size_t>(p.width) * p.height * 4);
    for (size_t i = 0; i < p.pixels.size(); i += 4) {
      p.pixels[i] = 255;
      p.pixels[i + 3] = 255;
    }
    p.path = "red picture";
    return p;
  }();
  return &picture;
}

uint8_t Grey(int32_t x, int32_t y) { return ReadPixel(x, y).r; }

// ---------------------------------------------------------------- opening fade

struct FadeCase {
  int32_t before;
  float elapsed; // milliseconds
  int32_t after;
};

const FadeCase kFadeCases[] = {
    {256, 0.0f, 256},     // nothing elapsed: nothing taken
    {256, 16.0f, 255},    // any time in (0, 1000] takes 1
    {256, 999.0f, 255},
    {256, 1000.0f, 255},
    {256, 1000.0001f, 254}, // the next float past one second already takes 2
    {256, 1000.5f, 254},
    {100, 1500.0f, 98},
    {100, 2500.0f, 97},
    {5, 16.0f, 4},
    {1, 500.0f, 0},       // 0.5 truncates to 0
    {2, 1500.0f, 0},
    {3, 5000.0f, 0},      // -2 is raised back to 0
    {0, 16.0f, 0},        // -0.016 truncates to 0 and stays
};

TEST(OpeningFade, LevelFallsByTheElapsedSecondsRoundedUp) {
  FreshFrame();
  for (const FadeCase& c : kFadeCases) {
    SCOPED_TRACE(testing::Message() << c.before << " at " << c.elapsed << " ms");
    int32_t level = c.before;
    Cls();
    OpeningFade(&level, c.elapsed);
    EXPECT_EQ(level, c.after);
    EXPECT_EQ(CurrentDrawingState().color_red, c.after);
    EXPECT_EQ(CurrentDrawingState().color_blue, c.after);
    const uint8_t shown = static_cast<uint8_t>(c.after > 255 ? 255 : c.after);
    EXPECT_EQ(ReadPixel(0, 0), (Rgb{shown, shown, shown})) << "the rectangle covers the display";
    EXPECT_EQ(ReadPixel(W - 1, H - 1), (Rgb{shown, shown, shown}));
  }
}

TEST(OpeningFade, FirstFramesAt60HzFadeWhiteToBlackInAboutTwoAndAHalfSeconds) {
  FreshFrame();
  int32_t level = 256;
  constexpr int32_t kFrames = 300;
  int32_t firstBlackFrame = -1;
  for (int32_t frame = 1; frame <= kFrames; ++frame) {
    const float elapsed = static_cast<float>(frame * 1000.0 / 60.0);
    const int32_t before = level;
    OpeningFade(&level, elapsed);
    if (frame == 1) {
      EXPECT_EQ(level, 255) << "first frame";
    }
    if (elapsed > 1000.0f && elapsed < 2000.0f && level > 0) {
      EXPECT_EQ(before - level, 2) << "the second second takes 2 per frame, frame " << frame;
    }
    if (firstBlackFrame < 0 && level == 0) firstBlackFrame = frame;
    if (firstBlackFrame > 0) {
      ASSERT_EQ(level, 0) << "stays 0 once reached, frame " << frame;
    }
  }
  // 60 frames of 1, 60 of 2, then 3 a frame: 256 - 180 = 76 more needs 26 frames.
  EXPECT_EQ(firstBlackFrame, 146);
}

// ---------------------------------------------------------------- oval rings

// With additive blending at alpha 0.1 every ring adds 25 to a pixel it covers,
// so a pixel's grey counts the rings over it. figureAngle -0.1 makes the first
// ring's angle 0: C = 0, D = 10, box (175, 435) of 60 x 50, scaled 1.5 to
// x 175..265, y 435..510; the nine larger rings cover all of it.
TEST(OvalRings, InnermostRingHasItsWobbledBoxAndTheRestCoverIt) {
  FreshFrame();
  SetBlend(kBlendAdditive);
  SetColor(256, 256, 256);
  SetAlpha(0.1f);
  SetDrawScale(1.5f, 1.5f);
  float figureAngle = -0.1f;
  OvalRings(&figureAngle);

  EXPECT_EQ(Grey(220, 472), 250) << "all ten rings cover the inner ring's centre";
  struct Edge {
    int32_t insideX, insideY, outsideX, outsideY;
  };
  const Edge edges[] = {{262, 472, 268, 472},  // right: 175 + 1.5 * (50 + D)
                        {178, 472, 172, 472},  // left: 200 - 25 + C
                        {220, 438, 220, 432},  // top: 450 - 25 + D
                        {220, 507, 220, 513}}; // bottom: 435 + 1.5 * (50 + C)
  for (const Edge& e : edges) {
    EXPECT_EQ(Grey(e.insideX, e.insideY), 250) << e.insideX << "," << e.insideY;
    EXPECT_EQ(Grey(e.outsideX, e.outsideY), 225) << e.outsideX << "," << e.outsideY;
  }

  float expected = -0.1f;
  for (int32_t k = 0; k < 10; ++k) expected = expected + 0.1f;
  EXPECT_EQ(figureAngle, expected) << "0.1 per ring, single precision";
  const DrawingState& s = CurrentDrawingState();
  EXPECT_EQ(s.color_alpha, 0.1f) << "the rings leave alpha alone";
  EXPECT_EQ(s.color_red, 256);
  EXPECT_EQ(s.tform_scale_x, 1.5f);
  EXPECT_EQ(s.tform_rot, 0.0f);
}

// ---------------------------------------------------------------- bar fan

// elapsed 3595 ms: r = 359.5 truncated to 359, so bar 1 turns by 360 degrees
// (upright). Its angle 1 + figureAngle = 250: B = -46, C = -17, corner
// (754, 423), width -6, height 983: it extends left of its corner, over x
// 748..754. Bar 3 is already turned 2 degrees and at y = 850 lies near x
// 731..738; no other bar reaches there.
TEST(BarFan, BarWithNegativeWidthExtendsLeftOfItsCorner) {
  FreshFrame();
  SetAlpha(0.1f);
  float figureAngle = 249.005f;
  BarFan(&figureAngle, 3595.0f);

  EXPECT_EQ(Grey(749, 850), 25) << "one bar at alpha 0.1";
  EXPECT_EQ(Grey(753, 850), 25);
  EXPECT_EQ(Grey(746, 850), 0) << "width is B + 40 = -6";
  EXPECT_EQ(Grey(755, 850), 0) << "nothing right of the corner";
  EXPECT_EQ(Grey(751, 600), 25) << "upright all the way down";
  EXPECT_EQ(Grey(755, 600), 0);

  float expected = 249.005f;
  for (int32_t k = 0; k < 80; ++k) expected = expected - 0.005f;
  EXPECT_EQ(figureAngle, expected) << "0.005 per bar, single precision";
  EXPECT_EQ(CurrentDrawingState().tform_rot, 159.0f + 359.0f) << "the last bar's rotation stays";
}

// ---------------------------------------------------------------- pictures

// Where a step puts the 200 x 20 picture: left edge x, right edge x + scale * 200.
struct PictureCase {
  const char* what;
  std::function<void(int32_t* counter)> step;
  int32_t counterBefore;
  int32_t counterAfter;
  int32_t left;
  int32_t right;
};

const PictureCase kPictureCases[] = {
    {"scene 1", [](int32_t*) { PictureStep1(RedPicture()); }, 0, 0, 0, 300},
    // c = 360: sin(c) * 400 is a hair below zero and truncates to 0, not -1
    {"scene 2 at c 360", [](int32_t* c) { PictureStep2(RedPicture(), c, 26.0f); }, 359, 360, 0, 300},
    {"scene 2 at c 90", [](int32_t* c) { PictureStep2(RedPicture(), c, 26.0f); }, 89, 90, 400, 700},
    // c = 269: sin * 50 = -49.99 -> -49, + 300
    {"scene 3", [](int32_t* c) { PictureStep3(RedPicture(), c); }, 268, 269, 251, 551},
    // c = 190: sin * 200 = -34.7 -> -34, - 150
    {"scene 4", [](int32_t* c) { PictureStep4First(RedPicture(), c); }, 180, 190, -184, 116},
    {"scene 5", [](int32_t*) { PictureStep5(RedPicture()); }, 0, 0, 520, 820},
    {"scene 7", [](int32_t*) { PictureStep7(RedPicture()); }, 0, 0, -50, 210},
    {"scene 8", [](int32_t*) { PictureStep8(RedPicture()); }, 0, 0, 0, 200},
};

TEST(PictureSteps, EachDrawsItsPictureAtItsSwingPosition) {
  for (const PictureCase& c : kPictureCases) {
    SCOPED_TRACE(c.what);
    FreshFrame();
    SetColor(10, 20, 30); // every step sets full white itself
    int32_t counter = c.counterBefore;
    c.step(&counter);
    EXPECT_EQ(counter, c.counterAfter);
    const int32_t y = 10;
    if (c.left > 0) {
      EXPECT_EQ(ReadPixel(c.left - 1, y), kBlack) << "left of " << c.left;
    }
    if (c.left >= 0) {
      EXPECT_EQ(ReadPixel(c.left, y), kRed) << "at " << c.left;
    }
    EXPECT_EQ(ReadPixel(c.right - 1, y), kRed) << "at " << c.right - 1;
    EXPECT_EQ(ReadPixel(c.right, y), kBlack) << "at " << c.right;
  }
}

TEST(PictureSteps, Scene4ReturnsItsXAndTheSecondDrawAddsNoStateCalls) {
  FreshFrame();
  int32_t counter = 180;
  const int32_t x = PictureStep4First(RedPicture(), &counter);
  EXPECT_EQ(x, -184);
  Cls();
  SetColor(255, 255, 255);
  SetDrawScale(1.0f, 1.0f);
  SetAlpha(1.0f);
  PictureStep4Second(RedPicture(), x);
  EXPECT_EQ(counter, 190) << "only the first draw advances the counter";
  EXPECT_EQ(CurrentDrawingState().tform_scale_x, 1.0f) << "the second draw keeps the state it finds";
  EXPECT_EQ(ReadPixel(15, 10), kRed) << "drawn at -184 with scale 1: right edge 16";
  EXPECT_EQ(ReadPixel(16, 10), kBlack);
}

TEST(PictureSteps, Scene2SwingsFromItsFirstFrameButDrawsOnlyAfter25Point5Seconds) {
  FreshFrame();
  int32_t counter = 0;
  for (float t : {0.0f, 10.0f, 25.5f}) PictureStep2(RedPicture(), &counter, t);
  EXPECT_EQ(counter, 3);
  EXPECT_EQ(ReadPixel(100, 10), kBlack) << "nothing drawn up to 25.5 s";
  EXPECT_EQ(CurrentDrawingState().tform_scale_x, 1.0f) << "no state calls while not drawn";
  EXPECT_EQ(CurrentDrawingState().color_alpha, 1.0f);
  PictureStep2(RedPicture(), &counter, 25.51f);
  EXPECT_EQ(counter, 4);
  EXPECT_EQ(ReadPixel(100, 10), kRed) << "sin(4) * 400 = 27.9 -> x 27";
  EXPECT_EQ(ReadPixel(26, 10), kBlack);
  EXPECT_EQ(ReadPixel(27, 10), kRed);
}

TEST(PictureSteps, MissingPictureStillAdvancesCountersAndState) {
  FreshFrame();
  int32_t counter = 0;
  PictureStep3(nullptr, &counter);
  EXPECT_EQ(counter, 1);
  EXPECT_EQ(CurrentDrawingState().tform_scale_x, 1.5f);
  EXPECT_EQ(CurrentDrawingState().color_red, 256);
  EXPECT_EQ(PictureStep4First(nullptr, &counter), -112) << "c = 11: sin * 200 = 38.2 -> 38, - 150";
  EXPECT_EQ(counter, 11);
  PictureStep7(nullptr);
  EXPECT_EQ(CurrentDrawingState().tform_scale_x, 1.3f);
  EXPECT_EQ(ReadPixel(300, 10), kBlack) << "nothing drawn for a missing picture";
}

// The state each picture step leaves for what follows it.
struct LeftStateCase {
  const char* what;
  std::function<void()> step;
  float scale;
  float rotation;
  float alpha;
};

const LeftStateCase kLeftStateCases[] = {
    {"scene 1", [] { PictureStep1(RedPicture()); }, 1.5f, 30.0f, 1.0f},
    {"scene 5", [] { PictureStep5(RedPicture()); }, 1.5f, 30.0f, 1.0f},
    {"scene 7", [] { PictureStep7(RedPicture()); }, 1.3f, 0.0f, 1.0f},
    {"scene 8 keeps the alpha it finds", [] { PictureStep8(RedPicture()); }, 1.0f, 0.0f, 0.3f},
};

TEST(PictureSteps, LeaveTheirScaleRotationAndAlpha) {
  for (const LeftStateCase& c : kLeftStateCases) {
    SCOPED_TRACE(c.what);
    FreshFrame();
    SetDrawScale(2.0f, 2.0f);
    SetDrawRotation(30.0f);
    SetAlpha(0.3f);
    SetColor(1, 2, 3);
    c.step();
    const DrawingState& s = CurrentDrawingState();
    EXPECT_EQ(s.tform_scale_x, c.scale);
    EXPECT_EQ(s.tform_scale_y, c.scale);
    EXPECT_EQ(s.tform_rot, c.rotation);
    EXPECT_EQ(s.color_alpha, c.alpha);
    EXPECT_EQ(s.color_red, 256) << "full white, stored as given";
    EXPECT_EQ(s.color_green, 256);
    EXPECT_EQ(s.color_blue, 256);
  }
  FreshFrame();
}

TEST(Figures, MissingTimelineValueIsReportedNotFollowed) {
  EnsureTestDisplay();
  testing::internal::CaptureStderr();
  for (int32_t frame = 0; frame < 2; ++frame) {
    OpeningFade(nullptr, 16.0f);
    OvalRings(nullptr);
    BarFan(nullptr, 16.0f);
    PictureStep2(RedPicture(), nullptr, 30.0f);
  }
  const std::string message = testing::internal::GetCapturedStderr();
  for (const char* name : {"OpeningFade", "OvalRings", "BarFan", "PictureStep2"}) {
    EXPECT_NE(message.find(name), std::string::npos) << name;
  }
  EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 8) << "one line for every call: " << message;
}

} // namespace

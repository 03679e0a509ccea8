// pictures: the demo's ten pictures (see pictures.h).
//
// Where each is seen on the 1440 x 900 display decides its size and layout:
//   01 title card    960 x 600 at scale 1.5 from (0, 0): fills the display
//   02 motif card    960 x 600 at 1.5, swinging x = sin(c) * 400
//   04 greetings     640 x 600 at 1.5, x = sin(c) * 50 + 300 (centred on screen)
//   06 break flash   960 x 600 at 1.5, x = sin(c) * 200 - 150, RGBA
//   03 emblem        600 x 600 at 1.5, x = 520, right of the rings, drawn additively
//   05 credits       1160 x 700 at 1.3, x = -50, RGBA (a soft glass panel)
//   07 closing       1440 x 900 at 1, the last screen
// plus three small pictures that are loaded and never drawn.
#include "tools/make_assets/pictures.h"

#include <png.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "tools/make_assets/lettering.h"
#include "tools/make_assets/raster.h"

namespace {

// Single-precision pi, used to turn degree angles into radians for std::cos and std::sin.
constexpr float kPi = 3.14159265358979f;

// Palette: bright enough that no anti-aliased inside pixel rounds to black.
constexpr Rgb kWhite{1.0f, 1.0f, 1.0f};
constexpr Rgb kStarWhite{0.80f, 0.86f, 1.0f};
constexpr Rgb kIce{0.80f, 0.97f, 1.0f};
constexpr Rgb kCyan{0.35f, 0.88f, 1.0f};
constexpr Rgb kMagenta{1.0f, 0.36f, 0.82f};
constexpr Rgb kPink{1.0f, 0.58f, 0.86f};
constexpr Rgb kViolet{0.58f, 0.44f, 1.0f};
constexpr Rgb kDeepViolet{0.30f, 0.13f, 0.56f};
constexpr Rgb kGold{1.0f, 0.82f, 0.38f};
constexpr Rgb kOrange{1.0f, 0.52f, 0.36f};
constexpr Rgb kFloorGlow{0.24f, 0.07f, 0.34f};
constexpr Rgb kFloorDark{0.10f, 0.03f, 0.18f};

// Fixed-seed xorshift: the same stars on every run.
struct Scatter {
  // A zero state would stay zero forever under xorshift and return 0 on every draw, so callers
  // must pass a nonzero seed, as both AddStars calls do.
  uint32_t state = 0;
};

// Each call runs the 13, 17, 5 xorshift step on the state and keeps the top 24 bits; a 24-bit
// value fits a float exactly, so the largest result, (2^24 - 1) / 2^24, never rounds up to 1.0.
float NextUnit(Scatter* s) {
  uint32_t x = s->state;
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  s->state = x;
  return static_cast<float>(x >> 8) * (1.0f / 16777216.0f); // 24 bits -> [0, 1)
}

// Each star takes three draws in a fixed order (x, y, size), so a given seed and count always give
// the same field; squaring the size draw keeps most stars small, e.g. a draw of 0.5 gives radius
// 0.7 + 0.25 * 0.8 = 0.9, and no star reaches 1.5.
void AddStars(Coverage* layer, uint32_t seed, int32_t count, float left, float top, float right, float bottom) {
  constexpr float kSmallStar = 0.7f, kStarSpread = 0.8f; // radius in pixels
  Scatter s{seed};
  for (int32_t i = 0; i < count; ++i) {
    const float x = left + NextUnit(&s) * (right - left);
    const float y = top + NextUnit(&s) * (bottom - top);
    const float size = NextUnit(&s);
    AddDisc(layer, x, y, kSmallStar + size * size * kStarSpread);
  }
}

// Closed outline through the given points.
void AddLoop(Coverage* layer, const float* xy, int32_t count, float radius) {
  // xy holds count x, y pairs; j wraps to 0 on the last point, so count points give count segments
  // and the outline closes.
  for (int32_t i = 0; i < count; ++i) {
    const int32_t j = (i + 1) % count;
    AddCapsule(layer, xy[2 * i], xy[2 * i + 1], xy[2 * j], xy[2 * j + 1], radius);
  }
}

void AddDiamondOutline(Coverage* layer, float cx, float cy, float half, float radius) {
  // Corners go top, right, bottom, left, each half away from the centre along an axis, and are
  // joined by round-capped strokes of the given radius.
  const float xy[] = {cx, cy - half, cx + half, cy, cx, cy + half, cx - half, cy};
  AddLoop(layer, xy, 4, radius);
}

void AddDiamond(Coverage* layer, float cx, float cy, float half) {
  // Same corners as AddDiamondOutline, filled instead of stroked.
  const float xy[] = {cx, cy - half, cx + half, cy, cx, cy + half, cx - half, cy};
  AddConvexPolygon(layer, xy, 4);
}

void AddRect(Coverage* layer, float left, float top, float right, float bottom) {
  const float xy[] = {left, top, right, top, right, bottom, left, bottom};
  AddConvexPolygon(layer, xy, 4);
}

// Vertical gradient from top colour at y0 to bottom colour at y1.
auto Vertical(Rgb top, Rgb bottom, float y0, float y1) {
  // The lambda ignores x and maps y0 to top and y1 to bottom, e.g. with y0 = 44 and y1 = 98 a row
  // at 71 gets t = 0.5; rows outside y0..y1 pass t outside 0..1 to MixRgb, and y0 must differ from
  // y1.
  return [=](float, float y) { return MixRgb(top, bottom, (y - y0) / (y1 - y0)); };
}

// Three-stop vertical gradient, the middle stop halfway.
auto Vertical3(Rgb top, Rgb middle, Rgb bottom, float y0, float y1) {
  return [=](float, float y) {
    const float t = (y - y0) / (y1 - y0);
    // Below t = 0.5 the mix runs top to middle with 2t, so t = 0.25 is halfway between them; from
    // 0.5 on, 2t - 1 runs 0..1 from middle to bottom.
    return t < 0.5f ? MixRgb(top, middle, 2.0f * t) : MixRgb(middle, bottom, 2.0f * t - 1.0f);
  };
}

// Brightest at centreX, falling to edge colour at the given half width.
auto Horizontal(Rgb centre, Rgb edge, float centreX, float halfWidth) {
  // The gradient is symmetric about centreX, and x = centreX ± halfWidth gives t = 1, the edge
  // colour.
  return [=](float x, float) { return MixRgb(centre, edge, std::fabs(x - centreX) / halfWidth); };
}

// ---- 01: title card -------------------------------------------------------

Canvas DrawTitleCard() {
  constexpr int32_t kWidth = 960, kHeight = 600;
  constexpr float kCentreX = 480.0f;
  constexpr float kTitleTop = 214.0f;
  constexpr float kShadowOffset = 5.0f; // pixels down and right
  constexpr float kRuleAbove = 186.0f, kRuleBelow = 370.0f, kRuleHalf = 430.0f;
  const TextStyle title{18.0f, 7.0f, 2.0f, 0.10f};
  const TextStyle subtitle{4.5f, 1.4f, 2.2f, 0.0f};
  // The letters' box bottom: the top plus kGlyphHeightUnits scaled by the style's unit.
  const float titleBottom = kTitleTop + kGlyphHeightUnits * title.unit;

  Canvas canvas = MakeCanvas(kWidth, kHeight);
  Coverage layer = MakeCoverage(kWidth, kHeight);

  // Stars go down first so every later layer paints over them.
  AddStars(&layer, 0x4b3d2a19u, 70, 0.0f, 0.0f, kWidth, kHeight);
  PaintSolid(&canvas, layer, kStarWhite, 1.0f);

  // Each Paint uses only the current coverage, so it is cleared between layers; otherwise the
  // stars would be painted again in the rules' gradient.
  ClearCoverage(&layer);
  // Two rules from x 50 to 910, at y 186 above the title and y 370 between title and subtitle.
  AddCapsule(&layer, kCentreX - kRuleHalf, kRuleAbove, kCentreX + kRuleHalf, kRuleAbove, 1.0f);
  AddCapsule(&layer, kCentreX - kRuleHalf, kRuleBelow, kCentreX + kRuleHalf, kRuleBelow, 1.0f);
  // Ice at x 480 fading to violet at the rules' ends, x 50 and 910.
  Paint(&canvas, layer, 1.0f, Horizontal(kIce, kViolet, kCentreX, kRuleHalf));

  // Drop shadow first, then the letters over it: a little depth.
  ClearCoverage(&layer);
  // The shadow is painted before the letters, so the letters cover it except along its lower right
  // edge.
  AddTextCentred(&layer, "KORVESSA", kCentreX + kShadowOffset, kTitleTop + kShadowOffset, title);
  PaintSolid(&canvas, layer, kDeepViolet, 1.0f);
  ClearCoverage(&layer);
  AddTextCentred(&layer, "KORVESSA", kCentreX, kTitleTop, title);
  // The gradient spans the stroke-padded box, title top minus radius 7 to bottom plus 7, so the
  // round stroke ends also fall inside 0..1.
  Paint(&canvas, layer, 1.0f, Vertical3(kIce, kCyan, kMagenta, kTitleTop - title.radius, titleBottom + title.radius));

  ClearCoverage(&layer);
  constexpr float kSubtitleTop = 398.0f;
  const char* kSubtitle = "A REALTIME AUDIOVISUAL DEMO";
  AddTextCentred(&layer, kSubtitle, kCentreX, kSubtitleTop, subtitle);
  // Half the subtitle's width plus 24 px puts each ornament's centre 24 px beyond the text's end;
  // with half-size 7 that leaves about 17 px between them.
  const float ornamentX = 0.5f * TextWidth(kSubtitle, subtitle) + 24.0f;
  // The ornaments sit at the vertical middle of the subtitle's glyph box.
  const float ornamentY = kSubtitleTop + 0.5f * kGlyphHeightUnits * subtitle.unit;
  AddDiamond(&layer, kCentreX - ornamentX, ornamentY, 7.0f);
  AddDiamond(&layer, kCentreX + ornamentX, ornamentY, 7.0f);
  PaintSolid(&canvas, layer, kIce, 1.0f);
  return canvas;
}

// ---- 02: swinging motif card ----------------------------------------------

Canvas DrawCrystalCard() {
  constexpr int32_t kWidth = 960, kHeight = 600;
  constexpr float kCx = 480.0f, kCy = 255.0f;
  constexpr int32_t kRays = 12;
  Canvas canvas = MakeCanvas(kWidth, kHeight);
  Coverage layer = MakeCoverage(kWidth, kHeight);

  // Rays between the diamonds, alternately long and short.
  for (int32_t i = 0; i < kRays; ++i) {
    // Angles are 15, 45, ..., 345 degrees, so no ray lies on the diamond axes (0, 90, 180, 270)
    // where the outline corners are.
    const float a = (15.0f + 30.0f * static_cast<float>(i)) * kPi / 180.0f;
    // Even i (15, 75, 135 ... degrees) reach radius 250, past the outermost diamond's corners at
    // 210; odd i stop at 200.
    const float outer = (i % 2 == 0) ? 250.0f : 200.0f;
    AddCapsule(&layer, kCx + 95.0f * std::cos(a), kCy + 95.0f * std::sin(a), kCx + outer * std::cos(a),
               kCy + outer * std::sin(a), 1.4f);
  }
  // Side streaks: the card reads as one wide shape while it swings.
  AddCapsule(&layer, 40.0f, kCy, 245.0f, kCy, 1.2f);
  // The streaks span 40..245 and 715..920, each 235 px from the centre 480, so the card stays
  // symmetric.
  AddCapsule(&layer, 715.0f, kCy, 920.0f, kCy, 1.2f);
  // Gold at x 480 turning orange at 480 ± 440, exactly the streaks' outer ends.
  Paint(&canvas, layer, 1.0f, Horizontal(kGold, kOrange, kCx, 440.0f));

  // Three nested outlines, outermost first, each painted in its own colour on a cleared layer.
  const float halves[] = {210.0f, 165.0f, 120.0f};
  const float strokes[] = {3.0f, 2.5f, 2.0f};
  const Rgb colours[] = {kMagenta, kViolet, kCyan};
  for (int32_t i = 0; i < 3; ++i) {
    ClearCoverage(&layer);
    AddDiamondOutline(&layer, kCx, kCy, halves[i], strokes[i]);
    PaintSolid(&canvas, layer, colours[i], 1.0f);
  }

  // Solid core with a window cut through it.
  ClearCoverage(&layer);
  // The window diamond is built on its own coverage and carved from the core before painting, so a
  // 24-half diamond hole stays in the 72-half core.
  AddDiamond(&layer, kCx, kCy, 72.0f);
  Coverage window = MakeCoverage(kWidth, kHeight);
  AddDiamond(&window, kCx, kCy, 24.0f);
  CarveCoverage(&layer, window);
  // The gradient covers the core's own height, y 183 to 327.
  Paint(&canvas, layer, 1.0f, Vertical(kWhite, kGold, kCy - 72.0f, kCy + 72.0f));

  ClearCoverage(&layer);
  const TextStyle caption{7.0f, 2.2f, 2.2f, 0.0f};
  AddTextCentred(&layer, "LIGHT IN MOTION", kCx, 505.0f, caption);
  // With unit 7 the caption's gradient runs from y 505 to 547.
  Paint(&canvas, layer, 1.0f, Vertical(kIce, kCyan, 505.0f, 505.0f + 6.0f * caption.unit));
  return canvas;
}

// ---- 04: greetings --------------------------------------------------------

Canvas DrawGreetings() {
  constexpr int32_t kWidth = 640, kHeight = 600;
  constexpr float kCx = 320.0f;
  constexpr float kInset = 14.0f, kCornerArm = 46.0f;
  Canvas canvas = MakeCanvas(kWidth, kHeight);
  Coverage layer = MakeCoverage(kWidth, kHeight);

  // Corner brackets frame the card without closing it.
  const float l = kInset, t = kInset, r = kWidth - kInset, b = kHeight - kInset;
  // With inset 14 the corners are (14, 14), (626, 14), (14, 586) and (626, 586); each gets two 46
  // px arms from the same point, so the round caps form the joint.
  AddCapsule(&layer, l, t, l + kCornerArm, t, 2.0f);
  AddCapsule(&layer, l, t, l, t + kCornerArm, 2.0f);
  AddCapsule(&layer, r, t, r - kCornerArm, t, 2.0f);
  AddCapsule(&layer, r, t, r, t + kCornerArm, 2.0f);
  AddCapsule(&layer, l, b, l + kCornerArm, b, 2.0f);
  AddCapsule(&layer, l, b, l, b - kCornerArm, 2.0f);
  AddCapsule(&layer, r, b, r - kCornerArm, b, 2.0f);
  AddCapsule(&layer, r, b, r, b - kCornerArm, 2.0f);
  PaintSolid(&canvas, layer, kViolet, 1.0f);

  ClearCoverage(&layer);
  const TextStyle header{9.0f, 2.8f, 2.0f, 0.0f};
  constexpr float kHeaderTop = 44.0f;
  AddTextCentred(&layer, "GREETINGS", kCx, kHeaderTop, header);
  // Gold to orange from y 44 to 98 (6 units of 9).
  Paint(&canvas, layer, 1.0f, Vertical(kGold, kOrange, kHeaderTop, kHeaderTop + 6.0f * header.unit));

  ClearCoverage(&layer);
  // A 300 px rule at y 116, between the header and the first name at 150.
  AddCapsule(&layer, kCx - 150.0f, 116.0f, kCx + 150.0f, 116.0f, 1.5f);
  Paint(&canvas, layer, 1.0f, Horizontal(kGold, kMagenta, kCx, 150.0f));

  const char* const lines[] = {"PIXEL PUSHERS",    "TRACKER WIZARDS", "SHADER POETS",     "CHIPTUNE HEROES",
                               "PARTY ORGANISERS", "EVERY DEMO CREW", "AND YOU, WATCHING"};
  const TextStyle body{5.0f, 1.6f, 2.0f, 0.0f};
  constexpr float kFirstLine = 150.0f, kLineStep = 58.0f;
  // Seven rows at 150 + 58 i, the last at 498; the count must match lines.
  for (int32_t i = 0; i < 7; ++i) {
    ClearCoverage(&layer);
    AddTextCentred(&layer, lines[i], kCx, kFirstLine + kLineStep * static_cast<float>(i), body);
    // The last line is white; the others alternate cyan (even i) and pink (odd i), so each line is
    // painted on its own.
    const Rgb colour = i == 6 ? kWhite : (i % 2 == 0 ? kCyan : kPink);
    PaintSolid(&canvas, layer, colour, 1.0f);
  }
  return canvas;
}

// ---- 06: break flash (RGBA, soft) -----------------------------------------

Canvas DrawBurst() {
  constexpr int32_t kWidth = 960, kHeight = 600;
  constexpr float kCx = 480.0f, kCy = 300.0f;
  constexpr int32_t kRays = 16;
  constexpr float kRayBaseHalf = 11.0f;
  Canvas canvas = MakeCanvas(kWidth, kHeight);
  Coverage layer = MakeCoverage(kWidth, kHeight);

  // Wide soft light behind everything: this is where the alpha gets soft.
  AddDisc(&layer, kCx, kCy, 120.0f);
  // The 120 px disc is blurred wide before painting; kJobs gives this picture kMagenta as its
  // fringe, the same colour as this glow.
  BlurCoverage(&layer, 48);
  PaintSolid(&canvas, layer, kMagenta, 0.95f);

  ClearCoverage(&layer);
  for (int32_t i = 0; i < kRays; ++i) {
    // Sixteen rays 22.5 degrees apart, shifted half a step to 11.25 degrees.
    const float a = (360.0f / kRays * static_cast<float>(i) + 11.25f) * kPi / 180.0f;
    const float length = (i % 2 == 0) ? 292.0f : 185.0f;
    const float ux = std::cos(a), uy = std::sin(a);
    // Each ray is a triangle: two base points 11 px either side of the centre along (-uy, ux),
    // square to the ray, and a tip at length, so every ray is 22 px wide at its root.
    const float xy[] = {kCx - uy * kRayBaseHalf, kCy + ux * kRayBaseHalf, kCx + ux * length, kCy + uy * length,
                        kCx + uy * kRayBaseHalf, kCy - ux * kRayBaseHalf};
    AddConvexPolygon(&layer, xy, 3);
  }
  // The ring at 172 lies inside the short rays' tips at 185.
  AddRing(&layer, kCx, kCy, 172.0f, 2.5f);
  // The glow is copied from the sharp layer before that layer is touched; it is painted first so
  // the sharp rays land on top of it.
  Coverage glow = layer;
  BlurCoverage(&glow, 10);
  PaintSolid(&canvas, glow, kPink, 0.85f);
  // A one-step blur only softens the rays' edges before the main paint.
  BlurCoverage(&layer, 1);
  Paint(&canvas, layer, 1.0f, [](float x, float y) {
    // Colour depends on distance from the centre: white there, ice at 292, the long rays' tip,
    // e.g. halfway at d = 146.
    const float d = std::sqrt((x - kCx) * (x - kCx) + (y - kCy) * (y - kCy));
    return MixRgb(kWhite, kIce, d / 292.0f);
  });

  ClearCoverage(&layer);
  // A small blurred core, painted last so it sits over where all the rays meet.
  AddDisc(&layer, kCx, kCy, 42.0f);
  BlurCoverage(&layer, 4);
  PaintSolid(&canvas, layer, kWhite, 1.0f);
  return canvas;
}

// ---- 03: ring emblem beside the ovals (drawn additively) -------------------

Canvas DrawEmblem() {
  constexpr int32_t kSide = 600;
  constexpr float kC = 300.0f;
  constexpr int32_t kTicks = 60;
  Canvas canvas = MakeCanvas(kSide, kSide);
  Coverage layer = MakeCoverage(kSide, kSide);

  // Rings at 288 and 182 in cyan, then a thin violet ring at 276 between them.
  AddRing(&layer, kC, kC, 288.0f, 1.5f);
  AddRing(&layer, kC, kC, 182.0f, 1.2f);
  PaintSolid(&canvas, layer, kCyan, 1.0f);
  ClearCoverage(&layer);
  AddRing(&layer, kC, kC, 276.0f, 0.8f);
  PaintSolid(&canvas, layer, kViolet, 1.0f);

  // Dial ticks, longer every 30 degrees.
  ClearCoverage(&layer);
  for (int32_t i = 0; i < kTicks; ++i) {
    // Sixty ticks 6 degrees apart; every fifth (each 30 degrees) is major, running 240..268 with a
    // 1.8 stroke instead of 250..264 with 1.0.
    const float a = static_cast<float>(i) * (360.0f / kTicks) * kPi / 180.0f;
    const bool major = i % 5 == 0;
    const float r0 = major ? 240.0f : 250.0f, r1 = major ? 268.0f : 264.0f;
    AddCapsule(&layer, kC + r0 * std::cos(a), kC + r0 * std::sin(a), kC + r1 * std::cos(a), kC + r1 * std::sin(a),
               major ? 1.8f : 1.0f);
  }
  PaintSolid(&canvas, layer, kIce, 1.0f);

  // Lettering all the way round: the unit is chosen so the text closes the circle.
  ClearCoverage(&layer);
  // kRound must be exactly kLetters characters long; if the two disagree the lettering leaves a
  // gap or overlaps where it closes.
  const char* kRound = "KORVESSA * ECHO * HALO * GLOW * ";
  constexpr float kTextRadius = 192.0f;
  constexpr float kLetterGap = 2.0f;
  constexpr float kLetters = 32.0f;            // characters in kRound
  constexpr float kNameMiddle = 3.5f;          // KORVESSA spans letters 0..7
  constexpr float kStepDeg = 360.0f / kLetters;
  // The unit makes 32 advances of (kGlyphWidthUnits + gap) units add up to the circumference 2 *
  // pi * 192, about 1206.4 px.
  const TextStyle round{2.0f * kPi * kTextRadius / (kLetters * (kGlyphWidthUnits + kLetterGap)), 1.9f, kLetterGap,
                        0.0f};
  // The text is centred on the given angle; shift it so KORVESSA sits at 12 o'clock.
  const float centreDeg = -90.0f + kStepDeg * (0.5f * (kLetters - 1.0f) - kNameMiddle);
  // The text's middle is character 15.5 and KORVESSA's is 3.5, so the centre goes (15.5 - 3.5) *
  // 11.25 = 135 degrees past -90, to 45; character 3.5 then lands at 45 - 135 = -90, the top of
  // the picture since y points down.
  AddTextOnCircle(&layer, kRound, kC, kC, kTextRadius, centreDeg, round);
  PaintSolid(&canvas, layer, kGold, 1.0f);

  // Three tilted orbits inside the lettering, each with its bead.
  ClearCoverage(&layer);
  // Ellipses with half axes 168 and 58 at tilts 30, 90 and 150 degrees, each traced by 180
  // capsules.
  constexpr float kOrbitLong = 168.0f, kOrbitShort = 58.0f;
  constexpr int32_t kOrbitPieces = 180;
  Coverage beads = MakeCoverage(kSide, kSide);
  for (int32_t orbit = 0; orbit < 3; ++orbit) {
    const float tilt = (30.0f + 60.0f * static_cast<float>(orbit)) * kPi / 180.0f;
    const float ct = std::cos(tilt), st = std::sin(tilt);
    float px = 0.0f, py = 0.0f;
    for (int32_t k = 0; k <= kOrbitPieces; ++k) {
      const float u = 2.0f * kPi * static_cast<float>(k) / kOrbitPieces;
      const float ex = kOrbitLong * std::cos(u), ey = kOrbitShort * std::sin(u);
      const float x = kC + ex * ct - ey * st, y = kC + ex * st + ey * ct;
      // Point k = 0 only sets the start; the loop runs to k = 180, which returns to it, so each
      // ellipse closes.
      if (k > 0) AddCapsule(&layer, px, py, x, y, 1.8f);
      px = x;
      py = y;
    }
    // Beads sit at parameter 70, 180 and 290 degrees on their ellipses; beads have their own
    // coverage so they can be white and painted after the orbits.
    const float u = (70.0f + 110.0f * static_cast<float>(orbit)) * kPi / 180.0f;
    const float ex = kOrbitLong * std::cos(u), ey = kOrbitShort * std::sin(u);
    AddDisc(&beads, kC + ex * ct - ey * st, kC + ex * st + ey * ct, 7.0f);
  }
  PaintSolid(&canvas, layer, kMagenta, 1.0f);
  PaintSolid(&canvas, beads, kWhite, 1.0f);

  // The monogram sits on a dim disc over the orbits: no slivers of black between them.
  ClearCoverage(&layer);
  // The disc's radius 84 exceeds the orbits' short half axis 58, so it covers where all three
  // orbits cross near the centre.
  AddDisc(&layer, kC, kC, 84.0f);
  PaintSolid(&canvas, layer, kDeepViolet, 0.6f);
  ClearCoverage(&layer);
  AddRing(&layer, kC, kC, 84.0f, 2.0f);
  PaintSolid(&canvas, layer, kPink, 1.0f);

  // Monogram in the middle.
  ClearCoverage(&layer);
  constexpr float kMonogramUnit = 14.0f;
  AddGlyphMapped(&layer, 'K', kC - 2.0f * kMonogramUnit, kC - 3.0f * kMonogramUnit, kMonogramUnit, 0.0f, 0.0f,
                 kMonogramUnit, 5.0f);
  // White at y 255 to cyan at 345, 45 px either side of the centre.
  Paint(&canvas, layer, 1.0f, Vertical(kWhite, kCyan, kC - 45.0f, kC + 45.0f));
  return canvas;
}

// ---- 05: credits on a glass panel (RGBA, soft) ------------------------------

constexpr Rgb kPanel{0.03f, 0.02f, 0.11f};

Canvas DrawCredits() {
  // At scale 1.3 the 1160 px width covers 1508 display pixels from x -50.
  constexpr int32_t kWidth = 1160, kHeight = 700;
  // Drawn at 1.3 from x = -50: picture x 592 lands on the display's centre.
  constexpr float kCx = 592.0f;
  // An 800 x 460 panel whose centre x, (192 + 992) / 2, is kCx.
  constexpr float kPanelLeft = 192.0f, kPanelRight = 992.0f, kPanelTop = 120.0f, kPanelBottom = 580.0f;
  Canvas canvas = MakeCanvas(kWidth, kHeight);
  Coverage layer = MakeCoverage(kWidth, kHeight);

  AddRect(&layer, kPanelLeft, kPanelTop, kPanelRight, kPanelBottom);
  // The blur softens the panel's edges into alpha; kJobs passes kPanel as this picture's fringe,
  // the same colour.
  BlurCoverage(&layer, 10);
  PaintSolid(&canvas, layer, kPanel, 0.72f); // dark enough to read over white squares

  // Lit edges of the panel, with their own glow.
  ClearCoverage(&layer);
  // Lines along the panel's top and bottom, inset 30 px from its sides.
  AddCapsule(&layer, kPanelLeft + 30.0f, kPanelTop, kPanelRight - 30.0f, kPanelTop, 1.2f);
  AddCapsule(&layer, kPanelLeft + 30.0f, kPanelBottom, kPanelRight - 30.0f, kPanelBottom, 1.2f);
  Coverage glow = layer;
  BlurCoverage(&glow, 6);
  PaintSolid(&canvas, glow, kCyan, 0.9f);
  // Ice at kCx fading to violet 400 px out, at the panel's sides.
  Paint(&canvas, layer, 1.0f, Horizontal(kIce, kViolet, kCx, 400.0f));

  // The text gets its own coverage; glow is reassigned from it, dropping the edge glow already
  // painted.
  Coverage text = MakeCoverage(kWidth, kHeight);
  const TextStyle header{9.0f, 2.6f, 2.0f, 0.0f};
  constexpr float kHeaderTop = 160.0f;
  AddTextCentred(&text, "KORVESSA", kCx, kHeaderTop, header);
  glow = text;
  BlurCoverage(&glow, 7);
  // The blur spreads the thin strokes out, so the blurred coverage is amplified by 2.5 before
  // painting.
  AmplifyCoverage(&glow, 2.5f);
  PaintSolid(&canvas, glow, kOrange, 0.8f);
  // Gradient from y 160 to 214 (6 units of 9).
  Paint(&canvas, text, 1.0f, Vertical(kWhite, kGold, kHeaderTop, kHeaderTop + 6.0f * header.unit));

  ClearCoverage(&text);
  const char* const lines[] = {"PICTURES DRAWN BY CODE", "MUSIC PLAYED BY CODE", "LETTERS MADE OF LINES",
                               "GLOW MADE OF ECHOES"};
  const TextStyle body{5.0f, 1.6f, 2.0f, 0.0f};
  constexpr float kFirstLine = 290.0f, kLineStep = 62.0f;
  for (int32_t i = 0; i < 4; ++i) {
    // All four lines share one coverage because they share colours, so one blur gives their glow;
    // rows fall at 290, 352, 414 and 476, inside the panel's bottom at 580.
    AddTextCentred(&text, lines[i], kCx, kFirstLine + kLineStep * static_cast<float>(i), body);
  }
  glow = text;
  BlurCoverage(&glow, 5);
  AmplifyCoverage(&glow, 2.5f);
  PaintSolid(&canvas, glow, kMagenta, 0.8f);
  PaintSolid(&canvas, text, kIce, 1.0f);
  return canvas;
}

// ---- 07: closing screen ----------------------------------------------------

Canvas DrawClosing() {
  // Full display size at scale 1.
  constexpr int32_t kWidth = 1440, kHeight = 900;
  constexpr float kCx = 720.0f;
  constexpr float kHorizon = 640.0f;
  constexpr float kSunY = 610.0f, kSunRadius = 200.0f;
  Canvas canvas = MakeCanvas(kWidth, kHeight);
  Coverage layer = MakeCoverage(kWidth, kHeight);

  // Stars stop at y 620, 20 px above the horizon; any behind the sun are covered because the sun
  // is painted after them.
  AddStars(&layer, 0x9e3779b9u, 170, 0.0f, 0.0f, kWidth, kHorizon - 20.0f);
  PaintSolid(&canvas, layer, kStarWhite, 1.0f);

  // Striped sun setting on the horizon.
  ClearCoverage(&layer);
  // The sun spans y 410..810, but the cut removes everything from the horizon at 640 down.
  AddDisc(&layer, kCx, kSunY, kSunRadius);
  Coverage cut = MakeCoverage(kWidth, kHeight);
  AddRect(&cut, 0.0f, kHorizon, kWidth, kHeight);
  constexpr int32_t kStripes = 6;
  for (int32_t k = 0; k < kStripes; ++k) {
    // Stripes start at 520, 540, ..., 620 and thicken from 3 to 11 px (3 + 1.6 k), so the gaps
    // widen towards the horizon.
    const float top = 520.0f + 20.0f * static_cast<float>(k);
    AddRect(&cut, 0.0f, top, kWidth, top + 3.0f + 1.6f * static_cast<float>(k));
  }
  CarveCoverage(&layer, cut);
  // Gold at the sun's top, 410, to magenta at the horizon, 640.
  Paint(&canvas, layer, 1.0f, Vertical(kGold, kMagenta, kSunY - kSunRadius, kHorizon));

  // A dim floor under the grid: where lines meet at shallow angles no black
  // slivers are left between them.
  ClearCoverage(&layer);
  // The floor under the grid starts at the horizon.
  AddRect(&layer, 0.0f, kHorizon, kWidth, kHeight);
  Paint(&canvas, layer, 1.0f, Vertical(kFloorGlow, kFloorDark, kHorizon, kHeight));

  // Perspective floor: rows close up towards the horizon, columns meet at the sun.
  ClearCoverage(&layer);
  AddCapsule(&layer, 0.0f, kHorizon, kWidth, kHorizon, 1.6f);
  float rowY = kHorizon + 8.0f;
  // Rows start at 648 and each gap is 1.35 times the last: 648, 658.8, 673.4, 693.1 and so on
  // until a row reaches 902.
  for (float gap = 8.0f; rowY < kHeight + 2.0f; gap *= 1.35f, rowY += gap) {
    // Rows thicken with depth: radius 1.1 at 648 and about 4.1 at 900.
    AddCapsule(&layer, 0.0f, rowY, kWidth, rowY, 1.0f + 0.012f * (rowY - kHorizon));
  }
  constexpr float kColumnStart = 662.0f, kColumnSpacing = 150.0f; // spacing at the bottom edge
  // Twenty-nine columns whose bottom ends are 150 px apart, from x -1380 to 2820.
  for (int32_t i = -14; i <= 14; ++i) {
    const float bottomX = kCx + kColumnSpacing * static_cast<float>(i);
    // f = 22 / 260, about 0.085, the same for every column.
    const float f = (kColumnStart - kHorizon) / (kHeight - kHorizon);
    // Each top point lies on the line from (720, 640) to its bottom point, so all columns aim at
    // the sun's centre on the horizon while stopping 22 px below it; e.g. i = 1 runs from x 732.7
    // to 870.
    AddCapsule(&layer, kCx + (bottomX - kCx) * f, kColumnStart, bottomX, kHeight, 1.2f);
  }
  Paint(&canvas, layer, 1.0f, Vertical(kViolet, kMagenta, kHorizon, kHeight));

  ClearCoverage(&layer);
  const TextStyle thanks{11.0f, 3.4f, 2.0f, 0.0f};
  constexpr float kThanksTop = 84.0f;
  AddTextCentred(&layer, "THANKS FOR WATCHING", kCx, kThanksTop, thanks);
  // Gradient from y 84 to 150 (6 units of 11).
  Paint(&canvas, layer, 1.0f, Vertical(kWhite, kCyan, kThanksTop, kThanksTop + 6.0f * thanks.unit));

  ClearCoverage(&layer);
  const TextStyle name{7.0f, 2.2f, 2.0f, 0.0f};
  constexpr float kNameTop = 200.0f;
  AddTextCentred(&layer, "KORVESSA", kCx, kNameTop, name);
  const float half = 0.5f * TextWidth("KORVESSA", name);
  const float mid = kNameTop + 3.0f * name.unit;
  // Lines at the name's mid-height, y 221, run from 30 to 140 px beyond each end of the text.
  AddCapsule(&layer, kCx - half - 140.0f, mid, kCx - half - 30.0f, mid, 1.2f);
  AddCapsule(&layer, kCx + half + 30.0f, mid, kCx + half + 140.0f, mid, 1.2f);
  PaintSolid(&canvas, layer, kPink, 1.0f);

  ClearCoverage(&layer);
  const TextStyle small{4.0f, 1.3f, 2.2f, 0.0f};
  // Two small lines at y 290 and 330.
  AddTextCentred(&layer, "PICTURES AND MUSIC MADE BY ITS OWN CODE", kCx, 290.0f, small);
  AddTextCentred(&layer, "SEE YOU AT THE NEXT PARTY", kCx, 330.0f, small);
  PaintSolid(&canvas, layer, kIce, 1.0f);
  return canvas;
}

// ---- the three small pictures, loaded and never drawn -----------------------

Canvas DrawTinyDiamond() { // grey
  // Painted only in white, which MakePictures relies on when it keeps one channel for the grey
  // file.
  Canvas canvas = MakeCanvas(32, 32);
  Coverage layer = MakeCoverage(32, 32);
  AddDiamondOutline(&layer, 16.0f, 16.0f, 12.0f, 1.5f);
  AddDisc(&layer, 16.0f, 16.0f, 3.0f);
  PaintSolid(&canvas, layer, kWhite, 1.0f);
  return canvas;
}

Canvas DrawTinyFace() {
  Canvas canvas = MakeCanvas(64, 64);
  Coverage layer = MakeCoverage(64, 64);
  AddRing(&layer, 32.0f, 32.0f, 26.0f, 2.5f);
  PaintSolid(&canvas, layer, kCyan, 1.0f);
  ClearCoverage(&layer);
  AddDisc(&layer, 24.0f, 26.0f, 3.5f);
  AddDisc(&layer, 40.0f, 26.0f, 3.5f);
  AddArc(&layer, 32.0f, 32.0f, 15.0f, 2.0f, 30.0f, 150.0f);
  PaintSolid(&canvas, layer, kGold, 1.0f);
  return canvas;
}

// The pink glow fades into alpha, matching the kPink fringe this picture gets in kJobs.
Canvas DrawTinyGlow() { // RGBA
  Canvas canvas = MakeCanvas(64, 64);
  Coverage layer = MakeCoverage(64, 64);
  AddDisc(&layer, 32.0f, 32.0f, 14.0f);
  BlurCoverage(&layer, 5);
  PaintSolid(&canvas, layer, kPink, 1.0f);
  ClearCoverage(&layer);
  AddDisc(&layer, 32.0f, 32.0f, 6.0f);
  PaintSolid(&canvas, layer, kWhite, 1.0f);
  return canvas;
}

// One output file: draw builds the canvas, colourType picks both the conversion and the PNG type,
// and fringe is read only for RGBA.
struct PictureJob {
  const char* name;
  int32_t colourType; // PNG_COLOR_TYPE_GRAY, _RGB or _RGB_ALPHA
  Canvas (*draw)();
  Rgb fringe; // colour under alpha 0, RGBA only
};

// Files are written in this order; the first failure stops the rest.
const PictureJob kJobs[] = {
    {"01.png", PNG_COLOR_TYPE_RGB, DrawTitleCard, {}},
    {"02.png", PNG_COLOR_TYPE_RGB, DrawCrystalCard, {}},
    {"03.png", PNG_COLOR_TYPE_RGB, DrawEmblem, {}},
    {"04.png", PNG_COLOR_TYPE_RGB, DrawGreetings, {}},
    {"05.png", PNG_COLOR_TYPE_RGB_ALPHA, DrawCredits, kPanel},
    {"06.png", PNG_COLOR_TYPE_RGB_ALPHA, DrawBurst, kMagenta},
    {"07.png", PNG_COLOR_TYPE_RGB, DrawClosing, {}},
    {"aa.png", PNG_COLOR_TYPE_GRAY, DrawTinyDiamond, {}},
    {"velmo.png", PNG_COLOR_TYPE_RGB, DrawTinyFace, {}},
    {"fendra.png", PNG_COLOR_TYPE_RGB_ALPHA, DrawTinyGlow, kPink},
};

} // namespace

// Draws each job, converts the canvas to the job's pixel layout and writes dir/name; on the first
// failure it sets error to "name: reason" and returns false, leaving earlier files on disk, and
// error is not touched on success.
bool MakePictures(const std::string& dir, std::string* error) {
  for (const PictureJob& job : kJobs) {
    const Canvas canvas = job.draw();
    std::vector<uint8_t> pixels;
    if (job.colourType == PNG_COLOR_TYPE_RGB_ALPHA) {
      pixels = CanvasToRgba(canvas, job.fringe);
    } else {
      pixels = CanvasToRgb(canvas);
      // In-place compaction keeps every third byte (red): writes go to index i while reads come
      // from 3i, which no earlier write has reached, e.g. 32 x 32 gives 3072 bytes shrunk to 1024.
      if (job.colourType == PNG_COLOR_TYPE_GRAY) {
        // Painted in white, so any channel is the grey.
        for (size_t i = 0; i < pixels.size() / 3; ++i) pixels[i] = pixels[i * 3];
        pixels.resize(pixels.size() / 3);
      }
    }
    // The reason is collected locally so error changes only on failure.
    std::string reason;
    if (!WritePng(dir + "/" + job.name, canvas.width, canvas.height, job.colourType, pixels, &reason)) {
      *error = std::string(job.name) + ": " + reason;
      return false;
    }
  }
  return true;
}

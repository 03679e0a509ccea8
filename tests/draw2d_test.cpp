// The 2D drawing layer: state storage and limiting, the OpenGL records, the
// blend table, the transform, the primitives and suspension, checked by
// reading back pixels, OpenGL state and (through feedback mode) the vertices sent.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <vector>

#include "platform/gfx/display.h"
#include "platform/gfx/draw2d.h"
#include "platform/gfx/picture.h"
#include "scenes/stage.h"
#include "tests/support/gl_display.h"

namespace {

// ResetTestDrawing is expected to leave a black frame and a white drawing colour, so the box and
// oval tests below look for kWhite inside a shape and kBlack outside it.
constexpr Rgb kBlack{0, 0, 0};
constexpr Rgb kWhite{255, 255, 255};
constexpr float kVertexTolerance = 2e-3f; // window-coordinate rounding in feedback mode

// Current colour as the bytes it was given with.
std::vector<int> CurrentColorBytes() {
  GLfloat color[4];
  glGetFloatv(GL_CURRENT_COLOR, color);
  std::vector<int> bytes;
  // OpenGL returns each channel as a float from 0 to 1, so scaling by 255 and rounding gives the
  // byte back: a byte of 127 reads as 0.498 and returns as 127.
  for (GLfloat c : color) bytes.push_back(static_cast<int>(std::lround(c * 255.0f)));
  return bytes;
}

// Each of the three channels must differ by at most tolerance; a tolerance of 1 absorbs rounding
// in blending and modulation.
bool Near(const Rgb& a, const Rgb& b, int tolerance) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

// A vertex as OpenGL received it, back in display coordinates (y downwards).
struct SentVertex {
  float x = 0.0f, y = 0.0f, s = 0.0f, t = 0.0f;
};

// Runs draw in feedback mode; OpenGL hands back every primitive as triangles.
std::vector<std::vector<SentVertex>> SentTriangles(const std::function<void()>& draw) {
  constexpr GLint kFloatsPerVertex = 11; // x, y, z, RGBA, STRQ
  // This holds 65536 floats; a draw that sends more makes glRenderMode return a negative count,
  // which the EXPECT_GE below reports.
  std::vector<GLfloat> buffer(1 << 16);
  glFeedbackBuffer(static_cast<GLsizei>(buffer.size()), GL_3D_COLOR_TEXTURE, buffer.data());
  // In feedback mode nothing is rasterised, so the frame is left untouched while the vertices are
  // recorded.
  glRenderMode(GL_FEEDBACK);
  draw();
  // Leaving feedback mode returns how many floats were written.
  const GLint used = glRenderMode(GL_RENDER);
  std::vector<std::vector<SentVertex>> triangles;
  EXPECT_GE(used, 0) << "feedback buffer overflow";
  for (GLint i = 0; i < used;) {
    const GLfloat token = buffer[i++];
    // Only polygon tokens are expected; any other token stops the parse, because its length is not
    // known here.
    if (token != GL_POLYGON_TOKEN) {
      ADD_FAILURE() << "unexpected feedback token " << token;
      break;
    }
    // Each polygon token is followed by its vertex count and then count blocks of kFloatsPerVertex
    // floats.
    const GLint count = static_cast<GLint>(buffer[i++]);
    std::vector<SentVertex> polygon;
    for (GLint k = 0; k < count; ++k, i += kFloatsPerVertex) {
      // Window y grows upwards, so H - y turns it back into display y; s and t sit at offsets 7
      // and 8, after x, y, z and RGBA.
      polygon.push_back({buffer[i], static_cast<float>(H) - buffer[i + 1], buffer[i + 7], buffer[i + 8]});
    }
    triangles.push_back(polygon);
  }
  return triangles;
}

// This matches within kVertexTolerance on both axes in any polygon, so vertex order and vertices
// repeated between triangles do not matter.
bool HasVertex(const std::vector<std::vector<SentVertex>>& triangles, float x, float y) {
  for (const auto& polygon : triangles) {
    for (const SentVertex& v : polygon) {
      if (std::fabs(v.x - x) < kVertexTolerance && std::fabs(v.y - y) < kVertexTolerance) return true;
    }
  }
  return false;
}

class Draw2dTest : public ::testing::Test {
 protected:
  // This runs before every test, so each case starts on the test display with the drawing state
  // ResetTestDrawing sets.
  void SetUp() override {
    EnsureTestDisplay();
    ResetTestDrawing();
  }
  void TearDown() override {
    // A test that fails while drawing is suspended would otherwise leave later tests unable to
    // draw.
    if (DrawingSuspended()) ResumeDrawing();
  }
};

// ---- colour and alpha ----

TEST_F(Draw2dTest, SetColorStoresUnchangedAndSendsLimitedBytes) {
  // r, g and b are the values requested; drawn holds them limited to 0..255, e.g. -5 becomes 0 and
  // 300 becomes 255.
  struct Case {
    int32_t r, g, b;
    Rgb drawn;
  };
  const Case cases[] = {
      {-5, 300, 128, {0, 255, 128}},
      {256, 256, 256, {255, 255, 255}},
      {0, 1, 254, {0, 1, 254}},
      {std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(), 255, {0, 255, 255}},
  };
  // Each case checks the pixel, the drawing state (which keeps the raw values, even INT32_MIN) and
  // the OpenGL records (which hold the limited bytes).
  for (const Case& c : cases) {
    SetColor(c.r, c.g, c.b);
    DrawRect(0, 0, 8, 8);
    EXPECT_EQ(ReadPixel(4, 4), c.drawn) << "SetColor(" << c.r << ", " << c.g << ", " << c.b << ")";
    EXPECT_EQ(CurrentDrawingState().color_red, c.r);
    EXPECT_EQ(CurrentDrawingState().color_green, c.g);
    EXPECT_EQ(CurrentDrawingState().color_blue, c.b);
    EXPECT_EQ(CurrentGlRecords().color[0], c.drawn.r);
    EXPECT_EQ(CurrentGlRecords().color[1], c.drawn.g);
    EXPECT_EQ(CurrentGlRecords().color[2], c.drawn.b);
  }
}

TEST_F(Draw2dTest, SetAlphaStoresUnchangedAndSendsTheTruncatedByte) {
  struct Case {
    float alpha;
    int byte;
  };
  // The byte is alpha * 255 truncated and limited: 0.1 gives 25.5, so 25; 0.5 gives 127.5, so 127;
  // NaN gives 0 and infinity gives 255.
  const Case cases[] = {
      {0.1f, 25}, {0.5f, 127}, {1.0f, 255}, {5.6f, 255}, {-1.0f, 0}, {0.0f, 0},
      {std::numeric_limits<float>::quiet_NaN(), 0}, {std::numeric_limits<float>::infinity(), 255},
  };
  SetColor(10, 20, 30);
  for (const Case& c : cases) {
    SetAlpha(c.alpha);
    // The RGB bytes must stay 10, 20, 30: SetAlpha changes only the fourth channel.
    EXPECT_EQ(CurrentColorBytes(), (std::vector<int>{10, 20, 30, c.byte})) << "SetAlpha(" << c.alpha << ")";
    EXPECT_EQ(CurrentGlRecords().color[3], c.byte) << "SetAlpha(" << c.alpha << ")";
    const float stored = CurrentDrawingState().color_alpha;
    // The float is compared exactly, and NaN never equals itself, so the NaN case is checked with
    // isnan.
    EXPECT_TRUE(stored == c.alpha || (std::isnan(stored) && std::isnan(c.alpha))) << "stored unchanged";
  }
  // SetColor keeps the alpha byte of the last SetAlpha.
  SetAlpha(0.5f);
  SetColor(1, 2, 3);
  EXPECT_EQ(CurrentColorBytes(), (std::vector<int>{1, 2, 3, 127}));
}

TEST_F(Draw2dTest, PrimitivesDoNotResendTheColour) {
  SetColor(200, 100, 50);
  // This changes OpenGL's colour directly, so the layer's records still hold 200, 100, 50.
  glColor4ub(0, 255, 0, 255); // behind the layer's back
  DrawRect(0, 0, 8, 8);
  EXPECT_EQ(ReadPixel(4, 4), (Rgb{0, 255, 0})) << "the rectangle uses whatever colour OpenGL holds";
  SetColor(200, 100, 50);
}

TEST_F(Draw2dTest, SetClsColorLimitsWhatClsFills) {
  // -1 is limited to 0 and 999 to 255 for the clear, while the state keeps -1 and 999.
  SetClsColor(-1, 128, 999);
  Cls();
  EXPECT_EQ(ReadPixel(700, 450), (Rgb{0, 128, 255}));
  // (0, H - 1) is the bottom-left pixel, the corner farthest from the first probe.
  EXPECT_EQ(ReadPixel(0, H - 1), (Rgb{0, 128, 255})) << "Cls fills the whole back buffer";
  EXPECT_EQ(CurrentDrawingState().clscolor_red, -1);
  EXPECT_EQ(CurrentDrawingState().clscolor_blue, 999);
  GLfloat clear[4];
  glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
  // The clear colour's alpha is 1.
  EXPECT_EQ(clear[3], 1.0f);
}

// ---- blend modes ----

TEST_F(Draw2dTest, SetBlendAppliesEachRowOfTheTable) {
  struct Case {
    int32_t mode;
    bool blend, alphaTest;
    // For modes outside the table, 0 and 9, both blending and the alpha test are expected to be
    // off.
    GLenum src, dst; // (GL_ONE, GL_ONE): the row leaves the function unchanged
  };
  const Case cases[] = {
      {kBlendAlphaTest, false, true, GL_ONE, GL_ONE},
      {kBlendOpaque, false, false, GL_ONE, GL_ONE},
      {kBlendAlpha, true, false, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA},
      {kBlendAdditive, true, false, GL_SRC_ALPHA, GL_ONE},
      {kBlendMultiply, true, false, GL_DST_COLOR, GL_ZERO},
      {0, false, false, GL_ONE, GL_ONE},
      {9, false, false, GL_ONE, GL_ONE},
  };
  for (const Case& c : cases) {
    // Each case starts with blending and the alpha test on and a pass-everything alpha function,
    // so any row that switches them off or changes them shows it.
    glBlendFunc(GL_ONE, GL_ONE); // a function no row sets, to see "unchanged"
    glEnable(GL_BLEND);
    glEnable(GL_ALPHA_TEST);
    glAlphaFunc(GL_ALWAYS, 0.0f);
    // A different mode goes first, so the mode under test is not already recorded as applied and
    // SetBlend really sends it.
    SetBlend(c.mode == kBlendAlpha ? kBlendAdditive : kBlendAlpha); // a different row first
    // Resetting the function after that first call lets rows that leave the function alone read
    // back as (GL_ONE, GL_ONE).
    glBlendFunc(GL_ONE, GL_ONE);
    SetBlend(c.mode);
    EXPECT_EQ(glIsEnabled(GL_BLEND) == GL_TRUE, c.blend) << "mode " << c.mode;
    EXPECT_EQ(glIsEnabled(GL_ALPHA_TEST) == GL_TRUE, c.alphaTest) << "mode " << c.mode;
    EXPECT_EQ(GlInteger(GL_BLEND_SRC), static_cast<GLint>(c.src)) << "mode " << c.mode;
    EXPECT_EQ(GlInteger(GL_BLEND_DST), static_cast<GLint>(c.dst)) << "mode " << c.mode;
    // The alpha-test row must also install GL_GEQUAL with a reference of 0.5.
    if (c.alphaTest) {
      EXPECT_EQ(GlInteger(GL_ALPHA_TEST_FUNC), GL_GEQUAL);
      GLfloat reference = 0.0f;
      glGetFloatv(GL_ALPHA_TEST_REF, &reference);
      EXPECT_EQ(reference, 0.5f);
    }
    // The drawing state and the records both end up holding the requested mode, including the
    // out-of-table values 0 and 9.
    EXPECT_EQ(CurrentDrawingState().blend_mode, c.mode);
    EXPECT_EQ(CurrentGlRecords().blend_mode, c.mode);
  }
}

// SetBlend compares against the recorded mode, so OpenGL state changed behind the layer's back is
// not repaired by repeating the same mode.
TEST_F(Draw2dTest, SetBlendWithTheAppliedModeSendsNothing) {
  SetBlend(kBlendAlpha);
  ASSERT_TRUE(glIsEnabled(GL_BLEND));
  glDisable(GL_BLEND); // behind the layer's back
  SetBlend(kBlendAlpha);
  EXPECT_FALSE(glIsEnabled(GL_BLEND)) << "the second SetBlend(kBlendAlpha) must not send anything";
  SetBlend(kBlendAdditive);
  EXPECT_TRUE(glIsEnabled(GL_BLEND)) << "a different mode is applied";
  EXPECT_EQ(GlInteger(GL_BLEND_DST), GL_ONE);
}

TEST_F(Draw2dTest, FirstSetBlendAfterOpeningAppliesEvenModeOne) {
  // After OpenDisplay, no blend mode counts as applied, so the next SetBlend is sent even when its
  // mode equals a mode used earlier.
  ASSERT_TRUE(OpenDisplay(W, H, 32, 60, 0));
  glDisable(GL_ALPHA_TEST); // behind the layer's back
  SetBlend(kBlendAlphaTest);
  EXPECT_TRUE(glIsEnabled(GL_ALPHA_TEST)) << "nothing is recorded as applied after opening";
}

TEST_F(Draw2dTest, BlendModesMixColoursAsExpected) {
  struct Case {
    int32_t mode;
    float alpha;
    Rgb expected; // over a grey 100 background, drawing (200, 0, 0)
  };
  // Alpha byte 127 for 0.5: 127 / 255 = 0.498.
  const Case cases[] = {
      {kBlendAlpha, 0.5f, {150, 50, 50}},  // 200 * 0.498 + 100 * 0.502
      {kBlendAdditive, 0.5f, {200, 100, 100}}, // 100 + 200 * 0.498
      {kBlendMultiply, 0.5f, {78, 0, 0}},      // 100 * 200 / 255
      {kBlendAlphaTest, 0.4f, {100, 100, 100}}, // alpha test drops alpha < 0.5
      {kBlendAlphaTest, 0.5f, {100, 100, 100}}, // byte 127 is just below 0.5
      {kBlendAlphaTest, 1.0f, {200, 0, 0}},
      {kBlendOpaque, 0.1f, {200, 0, 0}}, // no blending, no test: opaque
  };
  for (const Case& c : cases) {
    // Each case redraws a fresh grey 100 frame before switching to the mode under test.
    SetBlend(kBlendAlphaTest);
    SetClsColor(100, 100, 100);
    Cls();
    SetBlend(c.mode);
    SetColor(200, 0, 0);
    SetAlpha(c.alpha);
    DrawRect(0, 0, 16, 16);
    // The pixel (8, 8) lies inside the 16 x 16 rectangle; with the alpha-test mode at 0.5, the
    // byte 127 (0.498) fails GL_GEQUAL 0.5, so the grey survives.
    const Rgb got = ReadPixel(8, 8);
    EXPECT_TRUE(Near(got, c.expected, 1)) << "mode " << c.mode << ", alpha " << c.alpha << ": got " << got
                                          << ", expected " << c.expected;
  }
}

// ---- transform ----

TEST_F(Draw2dTest, TransformIsRecomputedInSinglePrecision) {
  SetDrawRotation(30.0f);
  SetDrawScale(2.0f, 0.5f);
  const DrawingState& s = CurrentDrawingState();
  // cos 30 = 0.8660254 and sin 30 = 0.5 as floats, times the scales.
  EXPECT_EQ(s.tform_ix, 1.7320508f);
  // The matrix is ix = cos * sx, iy = -sin * sy, jx = sin * sx, jy = cos * sy: -0.5 * 0.5 = -0.25,
  // 0.5 * 2 = 1 and 0.8660254 * 0.5 = 0.4330127, compared exactly as floats.
  EXPECT_EQ(s.tform_iy, -0.25f);
  EXPECT_EQ(s.tform_jx, 1.0f);
  EXPECT_EQ(s.tform_jy, 0.4330127f);
  EXPECT_EQ(s.tform_rot, 30.0f);
  EXPECT_EQ(s.tform_scale_x, 2.0f);
}

// Filled boxes: inside pixels lit, the pixels just outside each edge dark.
TEST_F(Draw2dTest, RectanglesLandWhereTheTransformPutsThem) {
  struct Case {
    const char* what;
    float rotation, scaleX, scaleY;
    float x, y, width, height;
    int left, top, right, bottom; // covered pixel box, right and bottom exclusive
  };
  // Turned 90 about its corner, a 50 x 10 rectangle at (100, 100) runs 50 down and 10 left, giving
  // x 90..100 and y 100..150; scaled 2 x 1 and then turned, 10 x 10 becomes 20 x 10 and covers x
  // 90..100 and y 100..120.
  const Case cases[] = {
      {"plain", 0, 1, 1, 100, 100, 50, 10, 100, 100, 150, 110},
      {"turned 90 clockwise about its corner", 90, 1, 1, 100, 100, 50, 10, 90, 100, 100, 150},
      {"negative width extends to the left", 0, 1, 1, 100, 100, -20, 10, 80, 100, 100, 110},
      {"scaled along its own axes", 0, 2, 3, 10, 10, 5, 5, 10, 10, 20, 25},
      {"scaled, then turned", 90, 2, 1, 100, 100, 10, 10, 90, 100, 100, 120},
      {"half turn", 180, 1, 1, 100, 100, 20, 10, 80, 90, 100, 100},
  };
  for (const Case& c : cases) {
    // Each case starts from a cleared frame and an identity transform, so earlier rectangles
    // cannot light the probes.
    ResetTestDrawing();
    SetDrawRotation(c.rotation);
    SetDrawScale(c.scaleX, c.scaleY);
    DrawRect(c.x, c.y, c.width, c.height);
    const std::vector<uint8_t> frame = ReadBackBufferRgb();
    // The outside probes sit at the middle of each edge, one pixel beyond it; left and top are the
    // first covered pixels.
    const int midX = (c.left + c.right) / 2, midY = (c.top + c.bottom) / 2;
    EXPECT_EQ(PixelAt(frame, c.left, c.top), kWhite) << c.what << ": top-left inside";
    EXPECT_EQ(PixelAt(frame, c.right - 1, c.bottom - 1), kWhite) << c.what << ": bottom-right inside";
    EXPECT_EQ(PixelAt(frame, c.left - 1, midY), kBlack) << c.what << ": left of it";
    EXPECT_EQ(PixelAt(frame, c.right, midY), kBlack) << c.what << ": right of it";
    EXPECT_EQ(PixelAt(frame, midX, c.top - 1), kBlack) << c.what << ": above it";
    EXPECT_EQ(PixelAt(frame, midX, c.bottom), kBlack) << c.what << ": below it";
  }
}

TEST_F(Draw2dTest, RectangleCoversTheWholeDisplay) {
  DrawRect(0, 0, static_cast<float>(W), static_cast<float>(H));
  const std::vector<uint8_t> frame = ReadBackBufferRgb();
  size_t dark = 0;
  // Every byte of every channel must be 255, so a missing edge row or column anywhere fails.
  for (uint8_t byte : frame) dark += byte != 255;
  EXPECT_EQ(dark, 0u);
}

TEST_F(Draw2dTest, RectangleVerticesSitOnThePixelGrid) {
  const auto triangles = SentTriangles([] { DrawRect(100, 200, 50, 10); });
  ASSERT_EQ(triangles.size(), 2u) << "one quad";
  // The corners must land on whole pixel coordinates; a half-pixel shift would move them by 0.5,
  // well beyond kVertexTolerance.
  for (const auto& [x, y] : {std::pair{100.0f, 200.0f}, {150.0f, 200.0f}, {150.0f, 210.0f}, {100.0f, 210.0f}}) {
    EXPECT_TRUE(HasVertex(triangles, x, y)) << "corner (" << x << ", " << y << "), no half-pixel offset";
  }
}

// ---- ovals ----

TEST_F(Draw2dTest, OvalVertexCountFollowsTheUnscaledSize) {
  struct Case {
    float width, height;
    int32_t count;
  };
  // A negative width counts like its positive value (-100 x 60 gives 80, as 100 x 60 does); zero,
  // NaN and 13.9 x 0 give the same 12 as 10 x 10.
  const Case cases[] = {
      {10, 10, 12}, {27, 27, 24}, {100, 60, 80}, {0, 0, 12}, {-100, 60, 80}, {13.9f, 0, 12},
      {30, 2, 16},  {1000, 1000, 1000}, {std::numeric_limits<float>::quiet_NaN(), 10, 12},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(OvalVertexCount(c.width, c.height), c.count) << c.width << " x " << c.height;
  }
  SetDrawScale(3.0f, 3.0f);
  EXPECT_EQ(OvalVertexCount(10, 10), 12) << "the scale does not change the count";
}

TEST_F(Draw2dTest, OvalSendsOnePolygonStartingAtItsRightEnd) {
  struct Case {
    float width, height;
  };
  for (const Case& c : {Case{10, 10}, Case{27, 27}, Case{100, 60}}) {
    const float x = 300.0f, y = 200.0f;
    const auto triangles = SentTriangles([&] { DrawOval(x, y, c.width, c.height); });
    const int32_t n = OvalVertexCount(c.width, c.height);
    // Feedback splits the convex polygon into triangles, and n vertices give n - 2 of them.
    EXPECT_EQ(static_cast<int32_t>(triangles.size()), n - 2) << "a convex polygon of " << n << " vertices";
    // The oval fills the box from (x, y), so its centre is (x + rx, y + ry), its right end (x +
    // 2rx, y + ry) and its top (x + rx, y).
    const float rx = c.width * 0.5f, ry = c.height * 0.5f;
    EXPECT_TRUE(HasVertex(triangles, x + 2 * rx, y + ry)) << "first vertex: right end";
    EXPECT_TRUE(HasVertex(triangles, x + rx, y)) << "top, a quarter turn on (n is a multiple of 4)";
  }
  // A 10 x 10 oval has 12 vertices, 30 degrees apart, anticlockwise from the right end.
  const auto triangles = SentTriangles([] { DrawOval(300.0f, 200.0f, 10.0f, 10.0f); });
  // Centre (305, 205), radius 5: the second vertex is at 30 degrees, x = 305 + 5 * 0.866 =
  // 309.330127, y = 205 - 5 * 0.5 = 202.5, upwards because display y runs down.
  const std::pair<float, float> vertices[12] = {
      {310.0f, 205.0f},      {309.330127f, 202.5f}, {307.5f, 200.669873f}, {305.0f, 200.0f},
      {302.5f, 200.669873f}, {300.669873f, 202.5f}, {300.0f, 205.0f},      {300.669873f, 207.5f},
      {302.5f, 209.330127f}, {305.0f, 210.0f},      {307.5f, 209.330127f}, {309.330127f, 207.5f}};
  for (const auto& [vx, vy] : vertices)
    EXPECT_TRUE(HasVertex(triangles, vx, vy)) << "vertex (" << vx << ", " << vy << ")";
}

// The rectangle's corners run clockwise on the screen and the oval's vertices
// anticlockwise (first vertex at the right end, then upwards). OpenGL's window
// y runs upwards, so the rectangle is a back face and the oval a front face.
TEST_F(Draw2dTest, VertexOrderShowsInTheWinding) {
  glEnable(GL_CULL_FACE);
  // Culling back faces must hide the rectangle and keep the oval; culling front faces must do the
  // reverse.
  for (GLenum culled : {GL_BACK, GL_FRONT}) {
    // Clearing between passes stops the first pass's shapes from showing in the second.
    Cls();
    glCullFace(culled);
    DrawRect(10, 10, 20, 20);
    DrawOval(100, 10, 20, 20);
    const std::vector<uint8_t> frame = ReadBackBufferRgb();
    EXPECT_EQ(PixelAt(frame, 20, 20), culled == GL_FRONT ? kWhite : kBlack) << "rectangle, culling " << culled;
    EXPECT_EQ(PixelAt(frame, 110, 20), culled == GL_BACK ? kWhite : kBlack) << "oval, culling " << culled;
  }
  // The default cull state is restored, so later tests draw with culling off.
  glDisable(GL_CULL_FACE);
  glCullFace(GL_BACK);
}

TEST_F(Draw2dTest, OvalFillsItsBox) {
  // A 40 x 20 oval at (100, 100) has its centre at (120, 110) and its right end at x = 140.
  DrawOval(100, 100, 40, 20);
  const std::vector<uint8_t> frame = ReadBackBufferRgb();
  EXPECT_EQ(PixelAt(frame, 120, 110), kWhite) << "centre";
  EXPECT_EQ(PixelAt(frame, 138, 110), kWhite) << "near the right end";
  EXPECT_EQ(PixelAt(frame, 141, 110), kBlack) << "beyond the right end";
  EXPECT_EQ(PixelAt(frame, 101, 101), kBlack) << "box corner is outside the ellipse";
  EXPECT_EQ(PixelAt(frame, 120, 99), kBlack) << "above the top";
}

// ---- pictures ----

// A 3 x 3 picture with distinct corner colours, unfiltered so texels stay sharp.
TImage* TestPicture() {
  // The static picture, and whatever DrawPicture stores in it such as its texture, lives for every
  // test in the process; a width of 0 means it is not built yet.
  static TImage picture;
  if (picture.width == 0) {
    picture.width = 3;
    picture.height = 3;
    picture.channels = 4;
    picture.flags = 0;
    // All pixels start opaque white, so the centre texel (1, 1) and the corner (2, 2) stay white.
    picture.pixels.assign(3 * 3 * 4, 255);
    auto set = [](int x, int y, uint8_t r, uint8_t g, uint8_t b) {
      // Pixels are stored row by row, four bytes each.
      uint8_t* p = &picture.pixels[(static_cast<size_t>(y) * 3 + x) * 4];
      p[0] = r, p[1] = g, p[2] = b;
    };
    set(0, 0, 255, 0, 0);
    set(2, 0, 0, 255, 0);
    set(0, 2, 0, 0, 255);
  }
  return &picture;
}

TEST_F(Draw2dTest, PictureIsOneTexturedQuadOverItsTextureCorner) {
  TImage* picture = TestPicture();
  const auto triangles = SentTriangles([&] { DrawPicture(picture, 100, 50, 0); });
  ASSERT_NE(picture->texture, 0u) << "the first draw makes the texture";
  ASSERT_EQ(picture->textureWidth, 4);
  ASSERT_EQ(triangles.size(), 2u);
  // The picture fills 3 of the texture's 4 columns and rows, so its far edge sits at 3/4 in s and
  // t.
  const float umax = 3.0f / 4.0f;
  struct Corner {
    float x, y, s, t;
  };
  for (const Corner& k : {Corner{100, 50, 0, 0}, Corner{103, 50, umax, 0}, Corner{103, 53, umax, umax},
                          Corner{100, 53, 0, umax}}) {
    bool found = false;
    for (const auto& polygon : triangles) {
      for (const SentVertex& v : polygon) {
        // Texture coordinates are compared exactly; only positions get kVertexTolerance.
        found = found || (std::fabs(v.x - k.x) < kVertexTolerance && std::fabs(v.y - k.y) < kVertexTolerance &&
                          v.s == k.s && v.t == k.t);
      }
    }
    EXPECT_TRUE(found) << "corner (" << k.x << ", " << k.y << ") with texcoord (" << k.s << ", " << k.t << ")";
  }
}

TEST_F(Draw2dTest, PictureDrawsItsPixelsAndKeepsTheRecordsTrue) {
  TImage* picture = TestPicture();
  SetDrawScale(10.0f, 10.0f);
  DrawPicture(picture, 100, 100, 0);
  const std::vector<uint8_t> frame = ReadBackBufferRgb();
  // At scale 10 the picture covers 100..130 on both axes and each texel is 10 pixels, so (105,
  // 105) falls in texel (0, 0), (125, 105) in (2, 0) and (105, 125) in (0, 2).
  EXPECT_EQ(PixelAt(frame, 105, 105), (Rgb{255, 0, 0})) << "first pixel of the first row at the top-left";
  EXPECT_EQ(PixelAt(frame, 125, 105), (Rgb{0, 255, 0})) << "top-right";
  EXPECT_EQ(PixelAt(frame, 105, 125), (Rgb{0, 0, 255})) << "bottom-left";
  EXPECT_EQ(PixelAt(frame, 115, 115), kWhite);
  EXPECT_EQ(PixelAt(frame, 131, 115), kBlack) << "nothing beyond the picture";

  EXPECT_TRUE(CurrentGlRecords().texture_enabled);
  EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
  EXPECT_EQ(CurrentGlRecords().bound_texture, picture->texture);
  EXPECT_EQ(static_cast<GLuint>(GlInteger(GL_TEXTURE_BINDING_2D)), picture->texture);

  // Colour modulates the texels.
  SetDrawScale(1.0f, 1.0f);
  SetColor(128, 128, 128);
  // At scale 1, (301, 301) falls in the white centre texel, so the grey 128 colour shows as 128.
  DrawPicture(picture, 300, 300, 0);
  EXPECT_TRUE(Near(ReadPixel(301, 301), Rgb{128, 128, 128}, 1));

  // A rectangle turns texturing off again, once.
  DrawRect(0, 0, 2, 2);
  EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
  EXPECT_FALSE(CurrentGlRecords().texture_enabled);
}

TEST_F(Draw2dTest, NullPictureDrawsNothing) {
  testing::internal::CaptureStderr();
  // A null picture must print nothing on stderr, draw nothing and leave texturing off.
  DrawPicture(nullptr, 0, 0, 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(ReadPixel(0, 0), kBlack);
  EXPECT_FALSE(CurrentGlRecords().texture_enabled);
  EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
}

// ---- suspension ----

TEST_F(Draw2dTest, SuspensionSendsNothingAndResumeSyncs) {
  // A local picture starts with no texture, so the check below shows that a suspended DrawPicture
  // makes none.
  TImage picture;
  picture.width = 2;
  picture.height = 2;
  picture.channels = 4;
  picture.pixels.assign(2 * 2 * 4, 255);

  // This white mark covers 5..15 on both axes; a suspended Cls would erase it if it were sent.
  DrawRect(5, 5, 10, 10); // a mark a suspended Cls must leave alone
  SuspendDrawing();
  ASSERT_TRUE(DrawingSuspended());
  SetColor(10, 20, 30);
  SetAlpha(0.2f);
  SetBlend(kBlendAdditive);
  DrawRect(0, 0, static_cast<float>(W), static_cast<float>(H));
  DrawOval(0, 0, 100, 100);
  DrawPicture(&picture, 0, 0, 0);
  SetClsColor(50, 60, 70);
  Cls();
  SetDrawRotation(45.0f);

  // The colour is still the white that ResetTestDrawing left, so the suspended SetColor and
  // SetAlpha sent nothing.
  EXPECT_EQ(CurrentColorBytes(), (std::vector<int>{255, 255, 255, 255})) << "no colour sent";
  EXPECT_FALSE(glIsEnabled(GL_BLEND)) << "no blend mode sent";
  GLfloat clear[4];
  glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
  EXPECT_EQ(clear[0], 0.0f) << "no clear colour sent";
  const std::vector<uint8_t> frame = ReadBackBufferRgb();
  EXPECT_EQ(PixelAt(frame, W / 2, H / 2), kBlack) << "nothing drawn";
  EXPECT_EQ(PixelAt(frame, 10, 10), kWhite) << "nothing cleared";
  EXPECT_EQ(picture.texture, 0u) << "no texture made";
  // The state follows every call.
  const DrawingState& s = CurrentDrawingState();
  EXPECT_EQ(s.color_green, 20);
  EXPECT_EQ(s.color_alpha, 0.2f);
  EXPECT_EQ(s.blend_mode, kBlendAdditive);
  EXPECT_EQ(s.clscolor_blue, 70);
  EXPECT_EQ(s.tform_rot, 45.0f);

  // Texturing is turned on while suspended to show that ResumeDrawing sends the recorded state,
  // including texturing off.
  glEnable(GL_TEXTURE_2D); // stray state a skipped frame may have left
  ResumeDrawing();
  EXPECT_FALSE(DrawingSuspended());
  // 0.2 * 255 is 51, so the resumed alpha byte is 51.
  EXPECT_EQ(CurrentColorBytes(), (std::vector<int>{10, 20, 30, 51}));
  EXPECT_TRUE(glIsEnabled(GL_BLEND));
  EXPECT_EQ(GlInteger(GL_BLEND_DST), GL_ONE);
  glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
  // The clear colour's blue is the stored 70 divided by 255.
  EXPECT_EQ(clear[2], 70.0f / 255.0f);
  EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
  const GlRecords& r = CurrentGlRecords();
  EXPECT_EQ(r.blend_mode, kBlendAdditive);
  EXPECT_EQ(r.color[0], 10);
  EXPECT_EQ(r.color[3], 51);
  EXPECT_FALSE(r.texture_enabled);
}

} // namespace

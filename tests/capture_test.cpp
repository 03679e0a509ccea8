// Capture textures: sizing, the set-up's texture state, the frame copy and the
// bracket every glow effect runs in, on the real off-screen display.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <sstream>
#include <ostream>
#include <string>
#include <vector>

#include "glow/capture.h"
#include "glow/effects.h"
#include "platform/gfx/display.h"
#include "platform/gfx/draw2d.h"
#include "platform/numbers.h"
#include "scenes/stage.h"
#include "tests/support/gl_display.h"
#include "tests/support/glow_fixture.h"

namespace {

// Bytes per texel in the RGBA buffers that ReadTexels returns; used as the stride when walking or
// indexing them.
constexpr size_t kRgbaBytes = 4;

using CaptureGl = GlowTest;

// Returns -1 when the lengths differ, so a size mismatch can never pass as zero differing bytes;
// otherwise it counts the positions whose bytes differ.
int64_t CountDifferentBytes(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  if (a.size() != b.size()) return -1;
  int64_t count = 0;
  for (size_t i = 0; i < a.size(); ++i) count += a[i] != b[i] ? 1 : 0;
  return count;
}

// Level-0 size and internal format, plus the wrap and filter parameters, of one 2D texture as
// QueryTexture reads them back.
struct TextureShape {
  GLint width = 0, height = 0, internalFormat = 0;
  GLint wrapS = 0, wrapT = 0, magFilter = 0, minFilter = 0;
};

// Binds the texture only for the queries and then rebinds whatever GL_TEXTURE_BINDING_2D held, so
// inspecting a texture does not change the binding the code under test sees next.
TextureShape QueryTexture(uint32_t texture) {
  TextureShape shape;
  GLint bound = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  glBindTexture(GL_TEXTURE_2D, texture);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &shape.width);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &shape.height);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &shape.internalFormat);
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &shape.wrapS);
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, &shape.wrapT);
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &shape.magFilter);
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &shape.minFilter);
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));
  return shape;
}

// --- sizing -------------------------------------------------------------------

struct SideCase {
  // Display side in, expected texture side out; -1 marks a side the sizing must refuse.
  int32_t displaySide;
  int32_t textureSide;
};

// Traced cases: 257 rounds up to 512, 1 and 100 are lifted to the floor of 256, exact powers of
// two stay as they are, and 2049 exceeds 2048, so the answer is -1.
TEST(CaptureTextureSide, SmallestPowerOfTwoFrom256To2048NotBelowTheSide) {
  const SideCase cases[] = {{256, 256},   {257, 512},   {100, 256},  {1, 256},
                            {1024, 1024}, {1025, 2048}, {2048, 2048}, {2049, -1}};
  for (const SideCase& c : cases) {
    EXPECT_EQ(CaptureTextureSide(c.displaySide), c.textureSide) << "display side " << c.displaySide;
  }
}

TEST_F(CaptureGl, DemoDisplayGetsTexturesOf2048x1024WithTheirExtent) {
  const CaptureTextures& capture = CurrentCaptureTextures();
  EXPECT_EQ(capture.CaptureWidth, 1440.0f);
  EXPECT_EQ(capture.CaptureHeight, 900.0f);
  EXPECT_EQ(capture.CaptureTexWidth, 2048);
  EXPECT_EQ(capture.CaptureTexHeight, 1024);
  // The limits are the used extent over the texture side: 1440 / 2048 = 0.703125 and 900 / 1024 =
  // 0.87890625. Both are exact in float, so exact equality is a sound check.
  EXPECT_EQ(CaptureSMax(), 0.703125f);
  EXPECT_EQ(CaptureTMax(), 0.87890625f);
  // The frame and the glow captures must use separate names; the loop then checks that both have
  // the same storage and parameters.
  EXPECT_NE(capture.FrameTexture, capture.GlowTexture);
  for (uint32_t texture : {capture.FrameTexture, capture.GlowTexture}) {
    const TextureShape shape = QueryTexture(texture);
    EXPECT_EQ(shape.width, 2048) << "texture " << texture;
    EXPECT_EQ(shape.height, 1024) << "texture " << texture;
    EXPECT_EQ(shape.internalFormat, GL_RGBA) << "texture " << texture;
    EXPECT_EQ(shape.wrapS, GL_REPEAT) << "texture " << texture;
    EXPECT_EQ(shape.wrapT, GL_REPEAT) << "texture " << texture;
    EXPECT_EQ(shape.minFilter, GL_LINEAR) << "texture " << texture;
  }
  EXPECT_EQ(QueryTexture(capture.FrameTexture).magFilter, GL_LINEAR)
      << "only the glow texture's magnification filter ever changes";
}

// A second set-up in the same context; the demo's textures are made again
// afterwards for the other tests.
TEST_F(CaptureGl, SizesAxesIndependentlyKeepsBindingAndLeavesUnpackAlignment1) {
  // Kept by value because the set-up below replaces what CurrentCaptureTextures reports, and the
  // demo names are still needed at the end to delete them.
  const CaptureTextures demo = CurrentCaptureTextures();
  GLuint scratch = 0;
  glGenTextures(1, &scratch);
  glBindTexture(GL_TEXTURE_2D, scratch);
  // Alignment is set to 4 first so that the later read of 1 shows the set-up itself changed it.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);

  // Each axis is sized on its own: 300 rounds up to 512 and 1100 to 2048, giving a tall 512x2048
  // texture rather than a square one.
  ASSERT_TRUE(InitCaptureTextures(300, 1100));
  const CaptureTextures made = CurrentCaptureTextures();
  GLint bound = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  GLint unpackAlignment = 0;
  glGetIntegerv(GL_UNPACK_ALIGNMENT, &unpackAlignment);

  EXPECT_EQ(made.CaptureTexWidth, 512);
  EXPECT_EQ(made.CaptureTexHeight, 2048);
  EXPECT_EQ(made.CaptureWidth, 300.0f);
  EXPECT_EQ(made.CaptureHeight, 1100.0f);
  EXPECT_EQ(static_cast<GLuint>(bound), scratch) << "the caller's binding must come back";
  EXPECT_EQ(unpackAlignment, 1);
  // Fresh storage is black everywhere, in both textures.
  for (uint32_t texture : {made.FrameTexture, made.GlowTexture}) {
    const TextureShape shape = QueryTexture(texture);
    EXPECT_EQ(shape.width, 512);
    EXPECT_EQ(shape.height, 2048);
    // Only red, green and blue are tested below, so the alpha byte at i + 3 may hold anything.
    const std::vector<uint8_t> texels = ReadTexels(texture, 0).rgba;
    int64_t coloured = 0;
    for (size_t i = 0; i < texels.size(); i += kRgbaBytes) {
      coloured += (texels[i] | texels[i + 1] | texels[i + 2]) != 0 ? 1 : 0;
    }
    EXPECT_EQ(coloured, 0) << "texture " << texture << " must start black";
  }

  // Deletes both sets of capture textures and the scratch texture, then remakes the demo-sized
  // pair and rebinds the texture the fixture records, so later tests in this context start from
  // the usual state.
  const GLuint made_names[] = {made.FrameTexture, made.GlowTexture, scratch, demo.FrameTexture,
                               demo.GlowTexture};
  glDeleteTextures(5, made_names);
  ASSERT_TRUE(InitCaptureTextures(W, H));
  glBindTexture(GL_TEXTURE_2D, CurrentGlRecords().bound_texture);
}

struct RefusedSize {
  int32_t width, height;
};

TEST_F(CaptureGl, RefusesSidesOutsideTheRangeWithOneLineAndKeepsTheTextures) {
  // One case for each axis above 2048, one zero side and one negative side.
  const RefusedSize cases[] = {{2049, 900}, {1440, 4096}, {0, 900}, {1440, -3}};
  for (const RefusedSize& c : cases) {
    // Copied before each attempt so that a refused call can be shown to leave the names, the
    // texture size and the extent unchanged.
    const CaptureTextures before = CurrentCaptureTextures();
    ::testing::internal::CaptureStderr();
    const bool made = InitCaptureTextures(c.width, c.height);
    const std::string message = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(made) << c.width << "x" << c.height;
    // rfind starting at position 0 is a prefix test: it returns 0 only when the message begins
    // with that text. The next line requires exactly one newline.
    EXPECT_EQ(message.rfind("korvessa: capture textures: ", 0), 0u) << message;
    EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 1) << message;
    const CaptureTextures& after = CurrentCaptureTextures();
    EXPECT_EQ(after.FrameTexture, before.FrameTexture);
    EXPECT_EQ(after.CaptureTexWidth, before.CaptureTexWidth);
    EXPECT_EQ(after.CaptureWidth, before.CaptureWidth);
  }
}

// Closing the display drops the GL context, so the test must reopen it and remake the textures
// before the next test.
TEST_F(CaptureGl, RefusesWithoutAnOpenDisplay) {
  CloseDisplay();
  ::testing::internal::CaptureStderr();
  const bool made = InitCaptureTextures(W, H);
  const std::string message = ::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(made);
  EXPECT_NE(message.find("no display"), std::string::npos) << message;
  // A new context holds none of the old textures: make them again for the others.
  EnsureTestDisplay();
  ASSERT_TRUE(InitCaptureTextures(W, H));
}

// --- the frame copy -------------------------------------------------------------

TEST_F(CaptureGl, CaptureHoldsTheFrameUprightInTheCornerAndBlackAroundIt) {
  FillFrame(255, 255, 255);
  SetColor(255, 0, 0);
  DrawRect(0.0f, static_cast<float>(H - 10), 10.0f, 10.0f); // the display's lower-left corner
  // Pushing GL_TEXTURE_BIT around the copy saves and restores the texture bindings and enables, so
  // whatever CaptureFrame binds does not reach the drawing that follows in this test.
  glPushAttrib(GL_TEXTURE_BIT);
  CaptureFrame();
  glPopAttrib();

  const CaptureTextures& capture = CurrentCaptureTextures();
  const int32_t texW = capture.CaptureTexWidth;
  const int32_t texH = capture.CaptureTexHeight;
  const std::vector<uint8_t> texels = ReadTexels(capture.FrameTexture, 0).rgba;
  auto texel = [&](int32_t s, int32_t t) {
    // Rows are texW texels wide whatever the display width, so row t starts at t * texW, not t *
    // W.
    const size_t at = (static_cast<size_t>(t) * static_cast<size_t>(texW) + static_cast<size_t>(s)) * kRgbaBytes;
    return Rgb{texels[at], texels[at + 1], texels[at + 2]};
  };
  EXPECT_EQ(texel(5, 5), (Rgb{255, 0, 0})) << "texel (0, 0) is window pixel (0, 0), lower-left";
  // Row H - 5 lies near the top of the window, which stayed white.
  EXPECT_EQ(texel(5, H - 5), (Rgb{255, 255, 255}));
  EXPECT_EQ(texel(W - 1, H - 1), (Rgb{255, 255, 255}));

  int64_t notBlack = 0;
  int64_t notWritten = 0;
  for (int32_t t = 0; t < texH; ++t) {
    for (int32_t s = 0; s < texW; ++s) {
      const Rgb v = texel(s, t);
      // Only texels with s < W and t < H receive the copy; every other texel must still hold the
      // black the set-up gave it.
      const bool inside = s < W && t < H;
      if (!inside && (v.r | v.g | v.b) != 0) ++notBlack;
      // Every pixel inside is either white or red, and both have red 255, so a texel with zero red
      // and green is one the copy missed.
      if (inside && v.g == 0 && v.r == 0) ++notWritten;
    }
  }
  EXPECT_EQ(notBlack, 0) << "texels outside the written corner must read black";
  EXPECT_EQ(notWritten, 0) << "the whole W x H corner must hold the frame";
}

TEST_F(CaptureGl, FullFrameQuadWithIdentityMatricesReproducesTheFrame) {
  DrawPattern();
  const std::vector<uint8_t> before = ReadBackBufferRgb();
  // The quad is drawn inside the effect bracket, with an identity modelview and a white colour so
  // nothing tints the texels. Any offset or scaling between the capture and the quad would show up
  // as differing bytes.
  BeginEffectState(false);
  CaptureFrame();
  PushIdentityModelview();
  glColor3f(1.0f, 1.0f, 1.0f);
  FullFrameQuad(-1.0f, -1.0f, 1.0f, 1.0f, 0.0f);
  EndEffectState();
  const std::vector<uint8_t> after = ReadBackBufferRgb();
  EXPECT_EQ(CountDifferentBytes(before, after), 0) << "the quad must put back every pixel as it was";
  EXPECT_EQ(PixelAt(after, 0, 0), PixelAt(before, 0, 0));
}

// --- the bracket ------------------------------------------------------------------

struct GlSnapshot {
  // The fields cover the state an effect must hand back: colours, enables, blend and alpha
  // functions, binding, matrix mode, stack depths, viewport and both matrices. The defaulted ==
  // compares every field.
  std::array<GLfloat, 4> color{};
  std::array<GLfloat, 4> clearColor{};
  GLboolean blend = GL_FALSE, alphaTest = GL_FALSE, texture2d = GL_FALSE, depthTest = GL_FALSE;
  GLint blendSrc = 0, blendDst = 0, alphaFunc = 0, textureBinding = 0, matrixMode = 0;
  GLint projectionDepth = 0, modelviewDepth = 0, attribDepth = 0;
  std::array<GLint, 4> viewport{};
  std::array<GLfloat, 16> projection{}, modelview{};
  bool operator==(const GlSnapshot&) const = default;
};

GlSnapshot TakeSnapshot() {
  GlSnapshot s;
  glGetFloatv(GL_CURRENT_COLOR, s.color.data());
  glGetFloatv(GL_COLOR_CLEAR_VALUE, s.clearColor.data());
  s.blend = glIsEnabled(GL_BLEND);
  s.alphaTest = glIsEnabled(GL_ALPHA_TEST);
  s.texture2d = glIsEnabled(GL_TEXTURE_2D);
  s.depthTest = glIsEnabled(GL_DEPTH_TEST);
  glGetIntegerv(GL_BLEND_SRC, &s.blendSrc);
  glGetIntegerv(GL_BLEND_DST, &s.blendDst);
  glGetIntegerv(GL_ALPHA_TEST_FUNC, &s.alphaFunc);
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &s.textureBinding);
  glGetIntegerv(GL_MATRIX_MODE, &s.matrixMode);
  glGetIntegerv(GL_PROJECTION_STACK_DEPTH, &s.projectionDepth);
  glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &s.modelviewDepth);
  // The attribute stack depth catches a push left without its pop, even when the state that was
  // pushed happens to match.
  glGetIntegerv(GL_ATTRIB_STACK_DEPTH, &s.attribDepth);
  glGetIntegerv(GL_VIEWPORT, s.viewport.data());
  glGetFloatv(GL_PROJECTION_MATRIX, s.projection.data());
  glGetFloatv(GL_MODELVIEW_MATRIX, s.modelview.data());
  return s;
}

// Prints only part of the snapshot for failure messages. modelview[12] and [13] are the
// translation of the column-major matrix, and projection[0] is its x scale.
std::string Describe(const GlSnapshot& s) {
  std::ostringstream text;
  text << "colour";
  for (GLfloat c : s.color) text << ' ' << c;
  text << " blend " << int{s.blend} << " func " << s.blendSrc << '/' << s.blendDst << " alphaTest "
       << int{s.alphaTest} << " tex2d " << int{s.texture2d} << " binding " << s.textureBinding
       << " mode " << s.matrixMode << " stack depths " << s.projectionDepth << '/' << s.modelviewDepth
       << '/' << s.attribDepth << " modelview translation " << s.modelview[12] << ' '
       << s.modelview[13] << " projection[0] " << s.projection[0];
  return text.str();
}

struct EffectCase {
  const char* name;
  std::function<void()> run;
};

// Each effect is wrapped with fixed arguments so that one parameterised test can run them all; the
// two DownsampleGlow entries differ in their flags and colours.
const EffectCase kEffects[] = {
    {"EchoZoom", [] { EchoZoom(0.5f, 0.4f, 0.4f, 0.2f, 0.3f); }},
    {"HaloBlur", [] { HaloBlur(); }},
    {"DownsampleGlowRestoring", [] { DownsampleGlow(40.0f, false, true, 0.5f, 0.5f, 0.5f); }},
    {"DownsampleGlowAlone", [] { DownsampleGlow(40.0f, true, false, 0.8f, 0.8f, 0.8f); }},
};

// Lets gtest print a case by its name instead of dumping its bytes.
void PrintTo(const EffectCase& c, std::ostream* os) { *os << c.name; }

class EffectBracket : public CaptureGl, public ::testing::WithParamInterface<EffectCase> {};

// Entry state unlike the defaults: additive blending, a dim translucent colour,
// a bound and enabled texture and a moved modelview, so a lost restore shows.
TEST_P(EffectBracket, LeavesEveryStateTheTwoDLayerRecordsAsItFoundIt) {
  DrawPattern();
  SetBlend(kBlendAdditive);
  SetColor(10, 20, 30);
  SetAlpha(0.5f);
  GLuint scratch = 0;
  glGenTextures(1, &scratch);
  glBindTexture(GL_TEXTURE_2D, scratch);
  glEnable(GL_TEXTURE_2D);
  glMatrixMode(GL_MODELVIEW);
  // This push is undone only after the second snapshot, so an effect must leave the modelview
  // stack one deeper than the fixture left it, with the translation in place.
  glPushMatrix();
  glTranslatef(3.0f, 4.0f, 0.0f);

  // Both snapshots are taken with the test's own state in place, and the cleanup runs only after
  // the second one, so it cannot hide anything the effect left behind.
  const GlSnapshot before = TakeSnapshot();
  GetParam().run();
  const GlSnapshot after = TakeSnapshot();

  glPopMatrix();
  glDisable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, 0);
  glDeleteTextures(1, &scratch);

  EXPECT_TRUE(before == after) << "before: " << Describe(before) << "\nafter:  " << Describe(after);
}

// The generator names each instance after its case, for example
// Effects/EffectBracket.LeavesEveryStateTheTwoDLayerRecordsAsItFoundIt/HaloBlur.
INSTANTIATE_TEST_SUITE_P(Effects, EffectBracket, ::testing::ValuesIn(kEffects),
                         [](const ::testing::TestParamInfo<EffectCase>& info) {
                           return std::string(info.param.name);
                         });

} // namespace

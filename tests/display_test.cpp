// The display: OpenGL state after opening, the back buffer, reading it back,
// presenting and the failure path. Runs on SDL's off-screen driver.
#include <SDL.h>
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <string>

#include "platform/gfx/display.h"
#include "platform/gfx/draw2d.h"
#include "platform/gfx/keyboard.h"
#include "scenes/stage.h"
#include "tests/support/gl_display.h"

namespace {

// Colours compared with the pixels read back from the back buffer.
constexpr Rgb kBlack{0, 0, 0};
constexpr Rgb kRed{255, 0, 0};

// Alpha, depth and stencil sizes of the back buffer's attachments (0 when none).
GLint AttachmentSize(GLenum attachment, GLenum size) {
  auto getParameter = reinterpret_cast<PFNGLGETFRAMEBUFFERATTACHMENTPARAMETERIVPROC>(
      SDL_GL_GetProcAddress("glGetFramebufferAttachmentParameteriv"));
  GLint type = GL_NONE;
  getParameter(GL_FRAMEBUFFER, attachment, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE, &type);
  // Asking a size of an attachment point with nothing attached is an OpenGL error, so the object
  // type is checked first and an absent attachment reads as 0.
  if (type == GL_NONE) return 0;
  GLint value = -1;
  getParameter(GL_FRAMEBUFFER, attachment, size, &value);
  return value;
}

// SetUp makes sure the off-screen test display is open and the 2D layer is reset; TearDown returns
// the display kind to Offscreen, so a test that switches to Window or FullScreen does not change
// how the next test opens.
class DisplayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureTestDisplay();
    ResetTestDrawing();
  }
  void TearDown() override { SetDisplayKind(DisplayKind::Offscreen); }
};

TEST_F(DisplayTest, OpeningLeavesTheFixedOpenGLState) {
  // Disturb the state, then open afresh: opening must set every row itself.
  SetBlend(kBlendAdditive);
  SetColor(1, 2, 3);
  SetClsColor(40, 50, 60);
  glEnable(GL_SCISSOR_TEST);
  // Opening while a display is already open must reset every row of state checked below.
  ASSERT_TRUE(OpenDisplay(W, H, 32, 60, 0));
  ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

  GLfloat projection[16];
  glGetFloatv(GL_PROJECTION_MATRIX, projection);
  // glOrtho(0, W, H, 0, -1, 1), column-major.
  const GLfloat expectedProjection[16] = {2.0f / W, 0, 0, 0, 0, -2.0f / H, 0, 0, 0, 0, -1, 0, -1, 1, 0, 1};
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(projection[i], expectedProjection[i], 1e-7) << "projection[" << i << "]";
  GLfloat modelview[16];
  glGetFloatv(GL_MODELVIEW_MATRIX, modelview);
  // Indices 0, 5, 10 and 15 are the diagonal of a 4 x 4 matrix, so this checks for the identity.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(modelview[i], (i % 5 == 0) ? 1.0f : 0.0f) << "modelview[" << i << "]";

  GLint viewport[4];
  glGetIntegerv(GL_VIEWPORT, viewport);
  EXPECT_EQ(viewport[0], 0);
  EXPECT_EQ(viewport[1], 0);
  EXPECT_EQ(viewport[2], W);
  EXPECT_EQ(viewport[3], H);

  EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
  EXPECT_FALSE(glIsEnabled(GL_BLEND)) << "blend mode kBlendAlphaTest";
  EXPECT_TRUE(glIsEnabled(GL_ALPHA_TEST)) << "blend mode kBlendAlphaTest";
  // Alpha test with GL_GEQUAL and 0.5 keeps fragments whose alpha is at least half and drops the
  // rest, without blending.
  EXPECT_EQ(GlInteger(GL_ALPHA_TEST_FUNC), GL_GEQUAL);
  GLfloat alphaRef = -1.0f;
  glGetFloatv(GL_ALPHA_TEST_REF, &alphaRef);
  EXPECT_EQ(alphaRef, 0.5f);
  EXPECT_FALSE(glIsEnabled(GL_SCISSOR_TEST));
  EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
  EXPECT_FALSE(glIsEnabled(GL_CULL_FACE));

  GLfloat color[4];
  glGetFloatv(GL_CURRENT_COLOR, color);
  // The current colour starts white, so GL_MODULATE leaves textures drawn in their own colours.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(color[i], 1.0f) << "current colour " << i;
  GLfloat clear[4];
  glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
  EXPECT_EQ(clear[0], 0.0f);
  EXPECT_EQ(clear[1], 0.0f);
  EXPECT_EQ(clear[2], 0.0f);
  EXPECT_EQ(clear[3], 1.0f);
  GLint envMode = 0;
  glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &envMode);
  EXPECT_EQ(envMode, GL_MODULATE);

  // The back buffer is the framebuffer object, for drawing and reading.
  ASSERT_NE(BackBufferFramebuffer(), 0u);
  EXPECT_EQ(static_cast<GLuint>(GlInteger(GL_DRAW_FRAMEBUFFER_BINDING)), BackBufferFramebuffer());
  EXPECT_EQ(static_cast<GLuint>(GlInteger(GL_READ_FRAMEBUFFER_BINDING)), BackBufferFramebuffer());

  // The 2D layer: defaults, and records of what opening gave OpenGL.
  const DrawingState& s = CurrentDrawingState();
  EXPECT_EQ(s.color_red, 255);
  EXPECT_EQ(s.blend_mode, 1);
  EXPECT_EQ(s.clscolor_red, 0);
  EXPECT_EQ(s.tform_ix, 1.0f);
  const GlRecords& r = CurrentGlRecords();
  EXPECT_EQ(r.blend_mode, -1) << "no blend mode applied through the layer yet";
  EXPECT_EQ(r.color[0], 255);
  EXPECT_EQ(r.color[3], 255);
  EXPECT_FALSE(r.texture_enabled);
  EXPECT_EQ(r.bound_texture, 0u);
}

// Each flag set reopens the display; alpha, depth and stencil attachments must exist exactly when
// their flag is given, and red stays 8 bits in every case.
TEST_F(DisplayTest, BackBufferHasNoAlphaDepthOrStencilUnlessAsked) {
  struct Case {
    int32_t flags;
    bool alpha, depth, stencil;
  };
  const Case cases[] = {
      {0, false, false, false},
      {kDisplayAlpha, true, false, false},
      {kDisplayDepth, false, true, false},
      {kDisplayStencil, false, false, true},
      {kDisplayDepth | kDisplayStencil, false, true, true},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(OpenDisplay(W, H, 32, 60, c.flags)) << "flags " << c.flags;
    EXPECT_EQ(AttachmentSize(GL_COLOR_ATTACHMENT0, GL_FRAMEBUFFER_ATTACHMENT_ALPHA_SIZE) > 0, c.alpha)
        << "flags " << c.flags;
    // GL_ALPHA_BITS reports on the bound framebuffer, so the older query must agree with the
    // attachment.
    EXPECT_EQ(GlInteger(GL_ALPHA_BITS) > 0, c.alpha) << "flags " << c.flags;
    EXPECT_EQ(AttachmentSize(GL_COLOR_ATTACHMENT0, GL_FRAMEBUFFER_ATTACHMENT_RED_SIZE), 8) << "flags " << c.flags;
    EXPECT_EQ(AttachmentSize(GL_DEPTH_ATTACHMENT, GL_FRAMEBUFFER_ATTACHMENT_DEPTH_SIZE) > 0, c.depth)
        << "flags " << c.flags;
    EXPECT_EQ(AttachmentSize(GL_STENCIL_ATTACHMENT, GL_FRAMEBUFFER_ATTACHMENT_STENCIL_SIZE) > 0, c.stencil)
        << "flags " << c.flags;
  }
}

TEST_F(DisplayTest, BackBufferIsBlackAfterOpening) {
  // The buffer is filled white first, so a black result shows that reopening cleared it, not that
  // it was left untouched.
  SetColor(255, 255, 255);
  DrawRect(0, 0, static_cast<float>(W), static_cast<float>(H));
  ASSERT_EQ(ReadPixel(W / 2, H / 2), (Rgb{255, 255, 255}));
  ASSERT_TRUE(OpenDisplay(W, H, 32, 60, 0));
  const std::vector<uint8_t> frame = ReadBackBufferRgb();
  size_t lit = 0;
  for (uint8_t byte : frame) lit += byte != 0;
  EXPECT_EQ(lit, 0u) << "every byte of the back buffer is black";
}

// OpenGL reads rows from the bottom up; ReadBackBufferRgb must return the top row first, matching
// the y-down projection.
TEST_F(DisplayTest, ReadBackBufferPutsTheTopRowFirst) {
  SetColor(255, 0, 0);
  DrawRect(0, 0, 4, 2); // top-left corner, 4 x 2 pixels
  const std::vector<uint8_t> frame = ReadBackBufferRgb();
  EXPECT_EQ(PixelAt(frame, 0, 0), kRed) << "top-left pixel is row 0";
  EXPECT_EQ(PixelAt(frame, 3, 1), kRed);
  EXPECT_EQ(PixelAt(frame, 4, 0), kBlack) << "right of the rectangle";
  EXPECT_EQ(PixelAt(frame, 0, 2), kBlack) << "below the rectangle";
  EXPECT_EQ(PixelAt(frame, 0, H - 1), kBlack) << "the bottom row stays black";
  EXPECT_EQ(frame[0], 255);
  // Index 12 is the red byte of pixel (4, 0), just right of the rectangle, so it reads 0 only if
  // each pixel takes 3 bytes.
  EXPECT_EQ(frame[3 * 4], 0) << "rows are packed RGB, no padding";
}

TEST_F(DisplayTest, ReadBackBufferRestoresPackAlignment) {
  // 8 differs from both OpenGL's default of 4 and the 1 that tightly packed RGB rows need, so an
  // unrestored alignment shows up.
  glPixelStorei(GL_PACK_ALIGNMENT, 8);
  ReadBackBufferRgb();
  EXPECT_EQ(GlInteger(GL_PACK_ALIGNMENT), 8);
  // Back to the default of 4 for the tests that follow.
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
}

// Every presenting path: the off-screen one and the window ones, which blit
// through the default framebuffer and must leave everything as it was.
TEST_F(DisplayTest, FlipKeepsDrawingStateAndBackBuffer) {
  for (DisplayKind kind : {DisplayKind::Offscreen, DisplayKind::Window, DisplayKind::FullScreen}) {
    SetDisplayKind(kind);
    ASSERT_TRUE(OpenDisplay(W, H, 32, 60, 0));
    ASSERT_EQ(CurrentDisplayKind(), kind);
    SetClsColor(0, 0, 255);
    SetBlend(kBlendAlpha);
    SetColor(255, 0, 0);
    DrawRect(10, 10, 20, 20);
    Flip(kSyncToDisplay);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(static_cast<GLuint>(GlInteger(GL_DRAW_FRAMEBUFFER_BINDING)), BackBufferFramebuffer());
    EXPECT_EQ(static_cast<GLuint>(GlInteger(GL_READ_FRAMEBUFFER_BINDING)), BackBufferFramebuffer());
    GLfloat clear[4];
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    // The blue channel is the 255 passed to SetClsColor, scaled to 1.0.
    EXPECT_EQ(clear[2], 1.0f) << "the clear colour survives the present";
    EXPECT_TRUE(glIsEnabled(GL_BLEND));
    EXPECT_EQ(ReadPixel(15, 15), kRed) << "Flip does not clear the back buffer";
    EXPECT_EQ(CurrentDrawingState().clscolor_blue, 255);
    // Clearing after the present uses the blue clear colour, proving it is still in force.
    Cls();
    EXPECT_EQ(ReadPixel(15, 15), (Rgb{0, 0, 255}));
  }
}

TEST_F(DisplayTest, SwapIntervalFollowsTheSyncRule) {
  struct Case {
    int32_t depth, hertz, sync, interval;
  };
  // Only displays opened with a refresh rate wait for sync -1; a depth-0 window has none.
  const Case cases[] = {
      {32, 60, -1, 1}, {32, 60, 0, 0}, {32, 60, 3, 1}, {0, 60, -1, 0}, {0, 60, 1, 1}, {32, 0, -1, 0},
  };
  SetDisplayKind(DisplayKind::Window);
  for (const Case& c : cases) {
    ASSERT_TRUE(OpenDisplay(W, H, c.depth, c.hertz, 0));
    ASSERT_EQ(SDL_GL_SetSwapInterval(0), 0) << "the off-screen EGL surface accepts swap intervals";
    Flip(c.sync);
    EXPECT_EQ(SDL_GL_GetSwapInterval(), c.interval)
        << "depth " << c.depth << ", hertz " << c.hertz << ", sync " << c.sync;
  }
}

// kWindowDepth opens a window even though FullScreen was set, at the size asked for.
TEST_F(DisplayTest, WindowDepthOpensAWindowWhateverKindWasSet) {
  SetDisplayKind(DisplayKind::FullScreen);
  ASSERT_TRUE(OpenDisplay(320, 200, kWindowDepth, 60, 0));
  EXPECT_EQ(CurrentDisplayKind(), DisplayKind::Window);
  EXPECT_EQ(DisplayWidth(), 320);
  EXPECT_EQ(DisplayHeight(), 200);
}

TEST_F(DisplayTest, ARefusedDisplayReportsOneLineAndLeavesNoneOpen) {
  // Far beyond any renderbuffer or surface limit.
  testing::internal::CaptureStderr();
  // 1 << 20 is 1048576 pixels wide.
  const bool opened = OpenDisplay(1 << 20, 16, 32, 60, 0);
  const std::string message = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(opened);
  EXPECT_FALSE(DisplayIsOpen());
  EXPECT_EQ(DisplayWidth(), 0);
  // rfind with position 0 returns 0 only when the message begins with this prefix.
  EXPECT_EQ(message.rfind("korvessa: cannot open a display: ", 0), 0u) << message;
  EXPECT_EQ(message.find('\n'), message.size() - 1) << "exactly one line: " << message;

  testing::internal::CaptureStderr();
  // A zero width is refused too, and the message names the size as WIDTHxHEIGHT.
  EXPECT_FALSE(OpenDisplay(0, 900, 32, 60, 0));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("0x900"), std::string::npos);
  EXPECT_FALSE(DisplayIsOpen());
}

// SetUp opened a display, so the first call closes it and the second finds nothing to close; the
// back buffer handle must read 0 afterwards.
TEST_F(DisplayTest, CloseDisplayTwiceIsHarmless) {
  CloseDisplay();
  EXPECT_FALSE(DisplayIsOpen());
  CloseDisplay();
  EXPECT_FALSE(DisplayIsOpen());
  EXPECT_EQ(BackBufferFramebuffer(), 0u);
}

} // namespace

namespace {

// --- window events ---------------------------------------------------------------

void PushKey(Uint32 type, SDL_Keycode key) {
  // The event is zero-initialised, so only type, state and keycode carry values.
  SDL_Event event{};
  event.type = type;
  event.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
  event.key.keysym.sym = key;
  // An ASSERT inside a void helper returns from the helper only; the test goes on after a failed
  // push.
  ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
}

void PushWindowEvent(Uint8 what) {
  SDL_Event event{};
  event.type = SDL_WINDOWEVENT;
  event.window.event = what;
  ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
}

void PushQuit() {
  SDL_Event event{};
  event.type = SDL_QUIT;
  ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
}

// Events queued by opening are pumped away and key states cleared, so each test starts with no
// counts and no keys held.
class WindowEventsTest : public DisplayTest {
 protected:
  void SetUp() override {
    DisplayTest::SetUp();
    PumpWindowEvents(); // whatever opening the display queued
    ClearKeyStates();
  }
};

// Escape is pressed twice with a release between them, so the pump must report two presses.
TEST_F(WindowEventsTest, KeysReachTheKeyboardAndEscapeComesBack) {
  PushKey(SDL_KEYDOWN, SDLK_ESCAPE);
  PushKey(SDL_KEYUP, SDLK_ESCAPE);
  PushKey(SDL_KEYDOWN, SDLK_ESCAPE);
  PushKey(SDL_KEYDOWN, SDLK_a);
  const WindowEvents events = PumpWindowEvents();
  EXPECT_FALSE(SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT)) << "every pending event is handled";
  EXPECT_EQ(events.escapePresses, 2);
  EXPECT_FALSE(events.closeRequested);
  EXPECT_EQ(KeyPresses(kKeyEscape), 0) << "the pump read Escape's count";
  EXPECT_EQ(KeyPresses('A'), 1) << "other keys wait for their reader";
  EXPECT_EQ(PumpWindowEvents().escapePresses, 0) << "Escape is still held: nothing new";
  // Both keys are released so that no down flag is left for later steps.
  PushKey(SDL_KEYUP, SDLK_ESCAPE);
  PushKey(SDL_KEYUP, SDLK_a);
  PumpWindowEvents();
}

// Flip must leave the event queue alone; only PumpWindowEvents reads it.
TEST_F(WindowEventsTest, PresentingHandlesNoEvents) {
  PushKey(SDL_KEYDOWN, SDLK_ESCAPE);
  Flip(kSyncToDisplay);
  EXPECT_TRUE(SDL_HasEvent(SDL_KEYDOWN)) << "the key waits for the pump";
  EXPECT_EQ(PumpWindowEvents().escapePresses, 1);
  PushKey(SDL_KEYUP, SDLK_ESCAPE);
  PumpWindowEvents();
}

// Both losing and gaining focus must drop pending counts and down flags.
TEST_F(WindowEventsTest, FocusChangesClearCountsAndDownFlags) {
  for (Uint8 focus : {SDL_WINDOWEVENT_FOCUS_LOST, SDL_WINDOWEVENT_FOCUS_GAINED}) {
    PushKey(SDL_KEYDOWN, SDLK_a);
    PushKey(SDL_KEYDOWN, SDLK_ESCAPE);
    PushWindowEvent(focus);
    EXPECT_EQ(PumpWindowEvents().escapePresses, 0) << "the press before the focus change is lost";
    EXPECT_EQ(KeyPresses('A'), 0);
    // The down flag went too, so the key, still held, counts at its next auto-repeat.
    PushKey(SDL_KEYDOWN, SDLK_a);
    PumpWindowEvents();
    EXPECT_EQ(KeyPresses('A'), 1);
    PushKey(SDL_KEYUP, SDLK_a);
    PushKey(SDL_KEYUP, SDLK_ESCAPE);
    PumpWindowEvents();
  }
}

TEST_F(WindowEventsTest, OpeningAndClosingTheDisplayClearTheCounts) {
  PushKey(SDL_KEYDOWN, SDLK_a);
  PumpWindowEvents();
  CloseDisplay();
  EXPECT_EQ(KeyPresses('A'), 0);
  // A key is marked again while the display is closed, so reopening must clear it as well.
  KeyDown('A');
  EnsureTestDisplay();
  EXPECT_EQ(KeyPresses('A'), 0);
}

// A close request (the window manager's, or SDL's quit on the last window)
// counts for a desktop window only, once, and the events after it are handled.
TEST_F(WindowEventsTest, CloseRequestsCountForADesktopWindowOnly) {
  // Every kind is tried with both SDL's quit event and a window close event.
  for (DisplayKind kind : {DisplayKind::Offscreen, DisplayKind::FullScreen, DisplayKind::Window}) {
    SetDisplayKind(kind);
    ASSERT_TRUE(OpenDisplay(W, H, 32, 60, 0));
    // Events from opening are pumped away so that only the pushed ones count.
    PumpWindowEvents();
    for (bool quit : {true, false}) {
      if (quit) {
        PushQuit();
      } else {
        PushWindowEvent(SDL_WINDOWEVENT_CLOSE);
      }
      PushKey(SDL_KEYDOWN, SDLK_ESCAPE);
      const WindowEvents events = PumpWindowEvents();
      EXPECT_EQ(events.closeRequested, kind == DisplayKind::Window)
          << "kind " << static_cast<int>(kind) << (quit ? ", quit" : ", window close");
      EXPECT_EQ(events.escapePresses, 1) << "events after the request are still handled";
      EXPECT_FALSE(PumpWindowEvents().closeRequested) << "reported once";
      PushKey(SDL_KEYUP, SDLK_ESCAPE);
      PumpWindowEvents();
    }
  }
}

// stderr is captured so that hiding or showing the pointer must print nothing.
TEST_F(DisplayTest, MousePointerCanBeHiddenAndShown) {
  testing::internal::CaptureStderr();
  SetMouseVisible(false);
  EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);
  SetMouseVisible(true);
  EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

} // namespace

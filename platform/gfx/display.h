// display: the window (or off-screen surface), its OpenGL context and the back buffer.
//
// Every kind of display draws into one off-screen back buffer: a framebuffer
// object of width x height RGB pixels without alpha, bound for drawing and
// reading from the moment the display opens. Flip presents it:
// - FullScreen: a borderless window at the top-left, mode switched to
//   width x height at the requested refresh rate while it has the focus (asked
//   again without the rate if refused; else the desktop mode), buffer scaled to fit;
// - Window: a resizable desktop window, buffer scaled to fit, centred, aspect kept;
// - Offscreen: no window (SDL's offscreen driver, EGL); Flip never waits.
// With the OpenGL ES renderer the back buffer is that renderer's own (see
// renderer_gles2.h) and the state below is kept by it, not by OpenGL.
// After OpenDisplay the OpenGL state is: projection glOrtho(0, w, h, 0, -1, 1),
// modelview identity, viewport (0, 0, w, h), GL_TEXTURE_2D off, blend mode
// kBlendAlphaTest (GL_BLEND off, alpha test GL_GEQUAL 0.5), scissor off, colour white, clear
// colour black; both buffers cleared black.
// Coordinates: pixels, (0, 0) top-left, y downwards.
#pragma once
#include <cstdint>

#include "platform/gfx/renderer.h"

enum class DisplayKind { FullScreen, Window, Offscreen };

// Display flag bits (buffers requested in the pixel format).
constexpr int32_t kDisplayBackBuffer = 2;
constexpr int32_t kDisplayAlpha = 4;
constexpr int32_t kDisplayDepth = 8;
constexpr int32_t kDisplayStencil = 16;
constexpr int32_t kNoExtraDisplayFlags = 0;  // OpenDisplay: only the driver's default flags

// OpenDisplay's colour depth kWindowDepth opens a desktop window, whatever
// SetDisplayKind chose and with no refresh rate; any other depth opens the
// kind SetDisplayKind chose.
constexpr int32_t kWindowDepth = 0;

// Flip's sync: kSyncToDisplay waits for the vertical blank on a display opened
// with a refresh rate, kSyncNever never waits, kSyncAlways (or any other
// value) always does.
constexpr int32_t kSyncToDisplay = -1;
constexpr int32_t kSyncNever = 0;
constexpr int32_t kSyncAlways = 1;

// The drawing drivers: OpenGL's fixed-function pipeline, the only one.
enum class GraphicsDriver { OpenGL2D };

// Chooses the drawing driver and the flags ORed into every OpenDisplay.
void SelectGraphicsDriver(GraphicsDriver driver, int32_t defaultFlags);

// Which renderer the next OpenDisplay draws with (renderer.h): Gl1 on an
// OpenGL compatibility context, Gles2 on an OpenGL ES 2.0 context. A renderer
// selected here is the only one tried; where its window or context cannot be
// made, the one line names the other's option ("; try --renderer gles2").
void SelectRenderer(RendererKind kind);
// The default: Gl1 where a desktop OpenGL context can be made; where it
// cannot (boards with OpenGL ES only), Gles2, with one line saying so. The
// same on every system.
void SelectDefaultRenderer();

// Which display the next full-screen or window display opens on: 0 (the
// default) the primary one, else its number counting from 1 as the systems'
// settings count them. A number beyond the displays there are fails
// OpenDisplay with one line, and ScreenWasMissing says so.
void SelectScreen(int32_t number);
bool ScreenWasMissing();

// With keep set, full screen stays in the display's current mode, the picture
// scaled to fit and letterboxed, in place of the switch to width x height.
void KeepDisplayMode(bool keep);

// Which kind of display the next OpenDisplay opens with a depth other than
// kWindowDepth. Default FullScreen.
void SetDisplayKind(DisplayKind kind);

// Opens the display, closing any open one first. On failure prints one line on
// stderr naming the reason and returns false with no display open.
bool OpenDisplay(int32_t width, int32_t height, int32_t depth, int32_t hertz, int32_t flags);
void CloseDisplay();
bool DisplayIsOpen();
int32_t DisplayWidth();
int32_t DisplayHeight();
DisplayKind CurrentDisplayKind();

void SetMouseVisible(bool visible);

// Sets the swap interval by sync (see kSyncToDisplay) and presents the back
// buffer. Handles no window events, changes no drawing state, does not clear.
void Flip(int32_t sync);

// Reads the back buffer as RGB bytes, top row first: width * height * 3 bytes.
void ReadBackBuffer(uint8_t* rgb);

// The framebuffer object that is the back buffer (0 while no display is open).
uint32_t BackBufferFramebuffer();

// What the window system asked for since the previous PumpWindowEvents.
struct WindowEvents {
  int32_t escapePresses = 0;   // presses of Escape (the keyboard's count for it, read and reset)
  bool closeRequested = false; // the user asked to close the desktop window
};

// Handles every pending window-system event of the program's thread; the only
// place the program's window events are handled (presenting and reading the
// clock handle none). Keys go to the keyboard's counts. A focus change clears
// those counts (a press in that moment can be lost); losing the focus
// minimises a full-screen display in a switched mode, which gives the desktop
// its mode back, and getting it back restores the window and the mode. A
// close request counts only for a desktop window: full screen ignores it.
WindowEvents PumpWindowEvents();

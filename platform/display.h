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

#include "platform/renderer.h"

enum class DisplayKind { FullScreen, Window, Offscreen };

// Display flag bits (buffers requested in the pixel format).
constexpr int32_t kDisplayBackBuffer = 2;
constexpr int32_t kDisplayAlpha = 4;
constexpr int32_t kDisplayDepth = 8;
constexpr int32_t kDisplayStencil = 16;

constexpr int32_t kGraphicsDriverGL2D = 1;

// Chooses the drawing driver and the flags ORed into every OpenDisplay.
void SelectGraphicsDriver(int32_t driver, int32_t defaultFlags);

// Which renderer the next OpenDisplay draws with (renderer.h): Gl1, the
// default, on an OpenGL compatibility context; Gles2 on an OpenGL ES 2.0 context.
void SelectRenderer(RendererKind kind);

// Which kind of display the next OpenDisplay opens with a nonzero depth
// (a depth of 0 always opens a window). Default FullScreen.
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

// Sets the swap interval (sync -1: 1 on a display with a refresh rate, else 0;
// 0: 0; other: 1) and presents the back buffer. Processes no events, changes no
// drawing state, does not clear.
void Flip(int32_t sync);

// Reads the back buffer as RGB bytes, top row first: width * height * 3 bytes.
void ReadBackBuffer(uint8_t* rgb);

// The framebuffer object that is the back buffer (0 while no display is open).
uint32_t BackBufferFramebuffer();

// Called by the keyboard module for window events it does not handle itself.
void HandleDisplayFocus(bool gained);

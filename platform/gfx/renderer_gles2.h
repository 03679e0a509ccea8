// renderer_gles2: what the display asks of the OpenGL ES 2.0 / WebGL 1
// renderer beside the drawing table (kGles2Renderer in renderer.h).
//
// The renderer owns the back buffer: a framebuffer object with a width x
// height RGB texture (no alpha, like the desktop's), bound from Gles2Open on.
// Only OpenGL ES 2.0 core calls, looked up through the loader the display
// gives (SDL_GL_GetProcAddress on the desktop), so the same file builds for
// the browser. Nothing here knows about windows.
#pragma once
#include <cstdint>

#include "platform/gfx/renderer.h"

// With the ES context current: looks up the functions, builds the shaders and
// the back buffer, and sets the state every frame starts from (the display's
// defaults: white, kBlendAlphaTest, clear colour black, no texture, pixels
// with (0, 0) top-left). On failure prints one line naming what is missing
// and returns false, with nothing left made.
bool Gles2Open(GlFunctionLoader load, int32_t width, int32_t height);
void Gles2Close();

// Draws what is queued and hands it to OpenGL (glFlush).
void Gles2Flush();

// Draws the back buffer into the default framebuffer of drawableWidth x
// drawableHeight, scaled to fit, centred, aspect kept, black around it; then
// binds the back buffer again. The caller swaps.
void Gles2PresentToDefaultFramebuffer(int32_t drawableWidth, int32_t drawableHeight);

// The back buffer as RGB bytes, top row first: width * height * 3 bytes.
void Gles2ReadBackBuffer(uint8_t* rgb);

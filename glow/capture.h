// capture: the two textures the glow effects copy the back buffer into.
//
// Both are power-of-two textures (256..2048 per side, sized independently per
// axis) at least as large as the display. The captured frame occupies texture
// coordinates s 0..sMax and t 0..tMax; texel (0, 0) is window pixel (0, 0), the
// lower-left corner, so the texture holds the frame upright. Storage is filled
// black at set-up so texels no capture writes read as black.
// Every effect brackets its OpenGL work with BeginEffectState / EndEffectState,
// which save and restore every attribute group and both matrices, so the 2D
// layer's records stay true.
// Quad corners are normalised device coordinates (or eye units under a
// perspective projection), y upwards, listed lower-left first, counter-clockwise.
#pragma once
#include <cstdint>

struct CaptureTextures {
  float CaptureWidth = 0.0f;   // display width, pixels
  float CaptureHeight = 0.0f;  // display height, pixels
  int32_t CaptureTexWidth = -1;
  int32_t CaptureTexHeight = -1;
  uint32_t FrameTexture = 0;
  uint32_t GlowTexture = 0;
};

// The textures and their extent, as the latest successful InitCaptureTextures
// left them.
const CaptureTextures& CurrentCaptureTextures();

// Texture side for a display side: the smallest of 256, 512, 1024, 2048 not
// below it; -1 when none is.
int32_t CaptureTextureSide(int32_t displaySide);

// Returns false (with a message on stderr) for a display side above 2048, a
// side below 1 or no open display; the textures are then left as they were.
// NOTE: call with the display's OpenGL context current. GL_UNPACK_ALIGNMENT is
// left at 1 (client state, outside the attribute stack).
bool InitCaptureTextures(int32_t width, int32_t height);

float CaptureSMax(); // CaptureWidth / CaptureTexWidth
float CaptureTMax(); // CaptureHeight / CaptureTexHeight

// False until InitCaptureTextures has succeeded; the first refusal prints one
// line on stderr naming the caller. Effects test it before any OpenGL work.
bool CaptureTexturesReady(const char* caller);

// Binds FrameTexture and copies the whole back buffer into it; it stays bound.
void CaptureFrame();

// One GL_QUADS primitive, texture coordinate before each vertex:
// (0, 0) lower-left, (sMax, 0) lower-right, (sMax, tMax) upper-right,
// (0, tMax) upper-left, all at depth z.
void TexturedQuad(float sMax, float tMax, float left, float bottom, float right, float top,
                  float z);

// The full-frame quad: TexturedQuad with the captured frame's extent.
void FullFrameQuad(float left, float bottom, float right, float top, float z);

// The bracket: push attributes, enable texturing, blending as asked, depth test
// off, push and reset the projection (left current). The effect then captures,
// calls PushIdentityModelview and draws; EndEffectState pops the modelview, the
// projection and the attributes (which restores the caller's matrix mode).
void BeginEffectState(bool blend);
void PushIdentityModelview();
void EndEffectState();

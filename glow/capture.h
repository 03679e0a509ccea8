// capture: the two textures the glow effects copy the back buffer into.
//
// Both are power-of-two textures (256..2048 per side, sized independently per
// axis) at least as large as the display. The captured frame occupies texture
// coordinates s 0..sMax and t 0..tMax; texel (0, 0) is window pixel (0, 0), the
// lower-left corner, so the texture holds the frame upright. Storage is filled
// black at set-up so texels no capture writes read as black.
// Every effect brackets its OpenGL work with BeginEffect / EndEffect, which save
// and restore every attribute group and both matrices, so the 2D layer's
// records stay true.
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

extern CaptureTextures gCapture;

// Texture side for a display side: the smallest of 256, 512, 1024, 2048 not
// below it; -1 when none is.
int32_t CaptureTextureSide(int32_t displaySide);

// Returns false (with a message on stderr) for a display side above 2048.
bool InitCaptureTextures(int32_t width, int32_t height);

float CaptureSMax(); // CaptureWidth / CaptureTexWidth
float CaptureTMax(); // CaptureHeight / CaptureTexHeight

// Binds FrameTexture and copies the whole back buffer into it; it stays bound.
void CaptureFrame();

// The full-frame quad with the given corner vertices (lower-left, lower-right,
// upper-right, upper-left) at depth z.
void FullFrameQuad(float left, float bottom, float right, float top, float z);

// The bracket: push attributes, enable texturing, blending as asked, depth test
// off, push and reset the projection; EndEffect pops both matrices and attributes.
// Effects skip all work while 2D drawing is suspended.
void BeginEffectState(bool blend);
void EndEffectState();

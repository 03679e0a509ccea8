// effects: the three screen-space glow effects on the finished back buffer.
//
// Each captures the back buffer into the frame texture and draws it back as
// textured quads with additive blending, inside the capture bracket, so every
// OpenGL attribute and both matrices are as found on return.
#pragma once
#include <cstdint>

// Fifteen copies, each further along and around the viewing axis, times the colour.
void EchoZoom(float red, float green, float blue, float depthStep, float angleStep);
// The mean of eight copies shifted by HaloOffset towards the eight neighbours.
void HaloBlur();
// The frame squeezed to glowSize x glowSize pixels, stretched back over it.
// nearestFilter stretches it in flat blocks, otherwise smoothly; overFrame adds
// the glow onto the frame, otherwise the glow is left alone.
void DownsampleGlow(float glowSize, bool nearestFilter, bool overFrame, float red, float green, float blue);

constexpr float HaloOffset = 0.003f; // normalised device units

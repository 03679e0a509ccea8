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
// nearestFilter kGlowNearestFilter stretches in flat blocks, any other value
// smoothly; restoreFrame kGlowOverFrame adds the glow onto the frame, any other
// value leaves the glow alone.
void DownsampleGlow(float glowSize, int32_t nearestFilter, int32_t restoreFrame,
                    float red, float green, float blue);
constexpr int32_t kGlowNearestFilter = 1;
constexpr int32_t kGlowLinearFilter = 0;
constexpr int32_t kGlowOverFrame = 1;
constexpr int32_t kGlowAlone = 0;

constexpr float HaloOffset = 0.003f; // normalised device units

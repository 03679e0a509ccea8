// lettering: the demo's own stroke face, drawn as round-capped strokes.
//
// Every glyph lives on a grid 4 units wide and 6 high (y downwards, a comma
// reaching to 7), made of straight strokes with chamfered corners. A unit is
// `unit` pixels; strokes are round capsules of `radius` pixels, so the face
// thickens smoothly at any size. Letters are upper case; lower case maps to
// upper, unknown characters draw as a space.
#pragma once
#include <cstdint>

#include "tools/make_assets/raster.h"

constexpr float kGlyphWidthUnits = 4.0f;
constexpr float kGlyphHeightUnits = 6.0f;

struct TextStyle {
  float unit = 10.0f;       // pixels per grid unit
  float radius = 2.0f;      // stroke radius in pixels
  float gapUnits = 2.0f;    // space between letters, in units
  float slant = 0.0f;       // x shift per unit of height above the baseline (italic)
};

float TextWidth(const char* text, const TextStyle& style);
// Adds the text with the top-left of its first glyph cell at (x, y).
void AddText(Coverage* coverage, const char* text, float x, float y, const TextStyle& style);
// Adds the text centred horizontally on centreX, top at y.
void AddTextCentred(Coverage* coverage, const char* text, float centreX, float y, const TextStyle& style);
// Adds one glyph through an affine map: grid point (gx, gy) lands at
// origin + gx * across + gy * down (across and down in pixels per unit).
void AddGlyphMapped(Coverage* coverage, char c, float originX, float originY, float acrossX, float acrossY,
                    float downX, float downY, float radius);
// Adds the text along a circle, centred on the angle centreDeg (0 = +x,
// clockwise on screen), letters upright towards the centre, baseline on radius.
void AddTextOnCircle(Coverage* coverage, const char* text, float cx, float cy, float radius, float centreDeg,
                     const TextStyle& style);

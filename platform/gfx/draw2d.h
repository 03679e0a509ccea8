// draw2d: the 2D drawing layer, over the renderer the display chose
// (renderer.h: OpenGL 1.x fixed function, or OpenGL ES 2.0 shaders).
//
// One current DrawingState persists across calls, frames and scenes; neither
// Flip nor Cls touches it. Beside it the layer keeps records of what it last
// gave OpenGL (colour bytes, blend mode, bound texture, GL_TEXTURE_2D enable):
// blend mode, binding and enable reach OpenGL only when they differ from the
// records, and the colour only through SetColor and SetAlpha. Code that calls
// OpenGL between these calls must leave all of that as it found it.
//
// Colours are 0..255 integers (limited when sent), alpha 0.0..1.0. Primitives
// place each vertex by the transform about (x, y):
//   X = px * ix + py * iy + x,  Y = px * jx + py * jy + y
// with (px, py) local coordinates from the shape's top-left corner.
//
// Suspension: while drawing is suspended (frames stepped with drawing off) every
// operation updates DrawingState but sends nothing to OpenGL; ResumeDrawing
// brings OpenGL and the records in line with the state.
#pragma once
#include <cstdint>

struct TImage;

// Blend modes, by what they do with the colour already in the buffer.
constexpr int32_t kBlendAlphaTest = 1;  // replaces it where alpha >= 0.5, keeps it elsewhere
constexpr int32_t kBlendOpaque = 2;     // replaces it (any other mode number acts so too)
constexpr int32_t kBlendAlpha = 3;      // src * alpha + dst * (1 - alpha)
constexpr int32_t kBlendAdditive = 4;   // src * alpha + dst
constexpr int32_t kBlendMultiply = 5;   // src * dst

struct DrawingState {
  int32_t color_red = 255, color_green = 255, color_blue = 255;
  float color_alpha = 1.0f;
  int32_t clscolor_red = 0, clscolor_green = 0, clscolor_blue = 0;
  int32_t blend_mode = kBlendAlphaTest;
  float tform_rot = 0.0f;
  float tform_scale_x = 1.0f, tform_scale_y = 1.0f;
  float tform_ix = 1.0f, tform_iy = 0.0f, tform_jx = 0.0f, tform_jy = 1.0f;
};

// What the layer last gave OpenGL.
struct GlRecords {
  uint8_t color[4] = {255, 255, 255, 255};
  int32_t blend_mode = -1; // none applied yet
  uint32_t bound_texture = 0;
  bool texture_enabled = false;
};

const DrawingState& CurrentDrawingState();
const GlRecords& CurrentGlRecords();

// Back to the defaults, and the records to "nothing applied"; called by OpenDisplay.
void ResetDrawingState();

void SetColor(int32_t red, int32_t green, int32_t blue);
void SetAlpha(float alpha);
void SetClsColor(int32_t red, int32_t green, int32_t blue);
void SetBlend(int32_t mode);
void SetDrawRotation(float degrees);
void SetDrawScale(float scaleX, float scaleY);

void DrawRect(float x, float y, float width, float height);
void DrawOval(float x, float y, float width, float height);
// Draws nothing for a null picture (one that failed to load).
void DrawPicture(TImage* picture, float x, float y, int32_t frame);
void Cls();

// Vertex count of an oval with the given unscaled size.
int32_t OvalVertexCount(float width, float height);

void SuspendDrawing();
void ResumeDrawing();
bool DrawingSuspended();

// draw2d: the 2D drawing layer (see draw2d.h for the state and record rules).
#include "platform/gfx/draw2d.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/gfx/picture.h"
#include "platform/gfx/renderer.h"
#include "platform/numbers.h"

namespace {

constexpr int32_t kColorByteMax = 255;
constexpr double kAlphaByteScale = 255.0;     // alpha 1.0 -> byte 255
constexpr float kClearColorScale = 255.0f;    // colour byte -> OpenGL 0..1
constexpr float kOvalRadiusFactor = 0.5f;     // radius = size * 0.5
constexpr int32_t kOvalMinVertices = 12;
constexpr int32_t kOvalVertexMultiple = 4;
constexpr float kDegreesPerTurn = 360.0f;

struct Draw2dModule {
  const Renderer* renderer = nullptr; // none while no display is open: nothing is sent
  DrawingState state;
  GlRecords records;
  bool suspended = false;
};

Draw2dModule gDraw;

// Limits a colour component to a byte without wrapping: -5 gives 0, 300 gives 255 and 128 stays
// 128.
uint8_t ColorByte(int32_t value) {
  if (value < 0) return 0;
  if (value > kColorByteMax) return static_cast<uint8_t>(kColorByteMax);
  return static_cast<uint8_t>(value);
}

uint8_t AlphaByte(float alpha) {
  // NaN fails the first test and counts as 0.
  double limited = 0.0;
  if (alpha > 0.0f) limited = alpha > 1.0f ? 1.0 : static_cast<double>(alpha);
  return static_cast<uint8_t>(Truncate(limited * kAlphaByteScale)); // 0..255
}

// Refreshes the colour record even with no renderer, so GlRecords holds the bytes derived from the
// current state. The renderer gets them only while one is active. Setters skip this while drawing
// is suspended, and ResumeDrawing calls it.
void SendColor() {
  const DrawingState& s = gDraw.state;
  uint8_t* color = gDraw.records.color;
  color[0] = ColorByte(s.color_red);
  color[1] = ColorByte(s.color_green);
  color[2] = ColorByte(s.color_blue);
  color[3] = AlphaByte(s.color_alpha);
  if (gDraw.renderer != nullptr) gDraw.renderer->SendColor(color);
}

// Limits each component to a byte, then divides by 255 into OpenGL's 0..1: 51 gives 0.2 and 300
// gives 1.0. No record is kept, so Cls uses whatever was sent last.
void SendClearColor() {
  const DrawingState& s = gDraw.state;
  if (gDraw.renderer == nullptr) return;
  gDraw.renderer->SendClearColor(ColorByte(s.clscolor_red) / kClearColorScale,
                                 ColorByte(s.clscolor_green) / kClearColorScale,
                                 ColorByte(s.clscolor_blue) / kClearColorScale);
}

// One row of the blend table; unknown modes behave as "no blending, no alpha test".
void ApplyBlendMode(int32_t mode) {
  // The record changes even with no renderer. OpenDisplay's ResetDrawingState sets it back to -1,
  // so the first SetBlend after opening always reaches the renderer.
  if (gDraw.renderer != nullptr) gDraw.renderer->ApplyBlendMode(mode);
  gDraw.records.blend_mode = mode;
}

// Scale is applied before rotation. Either setter recomputes all four terms, so their order of
// calls does not matter. At 90 degrees and scale 1, c = 0 and sn = 1, giving ix 0, iy -1, jx 1, jy
// 0. The local point (1, 0) then lands at (x, y + 1): with y downwards, the shape turns clockwise
// on screen.
void RecomputeTransform() {
  DrawingState& s = gDraw.state;
  // Trigonometry in double, narrowed once; the products are single precision.
  const float c = static_cast<float>(CosDeg(s.tform_rot));
  const float sn = static_cast<float>(SinDeg(s.tform_rot));
  s.tform_ix = c * s.tform_scale_x;
  s.tform_iy = -sn * s.tform_scale_y;
  s.tform_jx = sn * s.tform_scale_x;
  s.tform_jy = c * s.tform_scale_y;
}

// Local point (px, py), measured from the shape's corner (its handle), to the screen about (x, y).
void Vertex(float px, float py, float x, float y, float* xy) {
  const DrawingState& s = gDraw.state;
  xy[0] = px * s.tform_ix + py * s.tform_iy + x;
  xy[1] = px * s.tform_jx + py * s.tform_jy + y;
}

// Dereferences the renderer without checking it, so callers test for null first. OpenGL is touched
// only when the record says texturing is on.
void DisableTexturing() {
  if (gDraw.records.texture_enabled) {
    gDraw.renderer->EnableTexturing(false);
    gDraw.records.texture_enabled = false;
  }
}

} // namespace

const DrawingState& CurrentDrawingState() { return gDraw.state; }
const GlRecords& CurrentGlRecords() { return gDraw.records; }

const Renderer* ActiveRenderer() { return gDraw.renderer; }
// The display sets this. Null makes every primitive and Cls return early, while state setters
// still record.
void UseRenderer(const Renderer* renderer) { gDraw.renderer = renderer; }

// The smaller of the two scale factors keeps the aspect ratio. For a 1920 x 1200 drawable and a
// 640 x 480 buffer, the factors are 3 and 2.5, so the shown area is 1600 x 1200 at offset (160,
// 0).
ShownArea LetterboxArea(int32_t drawableWidth, int32_t drawableHeight, int32_t width, int32_t height) {
  const double scaleX = static_cast<double>(drawableWidth) / width;
  const double scaleY = static_cast<double>(drawableHeight) / height;
  const double scale = scaleX < scaleY ? scaleX : scaleY;
  const int32_t shownWidth = Truncate(width * scale);
  const int32_t shownHeight = Truncate(height * scale);
  return {DivInt(drawableWidth - shownWidth, 2), DivInt(drawableHeight - shownHeight, 2), shownWidth, shownHeight};
}

// Matches exact lower-case names only. On failure *kind is left untouched.
bool RendererKindFromName(const char* name, RendererKind* kind) {
  if (std::strcmp(name, "gl1") == 0) {
    *kind = RendererKind::Gl1;
    return true;
  }
  if (std::strcmp(name, "gles2") == 0) {
    *kind = RendererKind::Gles2;
    return true;
  }
  return false;
}

// Sends nothing. The default identity transform matches rotation 0 and scale 1. The renderer is
// expected to start in the matching state.
void ResetDrawingState() {
  gDraw.state = DrawingState{};
  gDraw.records = GlRecords{};
}

// Values are stored unlimited, so CurrentDrawingState can show 300. Only the bytes sent are
// limited.
void SetColor(int32_t red, int32_t green, int32_t blue) {
  gDraw.state.color_red = red;
  gDraw.state.color_green = green;
  gDraw.state.color_blue = blue;
  if (!gDraw.suspended) SendColor();
}

void SetAlpha(float alpha) {
  gDraw.state.color_alpha = alpha;
  if (!gDraw.suspended) SendColor();
}

void SetClsColor(int32_t red, int32_t green, int32_t blue) {
  gDraw.state.clscolor_red = red;
  gDraw.state.clscolor_green = green;
  gDraw.state.clscolor_blue = blue;
  if (!gDraw.suspended) SendClearColor();
}

// The state always takes the mode, but the renderer gets it only when it differs from the record.
void SetBlend(int32_t mode) {
  gDraw.state.blend_mode = mode;
  if (gDraw.suspended || gDraw.records.blend_mode == mode) return;
  ApplyBlendMode(mode);
}

// The transform never goes to the renderer. It is applied to vertices here, so suspension has
// nothing to resend for it.
void SetDrawRotation(float degrees) {
  gDraw.state.tform_rot = degrees;
  RecomputeTransform();
}

void SetDrawScale(float scaleX, float scaleY) {
  gDraw.state.tform_scale_x = scaleX;
  gDraw.state.tform_scale_y = scaleY;
  RecomputeTransform();
}

// Corners run top-left, top-right, bottom-right, bottom-left in local space. A null uv means
// untextured.
void DrawRect(float x, float y, float width, float height) {
  if (gDraw.suspended || gDraw.renderer == nullptr) return;
  DisableTexturing();
  float xy[8];
  Vertex(0.0f, 0.0f, x, y, xy);
  Vertex(width, 0.0f, x, y, xy + 2);
  Vertex(width, height, x, y, xy + 4);
  Vertex(0.0f, height, x, y, xy + 6);
  gDraw.renderer->DrawQuad(xy, nullptr);
}

// The count is rx + ry, at least 12 and rounded down to a multiple of 4. A 50 x 20 oval gives 25 +
// 10 = 35, so 32; a 10 x 10 oval gives 10, so 12.
int32_t OvalVertexCount(float width, float height) {
  const float rx = width * kOvalRadiusFactor;
  const float ry = height * kOvalRadiusFactor;
  int32_t n = Truncate(std::fabs(rx) + std::fabs(ry)); // NaN and huge sizes give INT32_MIN
  if (n < kOvalMinVertices) n = kOvalMinVertices;
  return n - n % kOvalVertexMultiple;
}

// The oval fills the local box (0, 0) to (width, height) around centre (rx, ry). Vertices go
// right, top, left, bottom, anticlockwise on screen.
void DrawOval(float x, float y, float width, float height) {
  if (gDraw.suspended || gDraw.renderer == nullptr) return;
  const float rx = width * kOvalRadiusFactor;
  const float ry = height * kOvalRadiusFactor;
  const int32_t n = OvalVertexCount(width, height);
  const float count = static_cast<float>(n);
  DisableTexturing();
  gDraw.renderer->BeginPolygon();
  for (int32_t i = 0; i < n; ++i) {
    // With n = 32, each step is 11.25 degrees.
    const float theta = static_cast<float>(i) * kDegreesPerTurn / count; // degrees, single precision
    // cos/sin times the radius in double, narrowed once: the first vertex is the right end.
    const float px = static_cast<float>(rx + CosDeg(theta) * rx);
    const float py = static_cast<float>(ry - SinDeg(theta) * ry);
    float xy[2];
    Vertex(px, py, x, y, xy);
    gDraw.renderer->PolygonVertex(xy[0], xy[1]);
  }
  gDraw.renderer->EndPolygon();
}

// The frame index only feeds the range report.
void DrawPicture(TImage* picture, float x, float y, int32_t frame) {
  if (picture == nullptr || gDraw.suspended || gDraw.renderer == nullptr) return;
  // The scenes always pass frame 0, so a bad index is a slip, reported on every call.
  if (frame < 0 || frame >= picture->frames) {
    std::fprintf(stderr, "korvessa: DrawPicture frame %d out of range 0..%d, drawing the whole picture\n",
                 static_cast<int>(frame), static_cast<int>(picture->frames - 1));
  }
  if (!MakePictureTexture(picture)) return; // refused even at 1 x 1; already reported
  // Prevents a division by zero in umax and vmax below.
  if (picture->textureWidth <= 0 || picture->textureHeight <= 0) return;

  // A picture's handle is its top-left corner.
  const float x0 = 0.0f;
  const float y0 = 0.0f;
  const float x1 = static_cast<float>(picture->width);
  const float y1 = static_cast<float>(picture->height);
  // The texture can be larger than the picture: a 100-pixel-wide picture in a 128-pixel texture
  // gives umax 0.78125.
  const float umax = static_cast<float>(picture->width) / static_cast<float>(picture->textureWidth);
  const float vmax = static_cast<float>(picture->height) / static_cast<float>(picture->textureHeight);

  if (!gDraw.records.texture_enabled) {
    gDraw.renderer->EnableTexturing(true);
    gDraw.records.texture_enabled = true;
  }
  // Skipping an equal binding relies on nothing else rebinding textures between calls.
  if (gDraw.records.bound_texture != picture->texture) {
    gDraw.renderer->BindTexture(picture->texture);
    gDraw.records.bound_texture = picture->texture;
  }
  float xy[8];
  Vertex(x0, y0, x, y, xy);
  Vertex(x1, y0, x, y, xy + 2);
  Vertex(x1, y1, x, y, xy + 4);
  Vertex(x0, y1, x, y, xy + 6);
  const float uv[8] = {0.0f, 0.0f, umax, 0.0f, umax, vmax, 0.0f, vmax};
  gDraw.renderer->DrawQuad(xy, uv);
}

// Clears with the colour last sent, which may not match a clear colour set while drawing was
// suspended.
void Cls() {
  if (gDraw.suspended || gDraw.renderer == nullptr) return;
  gDraw.renderer->ClearColorBuffer();
}

void SuspendDrawing() { gDraw.suspended = true; }

// Sends colour, blend and clear colour unconditionally, since setters skipped them while suspended
// and the records may be stale. The bound-texture record is kept, because suspension sends no
// binds.
void ResumeDrawing() {
  gDraw.suspended = false;
  SendColor();
  ApplyBlendMode(gDraw.state.blend_mode);
  SendClearColor();
  // Disables texturing explicitly whatever the record says, so OpenGL and the record agree.
  if (gDraw.renderer != nullptr) gDraw.renderer->EnableTexturing(false);
  gDraw.records.texture_enabled = false;
}

bool DrawingSuspended() { return gDraw.suspended; }

// raster: anti-aliased shapes on float canvases, and the PNG writer of the asset maker.
//
// Pixels: (0, 0) is the top-left corner, y grows downwards, pixel (x, y) has
// its centre at (x + 0.5, y + 0.5). A Coverage is a plain 0..1 value per
// pixel; shapes are added to it by union (max), so overlapping strokes of one
// letter never brighten their joints. A Canvas holds premultiplied RGBA floats
// 0..1 and is painted through a Coverage with "over" compositing.
// Output: RGB pictures are written on an exactly black background (the demo's
// loader makes pure black transparent); RGBA pictures keep their soft alpha.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct Rgb {
  float r = 0.0f, g = 0.0f, b = 0.0f;
};

struct Coverage {
  int32_t width = 0, height = 0;
  std::vector<float> value; // width * height, 0..1
};

struct Canvas {
  int32_t width = 0, height = 0;
  std::vector<float> rgba; // width * height * 4, premultiplied, 0..1
};

Coverage MakeCoverage(int32_t width, int32_t height);
Canvas MakeCanvas(int32_t width, int32_t height);
void ClearCoverage(Coverage* coverage);

// Shapes, added by union. Radii and widths in pixels.
void AddCapsule(Coverage* coverage, float x0, float y0, float x1, float y1, float radius);
void AddDisc(Coverage* coverage, float cx, float cy, float radius);
void AddRing(Coverage* coverage, float cx, float cy, float radius, float halfWidth);
// Arc of a ring from startDeg to endDeg (clockwise on screen, 0 = +x), round ends.
void AddArc(Coverage* coverage, float cx, float cy, float radius, float halfWidth, float startDeg, float endDeg);
// Convex polygon, vertices in either winding; xy holds count (x, y) pairs.
void AddConvexPolygon(Coverage* coverage, const float* xy, int32_t count);
// Solid ellipse with anti-aliased rim (radius along x and y).
void AddEllipse(Coverage* coverage, float cx, float cy, float radiusX, float radiusY);

// target = target * (1 - cut): carves one shape out of another.
void CarveCoverage(Coverage* target, const Coverage& cut);
// Multiplies every value by gain, limited to 1: turns a faint blur into a glow.
void AmplifyCoverage(Coverage* coverage, float gain);
// Three box-blur passes of the given radius each way: close to a Gaussian.
void BlurCoverage(Coverage* coverage, int32_t radius);

// Paints colourAt(x, y) through coverage * opacity over the canvas.
template <class ColourFn>
void Paint(Canvas* canvas, const Coverage& coverage, float opacity, ColourFn colourAt) {
  for (int32_t y = 0; y < canvas->height; ++y) {
    for (int32_t x = 0; x < canvas->width; ++x) {
      const size_t at = static_cast<size_t>(y) * canvas->width + x;
      const float a = coverage.value[at] * opacity;
      if (a <= 0.0f) continue;
      const Rgb c = colourAt(static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f);
      float* p = &canvas->rgba[at * 4];
      const float keep = 1.0f - a;
      p[0] = c.r * a + p[0] * keep;
      p[1] = c.g * a + p[1] * keep;
      p[2] = c.b * a + p[2] * keep;
      p[3] = a + p[3] * keep;
    }
  }
}

void PaintSolid(Canvas* canvas, const Coverage& coverage, Rgb colour, float opacity);

Rgb MixRgb(Rgb a, Rgb b, float t); // a at t = 0, b at t = 1, t limited to 0..1

// Pixel bytes as written: RGB rows (3 bytes a pixel) with every pixel of
// negligible coverage exactly black, or straight-alpha RGBA rows whose fully
// transparent pixels take the fringe colour (so filtering never pulls in black).
std::vector<uint8_t> CanvasToRgb(const Canvas& canvas);
std::vector<uint8_t> CanvasToRgba(const Canvas& canvas, Rgb fringe);

// colourType: 0 grey, 2 RGB, 6 RGBA (libpng's numbers); 8 bits a channel.
// On failure returns false with a one-line reason in error.
bool WritePng(const std::string& path, int32_t width, int32_t height, int32_t colourType,
              const std::vector<uint8_t>& pixels, std::string* error);

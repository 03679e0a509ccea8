// raster: anti-aliased shapes on float canvases, and the PNG writer (see raster.h).
#include "tools/make_assets/raster.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>

namespace {

constexpr float kPixelCentre = 0.5f;
// Coverage ramps from 0 to 1 across one pixel centred on the shape's edge.
constexpr float kEdgeHalfWidth = 0.5f;
constexpr float kArcSegmentLength = 3.0f; // pixels per straight piece of an arc
constexpr float kPi = 3.14159265358979f;

float Clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

struct Box {
  int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0; // half-open pixel range
};

// Floors the left and top edges and takes the ceiling plus one on the right and bottom, so the
// half-open range still holds the pixel under the far edge; then clamps to the coverage. Example:
// left -3.2 gives x0 0, right 10.2 gives x1 12. A shape wholly off one side leaves x0 >= x1, so
// the loops never run.
Box ClipBox(const Coverage& c, float left, float top, float right, float bottom) {
  Box b;
  b.x0 = std::max(0, static_cast<int32_t>(std::floor(left)));
  b.y0 = std::max(0, static_cast<int32_t>(std::floor(top)));
  b.x1 = std::min(c.width, static_cast<int32_t>(std::ceil(right)) + 1);
  b.y1 = std::min(c.height, static_cast<int32_t>(std::ceil(bottom)) + 1);
  return b;
}

// Union by max, so overlapping shapes never add up. There is no bounds check: callers pass only
// pixels inside a box from ClipBox.
void Merge(Coverage* c, int32_t x, int32_t y, float v) {
  float& dst = c->value[static_cast<size_t>(y) * c->width + x];
  if (v > dst) dst = v;
}

// One horizontal then one vertical box pass; outside the picture counts as 0.
void BoxPass(std::vector<float>* data, int32_t width, int32_t height, int32_t radius, bool alongRows) {
  // Rows and columns share one loop: lines counts the passes, length is the run along each one,
  // and step is the stride between neighbours in the flat buffer.
  const int32_t lines = alongRows ? height : width;
  const int32_t length = alongRows ? width : height;
  const size_t step = alongRows ? 1 : static_cast<size_t>(width);
  // Divides by the full window even at the ends, where part of it lies outside the picture, so
  // edges fade towards 0.
  const float scale = 1.0f / static_cast<float>(2 * radius + 1);
  std::vector<float> line(static_cast<size_t>(length));
  for (int32_t l = 0; l < lines; ++l) {
    const size_t base = alongRows ? static_cast<size_t>(l) * width : static_cast<size_t>(l);
    // Copies the line first, because the sum must read the old values while results are written
    // back in place.
    for (int32_t i = 0; i < length; ++i) line[i] = (*data)[base + i * step];
    double sum = 0.0; // double: the running sum must not drift over long lines
    // The window for i = 0 covers indices 0..radius; the part left of 0 counts as 0.
    for (int32_t i = 0; i <= radius && i < length; ++i) sum += line[i];
    for (int32_t i = 0; i < length; ++i) {
      (*data)[base + i * step] = static_cast<float>(sum) * scale;
      // Slides the window one step: with radius 1, the sum l0+l1 written at 0 gains l2, and at i =
      // 1 it loses l0 after writing l0+l1+l2.
      const int32_t enter = i + radius + 1;
      const int32_t leave = i - radius;
      if (enter < length) sum += line[enter];
      if (leave >= 0) sum -= line[leave];
    }
  }
}

// Rounds to the nearest of 256 levels after clamping, so out-of-range floats saturate.
uint8_t ToByte(float v) { return static_cast<uint8_t>(std::lround(Clamp01(v) * 255.0f)); }

} // namespace

Coverage MakeCoverage(int32_t width, int32_t height) {
  Coverage c;
  c.width = width;
  c.height = height;
  c.value.assign(static_cast<size_t>(width) * height, 0.0f);
  return c;
}

Canvas MakeCanvas(int32_t width, int32_t height) {
  Canvas c;
  c.width = width;
  c.height = height;
  c.rgba.assign(static_cast<size_t>(width) * height * 4, 0.0f);
  return c;
}

void ClearCoverage(Coverage* coverage) { std::fill(coverage->value.begin(), coverage->value.end(), 0.0f); }

void AddCapsule(Coverage* c, float x0, float y0, float x1, float y1, float radius) {
  // Reach covers the radius, the half-pixel edge ramp and a one-pixel margin.
  const float reach = radius + kEdgeHalfWidth + 1.0f;
  const Box b = ClipBox(*c, std::min(x0, x1) - reach, std::min(y0, y1) - reach, std::max(x0, x1) + reach,
                        std::max(y0, y1) + reach);
  const float dx = x1 - x0, dy = y1 - y0;
  const float lengthSq = dx * dx + dy * dy;
  for (int32_t y = b.y0; y < b.y1; ++y) {
    for (int32_t x = b.x0; x < b.x1; ++x) {
      const float px = static_cast<float>(x) + kPixelCentre - x0;
      const float py = static_cast<float>(y) + kPixelCentre - y0;
      // Projects the pixel onto the segment and clamps t to its ends, which gives the round caps;
      // a zero-length segment measures from (x0, y0), which makes a disc.
      const float t = lengthSq > 0.0f ? Clamp01((px * dx + py * dy) / lengthSq) : 0.0f;
      const float ex = px - t * dx, ey = py - t * dy;
      const float d = std::sqrt(ex * ex + ey * ey);
      // Coverage is 1 up to half a pixel inside the edge and 0 half a pixel outside. Example: with
      // radius 3, d = 2.5 gives 1, d = 3 gives 0.5 and d = 3.5 gives 0.
      const float v = Clamp01(radius + kEdgeHalfWidth - d);
      if (v > 0.0f) Merge(c, x, y, v);
    }
  }
}

void AddDisc(Coverage* c, float cx, float cy, float radius) { AddCapsule(c, cx, cy, cx, cy, radius); }

void AddRing(Coverage* c, float cx, float cy, float radius, float halfWidth) {
  const float reach = radius + halfWidth + 2.0f;
  const Box b = ClipBox(*c, cx - reach, cy - reach, cx + reach, cy + reach);
  for (int32_t y = b.y0; y < b.y1; ++y) {
    for (int32_t x = b.x0; x < b.x1; ++x) {
      const float px = static_cast<float>(x) + kPixelCentre - cx;
      const float py = static_cast<float>(y) + kPixelCentre - cy;
      // Distance to the circle's centre line, whichever side the pixel is on, so the stroke
      // spreads halfWidth both ways.
      const float d = std::fabs(std::sqrt(px * px + py * py) - radius);
      const float v = Clamp01(halfWidth + kEdgeHalfWidth - d);
      if (v > 0.0f) Merge(c, x, y, v);
    }
  }
}

void AddArc(Coverage* c, float cx, float cy, float radius, float halfWidth, float startDeg, float endDeg) {
  const float sweep = (endDeg - startDeg) * kPi / 180.0f;
  // Pieces are about kArcSegmentLength pixels long along the arc. Example: radius 100 over 90
  // degrees is 157 pixels, which gives 53 pieces. At least one piece is always drawn.
  const int32_t pieces = std::max(1, static_cast<int32_t>(std::ceil(std::fabs(sweep) * radius / kArcSegmentLength)));
  float a = startDeg * kPi / 180.0f;
  float px = cx + radius * std::cos(a), py = cy + radius * std::sin(a);
  for (int32_t i = 1; i <= pieces; ++i) {
    // Each angle is worked out from the start rather than added up step by step, so the last piece
    // ends at endDeg.
    a = startDeg * kPi / 180.0f + sweep * static_cast<float>(i) / static_cast<float>(pieces);
    const float nx = cx + radius * std::cos(a), ny = cy + radius * std::sin(a);
    // Neighbouring capsules overlap at their round ends; the max union keeps the joints from
    // brightening.
    AddCapsule(c, px, py, nx, ny, halfWidth);
    px = nx;
    py = ny;
  }
}

void AddConvexPolygon(Coverage* c, const float* xy, int32_t count) {
  // Fewer than three vertices draws nothing.
  if (count < 3) return;
  float area2 = 0.0f; // twice the signed area: its sign tells the winding
  float left = xy[0], right = xy[0], top = xy[1], bottom = xy[1];
  for (int32_t i = 0; i < count; ++i) {
    const int32_t j = (i + 1) % count;
    // Shoelace sum of cross products over every edge, wrapping from the last vertex back to the
    // first.
    area2 += xy[2 * i] * xy[2 * j + 1] - xy[2 * j] * xy[2 * i + 1];
    left = std::min(left, xy[2 * i]);
    right = std::max(right, xy[2 * i]);
    top = std::min(top, xy[2 * i + 1]);
    bottom = std::max(bottom, xy[2 * i + 1]);
  }
  // Flips the edge normals for the other winding, so every normal points away from the inside.
  const float outward = area2 > 0.0f ? 1.0f : -1.0f;
  std::vector<float> edges(static_cast<size_t>(count) * 3); // nx, ny, offset of each edge line
  for (int32_t i = 0; i < count; ++i) {
    const int32_t j = (i + 1) % count;
    const float ex = xy[2 * j] - xy[2 * i], ey = xy[2 * j + 1] - xy[2 * i + 1];
    const float len = std::sqrt(ex * ex + ey * ey);
    const float nx = len > 0.0f ? outward * ey / len : 0.0f;
    const float ny = len > 0.0f ? -outward * ex / len : 0.0f;
    edges[3 * i] = nx;
    edges[3 * i + 1] = ny;
    // The offset is the normal dotted with the edge's first vertex, so n·p - offset is the signed
    // distance from p to that edge's line.
    edges[3 * i + 2] = nx * xy[2 * i] + ny * xy[2 * i + 1];
  }
  const Box b = ClipBox(*c, left - 1.0f, top - 1.0f, right + 1.0f, bottom + 1.0f);
  for (int32_t y = b.y0; y < b.y1; ++y) {
    for (int32_t x = b.x0; x < b.x1; ++x) {
      const float px = static_cast<float>(x) + kPixelCentre, py = static_cast<float>(y) + kPixelCentre;
      float d = -1.0e9f; // signed distance, positive outside
      // The largest edge distance is negative inside and positive outside; near a vertex it
      // understates the true distance, so corners stay sharp.
      for (int32_t i = 0; i < count; ++i) d = std::max(d, edges[3 * i] * px + edges[3 * i + 1] * py - edges[3 * i + 2]);
      const float v = Clamp01(kEdgeHalfWidth - d);
      if (v > 0.0f) Merge(c, x, y, v);
    }
  }
}

void AddEllipse(Coverage* c, float cx, float cy, float radiusX, float radiusY) {
  // A two-pixel margin leaves room for the edge ramp and for the error of the estimate.
  const Box b = ClipBox(*c, cx - radiusX - 2.0f, cy - radiusY - 2.0f, cx + radiusX + 2.0f, cy + radiusY + 2.0f);
  for (int32_t y = b.y0; y < b.y1; ++y) {
    for (int32_t x = b.x0; x < b.x1; ++x) {
      const float px = static_cast<float>(x) + kPixelCentre - cx;
      const float py = static_cast<float>(y) + kPixelCentre - cy;
      // Distance estimate k0 (k0 - 1) / k1: exact on the axes, close elsewhere.
      const float ux = px / radiusX, uy = py / radiusY;
      const float vx = px / (radiusX * radiusX), vy = py / (radiusY * radiusY);
      const float k0 = std::sqrt(ux * ux + uy * uy);
      const float k1 = std::sqrt(vx * vx + vy * vy);
      // On the axes this is exact: at px = radiusX + 1, py = 0, d comes out as 1. At the centre k1
      // is 0, so the pixel is set fully inside.
      const float d = k1 > 0.0f ? k0 * (k0 - 1.0f) / k1 : -std::min(radiusX, radiusY);
      const float v = Clamp01(kEdgeHalfWidth - d);
      if (v > 0.0f) Merge(c, x, y, v);
    }
  }
}

void CarveCoverage(Coverage* target, const Coverage& cut) {
  // The cut must have the same size as the target. A cut of 1 erases the pixel, and 0.5 halves it:
  // 0.8 becomes 0.4.
  for (size_t i = 0; i < target->value.size(); ++i) target->value[i] *= 1.0f - cut.value[i];
}

void AmplifyCoverage(Coverage* coverage, float gain) {
  // Example with gain 4: 0.1 becomes 0.4 and 0.3 is capped at 1.
  for (float& v : coverage->value) v = Clamp01(v * gain);
}

void BlurCoverage(Coverage* coverage, int32_t radius) {
  constexpr int32_t kPasses = 3;
  // A radius below 1 leaves the coverage unchanged.
  if (radius < 1) return;
  for (int32_t pass = 0; pass < kPasses; ++pass) {
    BoxPass(&coverage->value, coverage->width, coverage->height, radius, true);
    BoxPass(&coverage->value, coverage->width, coverage->height, radius, false);
  }
}

void PaintSolid(Canvas* canvas, const Coverage& coverage, Rgb colour, float opacity) {
  Paint(canvas, coverage, opacity, [colour](float, float) { return colour; });
}

Rgb MixRgb(Rgb a, Rgb b, float t) {
  t = Clamp01(t);
  return Rgb{a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

std::vector<uint8_t> CanvasToRgb(const Canvas& canvas) {
  // Below half a step of alpha nothing would show: keep such pixels exactly black.
  constexpr float kInvisibleAlpha = 0.5f / 255.0f;
  // The canvas is premultiplied, so its colour channels are already the colour composited over
  // black.
  const size_t count = static_cast<size_t>(canvas.width) * canvas.height;
  std::vector<uint8_t> out(count * 3, 0);
  for (size_t i = 0; i < count; ++i) {
    const float* p = &canvas.rgba[i * 4];
    // Pixels that would round to alpha 0 are left as zeros, so the loader's pure-black key catches
    // them.
    if (p[3] < kInvisibleAlpha) continue;
    out[i * 3] = ToByte(p[0]);
    out[i * 3 + 1] = ToByte(p[1]);
    out[i * 3 + 2] = ToByte(p[2]);
  }
  return out;
}

std::vector<uint8_t> CanvasToRgba(const Canvas& canvas, Rgb fringe) {
  const size_t count = static_cast<size_t>(canvas.width) * canvas.height;
  std::vector<uint8_t> out(count * 4, 0);
  for (size_t i = 0; i < count; ++i) {
    const float* p = &canvas.rgba[i * 4];
    const uint8_t alpha = ToByte(p[3]);
    // Undoes the premultiplication. A nonzero alpha byte means p[3] is at least about 0.5/255, so
    // the division never reaches zero; pixels that round to alpha 0 take the fringe colour
    // instead.
    const Rgb c = alpha == 0 ? fringe : Rgb{p[0] / p[3], p[1] / p[3], p[2] / p[3]};
    out[i * 4] = ToByte(c.r);
    out[i * 4 + 1] = ToByte(c.g);
    out[i * 4 + 2] = ToByte(c.b);
    out[i * 4 + 3] = alpha;
  }
  return out;
}

namespace {

// Holds the handles that WritePng and the error callback share; the callback reaches it through
// libpng's error pointer.
struct PngWriteJob {
  FILE* file = nullptr;
  png_structp png = nullptr;
  png_infop info = nullptr;
  std::string message;
};

// Keeps the message, then jumps back to the setjmp in WriteRows instead of returning to libpng.
void OnPngError(png_structp png, png_const_charp message) {
  auto* job = static_cast<PngWriteJob*>(png_get_error_ptr(png));
  job->message = message;
  png_longjmp(png, 1);
}

void OnPngWarning(png_structp, png_const_charp) {}

// Kept apart from WritePng so no C++ object with a destructor lives across setjmp.
bool WriteRows(PngWriteJob* job, int32_t width, int32_t height, int32_t colourType, const uint8_t* pixels,
               size_t rowBytes) {
  // Reached a second time, with a nonzero value, when OnPngError jumps back; the write then
  // reports failure.
  if (setjmp(png_jmpbuf(job->png))) return false;
  png_init_io(job->png, job->file);
  png_set_IHDR(job->png, job->info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, colourType,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(job->png, job->info);
  for (int32_t y = 0; y < height; ++y) {
    png_write_row(job->png, const_cast<png_bytep>(pixels + static_cast<size_t>(y) * rowBytes));
  }
  png_write_end(job->png, nullptr);
  return true;
}

} // namespace

bool WritePng(const std::string& path, int32_t width, int32_t height, int32_t colourType,
              const std::vector<uint8_t>& pixels, std::string* error) {
  // Any type other than grey or RGB is taken as four channels.
  const int32_t channels = colourType == PNG_COLOR_TYPE_GRAY ? 1 : (colourType == PNG_COLOR_TYPE_RGB ? 3 : 4);
  const size_t rowBytes = static_cast<size_t>(width) * channels;
  // Example: a 1440 x 900 RGB picture needs rows of 4320 bytes and 3,888,000 bytes in all.
  if (pixels.size() != rowBytes * height) {
    *error = "pixel buffer does not match the picture size";
    return false;
  }
  PngWriteJob job;
  job.file = std::fopen(path.c_str(), "wb");
  if (job.file == nullptr) {
    *error = "cannot open for writing";
    return false;
  }
  // Passes &job as the error pointer, so OnPngError can store its message in this job.
  job.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &job, OnPngError, OnPngWarning);
  job.info = job.png != nullptr ? png_create_info_struct(job.png) : nullptr;
  // The null check short-circuits, so WriteRows runs only when both libpng structures were
  // created.
  bool ok = job.info != nullptr && WriteRows(&job, width, height, colourType, pixels.data(), rowBytes);
  // An empty message means no libpng error was raised, so the failure came while the structures
  // were being created.
  if (!ok) *error = job.message.empty() ? "libpng could not start" : job.message;
  png_destroy_write_struct(&job.png, &job.info);
  // fclose flushes buffered output, so a write error can first show here; it is reported only if
  // nothing failed earlier, which keeps the first reason.
  if (std::fclose(job.file) != 0 && ok) {
    ok = false;
    *error = "write failed";
  }
  return ok;
}

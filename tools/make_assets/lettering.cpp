// lettering: the demo's own stroke face (see lettering.h).
#include "tools/make_assets/lettering.h"

#include <cmath>
#include <cstring>

namespace {

constexpr float kPi = 3.14159265358979f;

// Strokes are separated by '|'; each stroke is a polyline of grid points
// written as two digits "xy". A single point is a dot.
struct Glyph {
  char c;
  const char* strokes;
};

// Looked up by a linear scan in StrokesOf, so a repeated character would only ever get its first
// entry. Space and any character missing here draw nothing but still take a full cell in AddText
// and TextWidth.
constexpr Glyph kGlyphs[] = {
    {'A', "06 01 10 30 41 46|03 43"},
    {'B', "00 30 41 42 33 03|33 44 45 36 06 00"},
    {'C', "41 30 10 01 05 16 36 45"},
    {'D', "00 30 41 45 36 06 00"},
    {'E', "40 00 06 46|03 33"},
    {'F', "40 00 06|03 33"},
    {'G', "41 30 10 01 05 16 36 45 43 23"},
    {'H', "00 06|40 46|03 43"},
    {'I', "10 30|20 26|16 36"},
    {'J', "40 45 36 16 05"},
    {'K', "00 06|40 13 03|13 46"},
    {'L', "00 06 46"},
    {'M', "06 00 23 40 46"},
    {'N', "06 00 46 40"},
    {'O', "10 30 41 45 36 16 05 01 10"},
    {'P', "06 00 30 41 42 33 03"},
    {'Q', "10 30 41 45 36 16 05 01 10|24 46"},
    {'R', "06 00 30 41 42 33 03|23 46"},
    {'S', "41 30 10 01 02 13 33 44 45 36 16 05"},
    {'T', "00 40|20 26"},
    {'U', "00 05 16 36 45 40"},
    {'V', "00 26 40"},
    {'W', "00 06 24 46 40"},
    {'X', "00 46|40 06"},
    {'Y', "00 23 40|23 26"},
    {'Z', "00 40 06 46"},
    {'0', "10 30 41 45 36 16 05 01 10|32 14"},
    {'1', "11 20 26|16 36"},
    {'2', "01 10 30 41 42 06 46"},
    {'3', "01 10 30 41 42 33 13|33 44 45 36 16 05"},
    {'4', "36 30 04 44"},
    {'5', "40 00 03 33 44 45 36 06"},
    {'6', "30 10 01 05 16 36 45 44 33 03"},
    {'7', "00 40 41 16"},
    {'8', "13 02 01 10 30 41 42 33 13 04 05 16 36 45 44 33"},
    {'9', "43 13 02 01 10 30 41 45 36 16"},
    {'.', "26"},
    {',', "26 17"},
    {'!', "20 24|26"},
    {'?', "01 10 30 41 42 23 24|26"},
    {'-', "13 33"},
    {'+', "21 25|03 43"},
    {':', "22|25"},
    {'\'', "20 21"},
    {'/', "06 40"},
    {'&', "46 01 10 20 31 32 04 05 16 26 44"},
    {'*', "21 25|12 34|14 32"},
};

// Folds a..z onto A..Z by offset before the scan, so the table needs upper case only; characters
// without an entry give nullptr.
const char* StrokesOf(char c) {
  if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  for (const Glyph& g : kGlyphs) {
    if (g.c == c) return g.strokes;
  }
  return nullptr;
}

// No range check: stroke strings may hold only the digits 0..9, one per coordinate.
float Digit(char d) { return static_cast<float>(d - '0'); }

} // namespace

// Every point adds a capsule from the previous mapped point to itself, so a stroke of k points
// adds k capsules, the first of zero length; a character without strokes adds nothing.
void AddGlyphMapped(Coverage* coverage, char c, float originX, float originY, float acrossX, float acrossY,
                    float downX, float downY, float radius) {
  const char* s = StrokesOf(c);
  if (s == nullptr) return;
  while (*s != '\0') {
    // One stroke: points until '|' or the end.
    float prevX = 0.0f, prevY = 0.0f;
    int32_t points = 0;
    while (*s != '\0' && *s != '|') {
      if (*s == ' ') {
        ++s;
        continue;
      }
      // Each point is exactly two characters, x then y; spaces between points are skipped above.
      const float gx = Digit(s[0]), gy = Digit(s[1]);
      s += 2;
      const float x = originX + gx * acrossX + gy * downX;
      const float y = originY + gx * acrossY + gy * downY;
      // Pairing the first point with itself is what gives a one-point stroke such as '.' its dot.
      if (points == 0) {
        prevX = x;
        prevY = y;
      }
      AddCapsule(coverage, prevX, prevY, x, y, radius);
      prevX = x;
      prevY = y;
      ++points;
    }
    if (*s == '|') ++s;
  }
}

// Counts n cells and n-1 gaps, in bytes: "AB" in the default style is (2 * (4 + 2) - 2) * 10 = 100
// pixels; empty text is 0 rather than minus one gap.
float TextWidth(const char* text, const TextStyle& style) {
  const size_t n = std::strlen(text);
  if (n == 0) return 0.0f;
  return (static_cast<float>(n) * (kGlyphWidthUnits + style.gapUnits) - style.gapUnits) * style.unit;
}

void AddText(Coverage* coverage, const char* text, float x, float y, const TextStyle& style) {
  const float advance = (kGlyphWidthUnits + style.gapUnits) * style.unit;
  // Slant shears about the baseline: the top of a glyph moves right by slant * height.
  const float topShift = style.slant * kGlyphHeightUnits * style.unit;
  for (const char* p = text; *p != '\0'; ++p) {
    // Down carries -slant * unit in x and the origin starts topShift to the right, so grid row 6,
    // the baseline, lands at x while row 0 lands topShift further right: slant 0.2 with unit 10
    // gives 12 pixels.
    AddGlyphMapped(coverage, *p, x + topShift, y, style.unit, 0.0f, -style.slant * style.unit, style.unit,
                   style.radius);
    x += advance;
  }
}

void AddTextCentred(Coverage* coverage, const char* text, float centreX, float y, const TextStyle& style) {
  AddText(coverage, text, centreX - 0.5f * TextWidth(text, style), y, style);
}

void AddTextOnCircle(Coverage* coverage, const char* text, float cx, float cy, float radius, float centreDeg,
                     const TextStyle& style) {
  const size_t n = std::strlen(text);
  if (n == 0) return;
  // Letters are spaced by arc length, one advance divided by the radius, and the run starts half
  // its span before centreDeg: unit 10, gap 2 and radius 300 give 0.2 radians a letter.
  const float stepRad = (kGlyphWidthUnits + style.gapUnits) * style.unit / radius;
  const float totalRad = stepRad * static_cast<float>(n - 1);
  float angle = centreDeg * kPi / 180.0f - 0.5f * totalRad;
  for (size_t i = 0; i < n; ++i, angle += stepRad) {
    const float ox = std::cos(angle), oy = std::sin(angle); // outward
    const float ax = -oy, ay = ox;                          // across: clockwise tangent
    const float dx = -ox, dy = -oy;                         // down: towards the centre
    const float baseX = cx + radius * ox, baseY = cy + radius * oy;
    const float h = kGlyphHeightUnits * style.unit, half = 0.5f * kGlyphWidthUnits * style.unit;
    // Grid point (2, 6), the middle of the cell's bottom row, lands on the circle at the letter's
    // angle; down points at the centre, so each glyph's top faces outward.
    const float originX = baseX - h * dx - half * ax;
    const float originY = baseY - h * dy - half * ay;
    AddGlyphMapped(coverage, text[i], originX, originY, ax * style.unit, ay * style.unit, dx * style.unit,
                   dy * style.unit, style.radius);
  }
}

// picture: PNG pictures decoded at load time, textures made at first draw.
//
// Pixels are 8 bits per channel, rows top first, channels 1 (grey), 3 (RGB) or
// 4 (RGBA). LoadPicture decodes at once; masking (flag 1) turns a picture
// without alpha into RGBA with every black pixel transparent, its colour the
// average of its non-black neighbours. The texture is made on the current
// OpenGL context at the first DrawPicture: power-of-two sides, the picture at
// the top-left, its last column and row copied once beyond it, GL_RGBA8,
// clamp-to-edge, linear filters when flag 2 is set. Once the texture holds the
// picture its pixels are released: a drawn picture is kept once, on OpenGL's side.
// Pictures are owned by this module and live until the process ends.
//
// Memory: the pictures' pixels and textures together are bounded. Each
// picture is charged, in load order, its RGBA pixels plus its texture
// (PictureMemoryCost); one that would take the pictures past the bound is
// refused from its header, before any pixel memory. A picture that is only
// checked (CheckPicture) is decoded and dropped, charged nothing.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr int32_t kPictureMasked = 1;
constexpr int32_t kPictureFiltered = 2;
constexpr int32_t kPictureMipmapped = 4;
constexpr int32_t kPictureDefaultFlags = 3; // what flags -1 stand for

// Refused before anything is allocated: a side above kMaxPictureSide, or a
// picture whose RGBA form (what masking and the texture make of it) would need
// more than kMaxPictureBytes.
constexpr int32_t kMaxPictureSide = 16384;
constexpr uint64_t kMaxPictureBytes = 256ull * 1024 * 1024;
// All pictures' pixels and textures together (ten 8192 x 8192 pictures would
// need 5 GiB; the run stays under 2 GiB with the music and the driver).
constexpr uint64_t kMaxPicturesBytes = 1024ull * 1024 * 1024;

// What the pictures loaded so far take against their bound.
struct PictureBudget {
  uint64_t limit = kMaxPicturesBytes;
  uint64_t used = 0;
};

// A picture's charge: width x height RGBA pixels plus its texture (sides
// rounded up to powers of two, mipmap levels included when flags ask for them).
uint64_t PictureMemoryCost(int32_t width, int32_t height, int32_t flags);

struct TImage {
  int32_t width = 0, height = 0;
  int32_t channels = 0;        // 1, 3 or 4
  std::vector<uint8_t> pixels; // width * height * channels
  int32_t flags = 0;
  int32_t frames = 1;
  int32_t mask_r = 0, mask_g = 0, mask_b = 0;
  uint32_t texture = 0; // 0 until first drawn
  // The picture spans texture coordinates 0..width/textureWidth across and
  // 0..height/textureHeight down. These are the GL texture's sides, except on
  // an axis where the picture was larger than the largest texture OpenGL
  // accepts: it is then scaled down to fill that axis, and the value equals the
  // picture's side so that it spans 0..1.
  int32_t textureWidth = 0, textureHeight = 0;
  std::string path; // the file it came from, for messages
};

struct DecodedPicture {
  int32_t width = 0, height = 0, channels = 0;
  std::vector<uint8_t> pixels;
};

// Decodes a PNG to 8 bits per channel (16-bit reduced, palette and low-bit grey
// expanded, tRNS to alpha, grey+alpha to RGBA). On failure returns false and
// sets error to a one-line reason without the path.
bool DecodePng(const char* path, DecodedPicture* out, std::string* error);
// The same decoder on a PNG held in memory (size bytes at data).
bool DecodePngMemory(const uint8_t* data, size_t size, DecodedPicture* out, std::string* error);

// Applies the mask colour to a picture without alpha (see above).
void MaskPicture(TImage* picture);

// Loads and decodes; flags -1 mean kPictureDefaultFlags. On failure prints
// "<path>: <reason>" on stderr and returns nullptr.
TImage* LoadPicture(const char* path, int32_t flags);
// LoadPicture's decoding and masking without the module, so it may run on
// another thread (no OpenGL, nothing printed): on failure error gets the
// reason LoadPicture would print after the path. With a budget, a picture
// that does not fit in what is left is refused before its pixels are
// decoded, and one that loads is charged to it. LoadPicture charges the
// module's own budget.
bool DecodePicture(const char* path, int32_t flags, TImage* out, std::string* error,
                   PictureBudget* budget = nullptr);
// Decodes a picture only to check it (for files the demo reads and never
// draws): the same reasons as DecodePicture, the pixels released at once.
bool CheckPicture(const char* path, std::string* error);
// Moves a decoded picture into the module, as LoadPicture does with its own,
// and returns its lasting address (null for null).
TImage* KeepPicture(TImage* decoded);

// Smallest power of two not below side; 1 for side <= 1, and 2^30 (the
// largest int32 power of two) for sides above it.
int32_t PowerOfTwoAtLeast(int32_t side);

// Lays the picture out as RGBA texels for a texWidth x texHeight texture
// (rows top first): the picture at the top-left, its last column and row
// copied once beyond it, the rest zero. On an axis where the picture is larger
// than the texture it is scaled down to fill it (nearest pixel centre).
// Returns false, with one line on stderr, for an inconsistent picture.
bool BuildPictureTexels(const TImage& picture, int32_t texWidth, int32_t texHeight,
                        std::vector<uint8_t>* texels);

// One mipmap level of RGBA texels from the level above it: each texel the
// rounded mean of the 2 x 2 (or 2 x 1 once a side is 1) texels it covers.
void HalveTexels(const std::vector<uint8_t>& above, int32_t width, int32_t height,
                 std::vector<uint8_t>* below, int32_t* belowWidth, int32_t* belowHeight);

// Makes the picture's texture on the current context if it has none, and then
// releases the picture's pixels.
// Returns false if even 1 x 1 is refused (prints "<path>: Unable to calculate
// tex size"); the caller then draws nothing. Flag 4 adds mipmap levels, each
// texel the rounded mean of the 2 x 2 texels above it. Leaves the texture
// binding and the pixel-store state as it found them.
bool MakePictureTexture(TImage* picture);

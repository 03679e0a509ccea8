// picture: PNG decoding with libpng, masking, and the texture made at first draw.
//
// libpng reports errors by longjmp. Every function that calls setjmp here is
// plain C in spirit: it works only on a PngJob (plain data) and on buffers the
// caller allocated, so no object with a destructor is skipped by the jump.
#include "platform/gfx/picture.h"

#include <png.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <deque>

#include "platform/gfx/renderer.h"
#include "platform/os/files.h"

namespace {

constexpr size_t kPngSignatureBytes = 8;
constexpr uint64_t kRgbaBytes = 4;  // bytes a pixel once masked or laid onto a texture
// Ancillary chunks are the only place libpng allocates by what a file claims
// (zTXt, iCCP, ... inflate to any size); the pixels are bounded by the checks
// on the header. Nothing here needs more than a few KiB of any such chunk.
constexpr png_alloc_size_t kMaxAncillaryChunkBytes = 1024 * 1024;
constexpr png_uint_32 kMaxAncillaryChunks = 256;
// Ancillary chunks the decoder never uses: their bytes are passed over (CRC
// checked) without being inflated or stored.
constexpr png_byte kIgnoredChunks[] = {
    'i', 'C', 'C', 'P', '\0', 'i', 'T', 'X', 't', '\0', 'z', 'T', 'X', 't', '\0',
    't', 'E', 'X', 't', '\0', 's', 'P', 'L', 'T', '\0',
};
constexpr int kIgnoredChunkCount = 5;


constexpr size_t kWarningBytes = 200;
constexpr size_t kMessageBytes = 2 * kWarningBytes + 64;

// What the setjmp functions share with their caller: plain data only.
struct PngJob {
  FILE* file = nullptr;
  png_structp png = nullptr;
  png_infop info = nullptr;
  char message[kMessageBytes] = {};
  char warning[kWarningBytes] = {};  // libpng's last warning: often the detail of its next error
  // Filled by ReadPngHeader.
  png_uint_32 width = 0, height = 0;
  int channels = 0;
  size_t rowBytes = 0;
};

void PngFail(png_structp png, png_const_charp message) {
  PngJob* job = static_cast<PngJob*>(png_get_error_ptr(png));
  if (job->warning[0] != '\0') {
    std::snprintf(job->message, sizeof job->message, "bad PNG data: %s (libpng warned: %s)", message,
                  job->warning);
  } else {
    std::snprintf(job->message, sizeof job->message, "bad PNG data: %s", message);
  }
  png_longjmp(png, 1);
}

// Warnings alone (odd sRGB profiles, an unneeded chunk with a bad CRC) do not
// stop the decode and are not worth a line each; the last one is kept because
// libpng says why a header is invalid only in warnings.
void PngWarn(png_structp png, png_const_charp message) {
  PngJob* job = static_cast<PngJob*>(png_get_error_ptr(png));
  std::snprintf(job->warning, sizeof job->warning, "%s", message);
}

// A short read means the file stops inside a chunk.
void PngRead(png_structp png, png_bytep data, size_t length) {
  PngJob* job = static_cast<PngJob*>(png_get_io_ptr(png));
  if (std::fread(data, 1, length, job->file) != length) {
    std::snprintf(job->message, sizeof job->message, "%s",
                  std::ferror(job->file) ? "read error" : "file is truncated");
    png_longjmp(png, 1);
  }
}

// Reads up to the first image data and sets the decode to 8 bits per channel.
// Returns false with job->message set.
bool ReadPngHeader(PngJob* job) {
  if (setjmp(png_jmpbuf(job->png))) return false;
  png_set_read_fn(job->png, job, PngRead);
  png_set_sig_bytes(job->png, static_cast<int>(kPngSignatureBytes));
  png_set_user_limits(job->png, kMaxPictureSide, kMaxPictureSide);
  png_set_chunk_malloc_max(job->png, kMaxAncillaryChunkBytes);
  png_set_chunk_cache_max(job->png, kMaxAncillaryChunks);
  png_set_keep_unknown_chunks(job->png, PNG_HANDLE_CHUNK_NEVER, kIgnoredChunks,
                              kIgnoredChunkCount);
  png_read_info(job->png, job->info);

  const int colorType = png_get_color_type(job->png, job->info);
  const int bitDepth = png_get_bit_depth(job->png, job->info);
  const bool hasTrns = png_get_valid(job->png, job->info, PNG_INFO_tRNS) != 0;
  if (bitDepth == 16) png_set_strip_16(job->png);
  if (colorType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(job->png);
  if (colorType == PNG_COLOR_TYPE_GRAY && bitDepth < 8) png_set_expand_gray_1_2_4_to_8(job->png);
  if (hasTrns) png_set_tRNS_to_alpha(job->png);
  // Grey with alpha (own channel or tRNS) is handed on as RGBA.
  if (colorType == PNG_COLOR_TYPE_GRAY_ALPHA || (colorType == PNG_COLOR_TYPE_GRAY && hasTrns)) {
    png_set_gray_to_rgb(job->png);
  }
  png_set_interlace_handling(job->png);
  png_read_update_info(job->png, job->info);

  job->width = png_get_image_width(job->png, job->info);
  job->height = png_get_image_height(job->png, job->info);
  job->channels = png_get_channels(job->png, job->info);
  job->rowBytes = png_get_rowbytes(job->png, job->info);
  return true;
}

// Decodes every row (all passes if interlaced) into the caller's rows and
// reads the file to its end, so a damaged trailer is caught too.
bool ReadPngRows(PngJob* job, png_bytep* rows) {
  if (setjmp(png_jmpbuf(job->png))) return false;
  png_read_image(job->png, rows);
  png_read_end(job->png, nullptr);
  return true;
}

// Everything the module owns; pictures keep their addresses until the end.
struct PictureModule {
  std::deque<TImage> pictures;
  PictureBudget budget;  // what LoadPicture's pictures take
};
PictureModule gModule;

}  // namespace

namespace {

constexpr uint64_t kKibibyte = 1024;
constexpr uint64_t kMebibyte = 1024 * 1024;

// "512 MiB", "96 KiB": rounded up, so a size never reads smaller than it is.
std::string SizeText(uint64_t bytes) {
  if (bytes >= kMebibyte) return std::to_string((bytes + kMebibyte - 1) / kMebibyte) + " MiB";
  return std::to_string((bytes + kKibibyte - 1) / kKibibyte) + " KiB";
}

// The decode behind every entry point: reads the PNG from an open stream,
// which the caller closes. With a budget, a picture whose charge (flags say
// whether mipmaps count) does not fit in what is left is refused from its header.
bool DecodePngStream(FILE* file, DecodedPicture* out, std::string* error, const PictureBudget* budget,
                     int32_t flags) {
  PngJob job;
  job.file = file;
  bool ok = false;
  unsigned char signature[kPngSignatureBytes] = {};
  const size_t got = std::fread(signature, 1, sizeof signature, job.file);
  if (std::ferror(job.file)) {
    *error = std::string("cannot read: ") + std::strerror(errno);
  } else if (got == 0) {
    *error = "file is empty";
  } else if (got < kPngSignatureBytes || png_sig_cmp(signature, 0, kPngSignatureBytes) != 0) {
    *error = "not a PNG file (no PNG signature)";
  } else {
    job.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &job, PngFail, PngWarn);
    if (job.png != nullptr) job.info = png_create_info_struct(job.png);
    if (job.png == nullptr || job.info == nullptr) {
      *error = "libpng could not start (out of memory)";
    } else if (!ReadPngHeader(&job)) {
      *error = job.message;
    } else {
      // Checked again here, whatever libpng's own limits are, before any pixel
      // memory. The bound is on the RGBA form: masking and the texture turn
      // every picture into four bytes a pixel, whatever the file stores.
      const uint64_t rgbaBytes = uint64_t{job.width} * job.height * kRgbaBytes;
      const uint64_t cost = job.width <= uint32_t{kMaxPictureSide} && job.height <= uint32_t{kMaxPictureSide}
                                ? PictureMemoryCost(static_cast<int32_t>(job.width), static_cast<int32_t>(job.height), flags)
                                : 0;  // refused for its sides below
      if (job.width == 0 || job.height == 0) {
        *error = "picture has a zero side";
      } else if (job.width > uint32_t{kMaxPictureSide} || job.height > uint32_t{kMaxPictureSide}) {
        *error = "picture " + std::to_string(job.width) + " x " + std::to_string(job.height) +
                 ": a side exceeds " + std::to_string(kMaxPictureSide);
      } else if (rgbaBytes > kMaxPictureBytes) {
        *error = "picture " + std::to_string(job.width) + " x " + std::to_string(job.height) +
                 " needs more than " + std::to_string(kMaxPictureBytes) + " bytes as RGBA";
      } else if (budget != nullptr && cost > (budget->limit > budget->used ? budget->limit - budget->used : 0)) {
        *error = "picture " + std::to_string(job.width) + " x " + std::to_string(job.height) +
                 " refused: its pixels and texture (" + SizeText(cost) + ") would take the pictures to " +
                 SizeText(budget->used + cost) + ", over their bound of " + SizeText(budget->limit);
      } else if (job.channels != 1 && job.channels != 3 && job.channels != 4) {
        *error = "unexpected channel count " + std::to_string(job.channels) + " after decoding";
      } else if (job.rowBytes != size_t{job.width} * static_cast<size_t>(job.channels)) {
        *error = "unexpected row size after decoding";
      } else {
        std::vector<uint8_t> pixels(job.rowBytes * job.height);
        std::vector<png_bytep> rows(job.height);
        for (png_uint_32 y = 0; y < job.height; ++y) rows[y] = pixels.data() + y * job.rowBytes;
        if (!ReadPngRows(&job, rows.data())) {
          *error = job.message;
        } else {
          out->width = static_cast<int32_t>(job.width);
          out->height = static_cast<int32_t>(job.height);
          out->channels = job.channels;
          out->pixels = std::move(pixels);
          ok = true;
        }
      }
    }
  }
  if (job.png != nullptr) png_destroy_read_struct(&job.png, job.info ? &job.info : nullptr, nullptr);
  return ok;
}

}  // namespace

namespace {

bool DecodePngFile(const char* path, DecodedPicture* out, std::string* error, const PictureBudget* budget,
                   int32_t flags) {
  if (path == nullptr || out == nullptr || error == nullptr) {
    if (error != nullptr) *error = "no path or output given";
    return false;
  }
  std::string reason;
  FILE* file = OpenInputFile(path, &reason);
  if (file == nullptr) {
    *error = "cannot open: " + reason;
    return false;
  }
  const bool ok = DecodePngStream(file, out, error, budget, flags);
  std::fclose(file);
  return ok;
}

}  // namespace

bool DecodePng(const char* path, DecodedPicture* out, std::string* error) {
  return DecodePngFile(path, out, error, nullptr, 0);
}

uint64_t PictureMemoryCost(int32_t width, int32_t height, int32_t flags) {
  if (width <= 0 || height <= 0) return 0;
  if (flags == -1) flags = kPictureDefaultFlags;
  const uint64_t pixels = uint64_t(uint32_t(width)) * uint32_t(height) * kRgbaBytes;
  uint64_t texture = uint64_t(uint32_t(PowerOfTwoAtLeast(width))) * uint32_t(PowerOfTwoAtLeast(height)) * kRgbaBytes;
  if ((flags & kPictureMipmapped) != 0) texture += texture / 3;  // the levels below add a third at most
  return pixels + texture;
}

bool DecodePngMemory(const uint8_t* data, size_t size, DecodedPicture* out, std::string* error) {
  if ((data == nullptr && size > 0) || out == nullptr || error == nullptr) {
    if (error != nullptr) *error = "no data or output given";
    return false;
  }
  FILE* file = OpenMemoryStream(data, size);
  if (file == nullptr) {
    *error = std::string("cannot open the buffer: ") + std::strerror(errno);
    return false;
  }
  const bool ok = DecodePngStream(file, out, error, nullptr, 0);
  std::fclose(file);
  return ok;
}

void MaskPicture(TImage* picture) {
  if (picture == nullptr || (picture->channels != 1 && picture->channels != 3)) return;
  const int32_t width = picture->width, height = picture->height, channels = picture->channels;
  const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
  if (width <= 0 || height <= 0 || picture->pixels.size() != count * static_cast<size_t>(channels)) {
    std::fprintf(stderr, "korvessa: %s: cannot mask: pixel data does not match %d x %d x %d\n",
                 picture->path.c_str(), width, height, channels);
    return;
  }
  const std::vector<uint8_t>& source = picture->pixels;
  // Colour of a source pixel as RGB (grey spread over all three).
  auto channel = [&](size_t pixel, int32_t c) -> int32_t {
    return source[pixel * channels + (channels == 1 ? 0 : c)];
  };
  auto isMask = [&](size_t pixel) {
    return channel(pixel, 0) == picture->mask_r && channel(pixel, 1) == picture->mask_g &&
           channel(pixel, 2) == picture->mask_b;
  };

  // Neighbours are judged on the source, never on pixels already rewritten.
  std::vector<uint8_t> rgba(count * 4);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      const size_t at = static_cast<size_t>(y) * width + x;
      uint8_t* texel = rgba.data() + at * 4;
      if (!isMask(at)) {
        for (int32_t c = 0; c < 3; ++c) texel[c] = static_cast<uint8_t>(channel(at, c));
        texel[3] = 255;
        continue;
      }
      int32_t sum[3] = {0, 0, 0};
      int32_t found = 0;
      for (int32_t dy = -1; dy <= 1; ++dy) {
        for (int32_t dx = -1; dx <= 1; ++dx) {
          const int32_t nx = x + dx, ny = y + dy;
          if ((dx == 0 && dy == 0) || nx < 0 || ny < 0 || nx >= width || ny >= height) continue;
          const size_t neighbour = static_cast<size_t>(ny) * width + nx;
          if (isMask(neighbour)) continue;
          for (int32_t c = 0; c < 3; ++c) sum[c] += channel(neighbour, c);
          ++found;
        }
      }
      for (int32_t c = 0; c < 3; ++c) {
        texel[c] = static_cast<uint8_t>(found > 0 ? sum[c] / found : channel(at, c));
      }
      texel[3] = 0;
    }
  }
  picture->pixels = std::move(rgba);
  picture->channels = 4;
}

bool DecodePicture(const char* path, int32_t flags, TImage* out, std::string* error, PictureBudget* budget) {
  if (out == nullptr || error == nullptr) {
    if (error != nullptr) *error = "no output given";
    return false;
  }
  if (flags == -1) flags = kPictureDefaultFlags;
  DecodedPicture decoded;
  if (!DecodePngFile(path, &decoded, error, budget, flags)) return false;
  if (budget != nullptr) budget->used += PictureMemoryCost(decoded.width, decoded.height, flags);
  TImage picture;
  picture.width = decoded.width;
  picture.height = decoded.height;
  picture.channels = decoded.channels;
  picture.pixels = std::move(decoded.pixels);
  picture.flags = flags;
  picture.path = path;
  if ((flags & kPictureMasked) != 0) MaskPicture(&picture);
  *out = std::move(picture);
  return true;
}

TImage* KeepPicture(TImage* decoded) {
  if (decoded == nullptr) return nullptr;
  return &gModule.pictures.emplace_back(std::move(*decoded));
}

bool CheckPicture(const char* path, std::string* error) {
  DecodedPicture decoded;
  return DecodePngFile(path, &decoded, error, nullptr, 0);  // the pixels go with `decoded`
}

TImage* LoadPicture(const char* path, int32_t flags) {
  TImage picture;
  std::string error;
  if (!DecodePicture(path, flags, &picture, &error, &gModule.budget)) {
    std::fprintf(stderr, "korvessa: %s: %s\n", path != nullptr ? path : "(no path)", error.c_str());
    return nullptr;
  }
  return KeepPicture(&picture);
}

int32_t PowerOfTwoAtLeast(int32_t side) {
  constexpr int32_t kLargest = int32_t{1} << 30;
  if (side > kLargest) return kLargest;
  int32_t power = 1;
  while (power < side) power *= 2;
  return power;
}

bool BuildPictureTexels(const TImage& picture, int32_t texWidth, int32_t texHeight,
                        std::vector<uint8_t>* texels) {
  const int32_t width = picture.width, height = picture.height, channels = picture.channels;
  const bool shapeOk = width > 0 && height > 0 && texWidth > 0 && texHeight > 0 &&
                       (channels == 1 || channels == 3 || channels == 4) &&
                       picture.pixels.size() == static_cast<size_t>(width) * height * channels;
  if (!shapeOk || texels == nullptr) {
    std::fprintf(stderr, "korvessa: %s: cannot make texels: pixel data does not match %d x %d x %d\n",
                 picture.path.c_str(), width, height, channels);
    return false;
  }
  texels->assign(static_cast<size_t>(texWidth) * texHeight * 4, 0);

  // Texel column -> picture column: the picture itself, one copy of its last
  // column, then nothing (-1); or, when it is wider than the texture, the
  // pixel under each texel's centre. The same for rows.
  auto sourceIndex = [](int32_t texel, int32_t side, int32_t texSide) -> int32_t {
    if (side > texSide) return static_cast<int32_t>((2 * int64_t{texel} + 1) * side / (2 * int64_t{texSide}));
    if (texel < side) return texel;
    return texel == side ? side - 1 : -1;
  };
  std::vector<int32_t> columns(texWidth);
  for (int32_t tx = 0; tx < texWidth; ++tx) columns[tx] = sourceIndex(tx, width, texWidth);

  for (int32_t ty = 0; ty < texHeight; ++ty) {
    const int32_t sy = sourceIndex(ty, height, texHeight);
    if (sy < 0) break;  // rows below the copied edge are never sampled
    const uint8_t* row = picture.pixels.data() + static_cast<size_t>(sy) * width * channels;
    uint8_t* out = texels->data() + static_cast<size_t>(ty) * texWidth * 4;
    for (int32_t tx = 0; tx < texWidth; ++tx) {
      const int32_t sx = columns[tx];
      if (sx < 0) break;
      const uint8_t* pixel = row + static_cast<size_t>(sx) * channels;
      uint8_t* texel = out + static_cast<size_t>(tx) * 4;
      if (channels == 1) {
        texel[0] = texel[1] = texel[2] = pixel[0];
        texel[3] = 255;
      } else {
        texel[0] = pixel[0];
        texel[1] = pixel[1];
        texel[2] = pixel[2];
        texel[3] = channels == 4 ? pixel[3] : 255;
      }
    }
  }
  return true;
}

// One mipmap level from the one above it (see picture.h): each texel the average of the 2 x 2
// (or 2 x 1 once a side is 1) block it covers, rounded to nearest.
void HalveTexels(const std::vector<uint8_t>& above, int32_t width, int32_t height,
                 std::vector<uint8_t>* below, int32_t* belowWidth, int32_t* belowHeight) {
  const int32_t nextWidth = width > 1 ? width / 2 : 1;
  const int32_t nextHeight = height > 1 ? height / 2 : 1;
  const int32_t stepX = width > 1 ? 1 : 0, stepY = height > 1 ? 1 : 0;  // a side of 1 reuses its texel
  below->assign(static_cast<size_t>(nextWidth) * nextHeight * 4, 0);
  for (int32_t y = 0; y < nextHeight; ++y) {
    for (int32_t x = 0; x < nextWidth; ++x) {
      const int32_t x0 = 2 * x, y0 = 2 * y;
      for (int32_t c = 0; c < 4; ++c) {
        auto at = [&](int32_t px, int32_t py) {
          return int32_t{above[(static_cast<size_t>(py) * width + px) * 4 + c]};
        };
        const int32_t sum = at(x0, y0) + at(x0 + stepX, y0) + at(x0, y0 + stepY) +
                            at(x0 + stepX, y0 + stepY);
        (*below)[(static_cast<size_t>(y) * nextWidth + x) * 4 + c] = static_cast<uint8_t>((sum + 2) / 4);
      }
    }
  }
  *belowWidth = nextWidth;
  *belowHeight = nextHeight;
}

bool MakePictureTexture(TImage* picture) {
  if (picture == nullptr) {
    std::fprintf(stderr, "korvessa: MakePictureTexture: no picture\n");
    return false;
  }
  if (picture->texture != 0) return true;
  const Renderer* renderer = ActiveRenderer();
  if (renderer == nullptr) {
    std::fprintf(stderr, "korvessa: %s: no display is open to make its texture in\n", picture->path.c_str());
    return false;
  }

  int32_t texWidth = PowerOfTwoAtLeast(picture->width);
  int32_t texHeight = PowerOfTwoAtLeast(picture->height);
  while (!renderer->TextureSizeAccepted(texWidth, texHeight)) {
    if (texWidth == 1 && texHeight == 1) {
      std::fprintf(stderr, "korvessa: %s: Unable to calculate tex size\n", picture->path.c_str());
      return false;
    }
    if (texWidth > 1) texWidth /= 2;
    if (texHeight > 1) texHeight /= 2;
  }

  // A picture that fits goes up straight from its pixels; one scaled down to
  // fit, or with mipmaps, through a texel copy of the whole texture.
  const bool inPlace = renderer->uploadsPicturesInPlace && picture->width <= texWidth && picture->height <= texHeight &&
                       (picture->flags & kPictureMipmapped) == 0 && picture->width > 0 && picture->height > 0 &&
                       (picture->channels == 1 || picture->channels == 3 || picture->channels == 4) &&
                       picture->pixels.size() ==
                           static_cast<size_t>(picture->width) * picture->height * picture->channels;
  std::vector<uint8_t> texels;
  if (!inPlace && !BuildPictureTexels(*picture, texWidth, texHeight, &texels)) return false;

  const bool filtered = (picture->flags & kPictureFiltered) != 0;
  const bool mipmapped = (picture->flags & kPictureMipmapped) != 0;
  const uint32_t texture =
      renderer->MakePictureTexture(*picture, texWidth, texHeight, inPlace ? nullptr : &texels, filtered, mipmapped);
  if (texture == 0) {
    std::fprintf(stderr, "korvessa: %s: OpenGL made no texture for it\n", picture->path.c_str());
    return false;
  }

  picture->texture = texture;
  // A picture scaled down on an axis spans that whole axis (see picture.h).
  picture->textureWidth = picture->width > texWidth ? picture->width : texWidth;
  picture->textureHeight = picture->height > texHeight ? picture->height : texHeight;
  // The texture holds the picture from now on: no second copy of it stays.
  std::vector<uint8_t>().swap(picture->pixels);
  return true;
}

// libFuzzer target: the picture loader on arbitrary bytes.
//
// Decodes through the same code LoadPicture uses and masks the result, so the
// header checks, libpng's error paths and the neighbour averaging all see
// hostile input. A decoded picture must agree with its own size fields.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#include "platform/gfx/picture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  DecodedPicture decoded;
  std::string error;
  if (!DecodePngMemory(data, size, &decoded, &error)) {
    if (error.empty()) {
      std::fprintf(stderr, "picture_fuzz: refused without a reason\n");
      std::abort();
    }
    return 0;
  }
  const size_t expected = static_cast<size_t>(decoded.width) * static_cast<size_t>(decoded.height) *
                          static_cast<size_t>(decoded.channels);
  if (decoded.width <= 0 || decoded.height <= 0 || decoded.pixels.size() != expected) {
    std::fprintf(stderr, "picture_fuzz: %d x %d x %d picture with %zu bytes\n", decoded.width, decoded.height,
                 decoded.channels, decoded.pixels.size());
    std::abort();
  }
  TImage picture;
  picture.width = decoded.width;
  picture.height = decoded.height;
  picture.channels = decoded.channels;
  picture.pixels = std::move(decoded.pixels);
  picture.path = "fuzz";
  MaskPicture(&picture);
  return 0;
}

// renderer_diff: compares PNG frames of the two renderers and prints, per
// frame, the mean difference in levels, the share of values within 2 levels
// and the largest difference.
//   renderer_diff A.png B.png [LABEL]
// Exit status 0 when the frames are within the renderers' bounds, 1 when not,
// 2 when a frame cannot be read or the sizes differ.
#include <cstdio>
#include <string>

#include "platform/picture.h"
#include "tools/renderer_diff/frame_difference.h"

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4) {
    std::fprintf(stderr, "usage: renderer_diff A.png B.png [LABEL]\n");
    return 2;
  }
  DecodedPicture a, b;
  std::string error;
  if (!DecodePng(argv[1], &a, &error)) {
    std::fprintf(stderr, "renderer_diff: %s: %s\n", argv[1], error.c_str());
    return 2;
  }
  if (!DecodePng(argv[2], &b, &error)) {
    std::fprintf(stderr, "renderer_diff: %s: %s\n", argv[2], error.c_str());
    return 2;
  }
  if (a.width != b.width || a.height != b.height || a.channels != b.channels) {
    std::fprintf(stderr, "renderer_diff: %s is %dx%d with %d channels, %s is %dx%d with %d\n", argv[1], a.width,
                 a.height, a.channels, argv[2], b.width, b.height, b.channels);
    return 2;
  }
  const FrameDifference d = CompareFrames(a.pixels.data(), b.pixels.data(), a.pixels.size());
  std::printf("%-12s mean %.4f  within 2: %8.4f %%  max %3d  differing values %zu\n", argc == 4 ? argv[3] : argv[2],
              d.meanLevels, d.withinTwoPercent, d.maxLevels, d.differingValues);
  return WithinRendererBounds(d) ? 0 : 1;
}

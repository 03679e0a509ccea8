// renderer_diff: compares two PNG frames and prints the mean difference in
// levels, the share of values within 2 (and 4) levels and the largest
// difference.
//   renderer_diff A.png B.png [LABEL]                  the two renderers' frames
//   renderer_diff --architectures A.png B.png [LABEL]  one renderer's frames from
//                                                      two processor architectures
// Exit status 0 when the frames are within the bounds (the renderers', or with
// --architectures the wider ones across architectures), 1 when not, 2 when a
// frame cannot be read or the sizes differ.
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/gfx/picture.h"
#include "tools/renderer_diff/frame_difference.h"

int main(int argc, char** argv) {
  const bool architectures = argc > 1 && std::strcmp(argv[1], "--architectures") == 0;
  if (architectures) {
    --argc;
    ++argv;
  }
  if (argc < 3 || argc > 4) {
    std::fprintf(stderr, "usage: renderer_diff [--architectures] A.png B.png [LABEL]\n");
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
  const char* label = argc == 4 ? argv[3] : argv[2];
  if (architectures) {
    std::printf("%-12s mean %.4f  within 2: %8.4f %%  within 4: %8.4f %%  max %3d\n", label, d.meanLevels,
                d.withinTwoPercent, d.withinFourPercent, d.maxLevels);
    return WithinArchitectureBounds(d) ? 0 : 1;
  }
  std::printf("%-12s mean %.4f  within 2: %8.4f %%  max %3d  differing values %zu\n", label, d.meanLevels,
              d.withinTwoPercent, d.maxLevels, d.differingValues);
  return WithinRendererBounds(d) ? 0 : 1;
}

/*
 * Builds VideoFormat descriptions of small test exports whose output size equals their source
 * size, so nothing is scaled.
 */
#include "tests/support/small_video.h"

VideoFormat SmallVideoFormat() { return MonoVideoFormat(32, 20, 3); }

VideoFormat MonoVideoFormat(int32_t width, int32_t height, int64_t frames) {
  VideoFormat format;
  format.sourceWidth = format.width = width;
  format.sourceHeight = format.height = height;
  format.framesPerSecond = 60;
  format.audioRate = 8000;
  format.audioChannels = 1;
  format.frames = frames;
  return format;
}

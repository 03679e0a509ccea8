#include "tests/support/small_video.h"

VideoFormat SmallVideoFormat() {
  VideoFormat format;
  format.sourceWidth = format.width = 32;
  format.sourceHeight = format.height = 20;
  format.framesPerSecond = 60;
  format.audioRate = 8000;
  format.audioChannels = 1;
  format.frames = 3;
  return format;
}

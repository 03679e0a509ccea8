// The small video the read-back check's tests describe: 3 frames of 32x20 at
// 60 fps with 8 kHz mono sound, 0.05 s long (ffmpeg's lavfi testsrc and sine).
#pragma once
#include "demo/video_format.h"

// What an export of that video asks for, as the read-back check is given it.
VideoFormat SmallVideoFormat();

// The small video the read-back check's tests describe: 3 frames of 32x20 at
// 60 fps with 8 kHz mono sound, 0.05 s long (ffmpeg's lavfi testsrc and sine).
#pragma once
#include "demo/video_format.h"

// What an export of that video asks for, as the read-back check is given it.
VideoFormat SmallVideoFormat();

// An export of `frames` frames of width x height, written at that size (no
// scaling), at 60 fps with 8 kHz mono sound: little to encode.
VideoFormat MonoVideoFormat(int32_t width, int32_t height, int64_t frames);

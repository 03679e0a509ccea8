// render_mode: the demo rendered off-line, frame by frame, with a virtual clock.
//
// Frame k sees elapsed = floor(k * 1000 / 60) ms. Frames before the first
// requested one are stepped without OpenGL work (every value still advances);
// requested frames are written as DIR/frame-NNNNN.png (RGB, top row first) and
// the music as the channel plays it, 1/60 s of samples per frame with the fade
// applied, as DIR/audio.wav. No keyboard, no vertical-blank wait.
// Given a video file name instead of a folder, the same frames and sound are
// encoded by ffmpeg into that file.
#pragma once
#include <cstdint>
#include <string>

#include "demo/timeline.h"  // VirtualMillisForFrame, the clock frame k sees

// The last frame of a whole run: the frame whose clock reaches the last end
// mark is still drawn, so frames 0 .. ceil(129 s * 60) are drawn.
constexpr int64_t kLastFrame = 7740;

struct RenderOptions {
  std::string directory; // a folder, or a video file (.mp4, .mkv, .webm)
  int64_t firstFrame = 0;
  int64_t lastFrame = -1; // -1: up to the end of the last scene
  int32_t videoWidth = 0;  // video frame size (--size); 0: the demo's own 1440x900
  int32_t videoHeight = 0;
  bool lossless = false;   // .mkv master: FFV1 RGB and FLAC (--lossless)
};

// Runs start-up and the timeline in render mode. Returns the exit status.
int32_t RunRenderMode(const RenderOptions& options);

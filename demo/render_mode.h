// render_mode: the demo rendered off-line, frame by frame, with a virtual clock.
//
// Frame k sees elapsed = floor(k * 1000 / 60) ms. Frames before the first
// requested one are stepped without OpenGL work (every value still advances);
// each requested frame is read back (RGB, top row first) with the music as
// the channel plays it, 1/60 s of samples per frame with the fade applied,
// and goes into a sink (frame_sink.h): a folder of PNG frames with audio.wav,
// or a video file encoded by ffmpeg, picked by the target's name. No
// keyboard, no vertical-blank wait.
#pragma once
#include <cstdint>
#include <string>

#include "demo/timeline.h"  // VirtualMillisForFrame, the clock frame k sees; LastFrame

struct RenderOptions {
  std::string directory;  // a folder of PNG frames; empty when rendering a video file
  std::string videoFile;  // a video file (.mp4, .mkv, .webm); empty when rendering frames
  int64_t firstFrame = 0;  // frames first..last, 0 <= first <= last <= LastFrame()
  int64_t lastFrame = LastFrame();
  int32_t videoWidth = 0;  // video frame size (--size); 0: the demo's own 1440x900
  int32_t videoHeight = 0;
  bool lossless = false;   // .mkv master: FFV1 RGB and FLAC (--lossless)
};

// Runs start-up and the timeline in render mode. Returns the exit status.
int32_t RunRenderMode(const RenderOptions& options);

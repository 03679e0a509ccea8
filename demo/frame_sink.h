// frame_sink: where a render's frames and sound go, behind one set of calls.
//
// Two sinks: a folder of PNG frames with audio.wav (png_folder_sink.h) and a
// video file encoded by ffmpeg (video_sink.h). The render mode picks one by
// the target's name and calls it in this order:
//   prepare       before start-up: the target checked, or made
//   start         after start-up, once the music's format is known
//   takeSound     each frame's sound, in frame order, on the render thread as
//                 the frame is submitted (so it leaves ahead of the pictures)
//   writePicture  each frame's pixels, in frame order, on the frame writer's
//                 thread
//   abort         only when a stop signal ended the render, before the frame
//                 writer is finished: drop what is queued at once (safe while
//                 writePicture runs)
//   finish        after the frame writer has finished: complete or discard
//                 the output, print the closing line, free the sink's state;
//                 returns the exit status
// Pixels are RGB, 8 bits a channel, top row first; sound is interleaved
// 16-bit PCM. A call that fails prints one line naming the target.
#pragma once
#include <chrono>
#include <cstdint>

struct RenderOptions;

// What start is told.
struct SinkFormat {
  int32_t width = 0, height = 0;  // the rendered frames
  int32_t framesPerSecond = 60;
  int32_t audioRate = 0;
  int32_t audioChannels = 0;
  int64_t frames = 0;             // frames that will be written when nothing stops the render
};

// How the render ended, for finish.
struct RenderEnd {
  int32_t stopSignal = 0;      // the signal that stopped it; 0: none
  bool failed = false;         // a frame was not written (already reported)
  int64_t framesWritten = 0;
  int64_t lastWritten = -1;    // number of the last frame written; -1: none
  std::chrono::steady_clock::time_point began;  // when rendering began
};

struct FrameSink {
  const RenderOptions* options = nullptr;
  void* state = nullptr;            // the sink's own until finish, or a failed start, frees it
  const char* finishing = nullptr;  // the progress line's words after the last frame while
                                    // finish still has work; null: the time left as usual
  bool (*prepare)(FrameSink* sink) = nullptr;
  bool (*start)(FrameSink* sink, const SinkFormat& format) = nullptr;
  void (*takeSound)(FrameSink* sink, const int16_t* samples, int64_t sampleFrames) = nullptr;
  bool (*writePicture)(FrameSink* sink, const uint8_t* rgb, int64_t frame) = nullptr;
  void (*abort)(FrameSink* sink) = nullptr;
  int32_t (*finish)(FrameSink* sink, const RenderEnd& end) = nullptr;
};

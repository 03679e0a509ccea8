// video_export: frames and soundtrack piped raw into the ffmpeg command.
//
// Video goes to ffmpeg's standard input as raw RGB frames (1440x900, 60 per
// second, top row first); the audio as raw 16-bit PCM through a second pipe,
// fed by a writer thread so neither stream can stall the other. ffmpeg writes a
// hidden partial file beside the target, renamed to the requested name only on
// success, so a failed export leaves nothing under that name.
//   .mp4, .mkv: H.264 (yuv420p) with AAC;  .webm: VP9 with Opus.
#pragma once
#include <cstdint>
#include <string>

struct VideoExport;

// True for a path ending in .mp4, .mkv or .webm (any letter case).
bool IsVideoPath(const std::string& path);

// Full path of the ffmpeg command on PATH, or "" when there is none.
std::string FindFfmpeg();

// Starts ffmpeg. On failure prints one line and returns nullptr.
VideoExport* StartVideoExport(const std::string& path, int32_t width, int32_t height, int32_t framesPerSecond,
                              int32_t audioRate, int32_t audioChannels);
// Appends one frame's pixels (width * height * 3 bytes) and its audio samples.
// False once ffmpeg has stopped taking data.
bool WriteVideoFrame(VideoExport* video, const uint8_t* rgb, const int16_t* samples, int64_t sampleFrames);
// Closes the pipes, waits for ffmpeg and renames the result into place
// (ok = false, the render itself failed: stops ffmpeg and discards it). When
// ffmpeg failed or stopped taking data, prints its last lines.
// Returns true when the file is complete.
bool FinishVideoExport(VideoExport* video, bool ok);

// image_files: writing the render mode's outputs, PNG frames and a WAV file.
//
// Each file is written under a hidden temporary name beside it
// (.NAME.PID.partial, see platform/os/files.h) and renamed to its name only when whole, so a failed
// write (a full disk, a folder gone) never leaves a truncated file; the
// temporary file is removed. Failures print one line, "<file>: cannot write:
// <the system's reason>".
#pragma once
#include <cstdint>
#include <string>

// Writes width x height RGB pixels (top row first) as an 8-bit PNG with fast
// compression. False, with a message on stderr naming the file, on failure.
bool WriteRgbPng(const std::string& path, const uint8_t* rgb, int32_t width, int32_t height);

// Writes interleaved 16-bit PCM as a WAV file. False, with a message, on failure.
bool WriteWav(const std::string& path, const int16_t* samples, int64_t frames, int32_t channels,
              int32_t rate);

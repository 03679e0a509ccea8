// recorded_audio: what an audio driver wrote to a file, read back and lined
// up with what was meant to play.
//
// SDL's disk driver writes 16-bit little-endian samples, interleaved, from the
// moment the device opens: a buffer of silence each time its thread runs while
// the device is still paused, so where the sound starts in the file depends on
// how the threads were scheduled. Recordings are therefore aligned by their
// content, never by their start.
#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

// The file's samples (an odd last byte dropped); empty when it cannot be read.
std::vector<int16_t> ReadRecordedSamples(const std::filesystem::path& path);

// The first index i, a multiple of `channels`, at which recording[i ..] starts
// with the `count` values of expected[from ..]; SIZE_MAX when it never does.
size_t FindRecordedSamples(const std::vector<int16_t>& recording, const std::vector<int16_t>& expected, size_t from,
                           size_t count, int32_t channels);

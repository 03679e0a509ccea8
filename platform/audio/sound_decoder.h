// sound_decoder: a sound file decoded whole, at load time, into 16-bit signed
// PCM, interleaved; Ogg Vorbis or WAV by the file's first four bytes.
//
// The format decoders (wav_decoder, ogg_vorbis_decoder) hold the details; this
// module opens the file, picks the decoder and reports through one string of
// lines, so a decode may run on another thread while the caller does other
// work and print what it said later, in order.
// - Samples are in host byte order (little-endian on the machines we build for).
// - A sound keeps one or two channels at the rate of its file (a chained Ogg
//   file at its first link's rate).
// - Every failure is one line "<name>: <reason>"; a warning (a file cut short)
//   may come with success.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// Decoded music beyond this is refused with a message (about 25 minutes of 44.1 kHz stereo).
constexpr uint64_t kMaxSoundBytes = 256ull * 1024 * 1024;
// Frames per second accepted from a file, and by the mixer.
constexpr int32_t kMinSampleRate = 1000;
constexpr int32_t kMaxSampleRate = 384000;
constexpr int32_t kSoundBytesPerSample = 2;  // 16-bit PCM

struct TSound {
  int32_t rate = 0;
  int32_t channels = 0;          // 1 or 2
  std::vector<int16_t> samples;  // interleaved, frames * channels
  int64_t frames = 0;
  bool loop = false;             // set by the mixer's KeepSound
};

// Decodes the file at `path` into *out (left alone on failure). The lines
// that go with it are appended to messages, each ending in a newline; nothing
// is printed. Returns false on failure.
bool DecodeSoundFile(const char* path, uint64_t maxBytes, TSound* out, std::string* messages);
// The same decode from an open stream (a file, or bytes in memory through
// OpenMemoryStream), which it closes; `name` stands for the file in the lines.
bool DecodeSoundStream(const char* name, FILE* file, uint64_t maxBytes, TSound* out, std::string* messages);

// For the format decoders: appends one formatted line to messages.
__attribute__((format(printf, 2, 3))) void AppendSoundMessage(std::string* messages, const char* format, ...);
// Reads `bytes` bytes at `offset` of the file; false when they are not all there.
bool ReadSoundBytesAt(FILE* file, int64_t offset, void* into, size_t bytes);

// audio_fixture: sound files written by the tests themselves.
//
// Ogg Vorbis sines are encoded with libvorbisenc (VBR, quality 0.4) from a
// float signal amplitude * sin(2 pi hz i / rate) on every channel, channel c
// shifted by c * 90 degrees so a channel mix-up shows; audio goes on small
// pages (one per 1024 frames) so a test can cut or damage one in the middle.
// WAV files are built as
// byte vectors from RIFF chunks, so a test can make any header lie it needs.
// Helpers return false / empty and print one line on stderr when they fail.
// Files go under the test program's own temporary folder (TempPath in
// test_files.h), removed at exit unless KORVESSA_KEEP_TEST_FILES is set.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/test_files.h"

using Bytes = std::vector<uint8_t>;

struct SineTone {
  int32_t rate = 44100;      // frames per second
  int32_t channels = 2;      // 1 .. 8
  int64_t frames = 44100;    // length in frames
  double hz = 440.0;         // tone frequency
  double amplitude = 0.5;    // peak, 1.0 = full scale
  int32_t serial = 1;        // Ogg stream serial number (distinct per link of a chain)
  int64_t commentBytes = 0;  // > 0: a comment tag of this many bytes (an oversized comment header)
};

// The test signal of SineTone at frame i, channel c, as a float -1 .. 1.
double SineValue(const SineTone& tone, int64_t frame, int32_t channel);

// Encodes the sine as one complete Ogg Vorbis logical stream; empty on failure.
Bytes EncodeOggSine(const SineTone& tone);
// One Ogg logical stream whose packets are not Vorbis: a first packet that
// begins with `magic` ("OpusHead", "\x7f" "FLAC" to look like those codecs)
// and a few bytes of data, and one more packet.
Bytes EncodeOggForeignStream(int32_t serial, const std::string& magic = "KRVX");

// Ogg page layout in a byte vector: header (27 bytes + lacing), then body.
struct OggPageSpan {
  size_t offset = 0;
  size_t headerBytes = 0;
  size_t bodyBytes = 0;
};
// Pages found from the start; stops at the first byte that does not begin one.
std::vector<OggPageSpan> FindOggPages(const Bytes& bytes);
// Recomputes the CRC of a page after a test has edited it.
void ResealOggPage(Bytes* bytes, const OggPageSpan& page);
// Sets the granule position of a page (and reseals it).
void SetOggPageGranule(Bytes* bytes, const OggPageSpan& page, int64_t granule);

// The frame count vorbisfile reports for the first link (ov_pcm_total), or -1.
int64_t OggPcmTotal(const std::string& path);

// One RIFF chunk; claimedSize < 0 writes the payload's real size.
struct RiffChunk {
  std::string id;  // four characters
  Bytes payload;
  int64_t claimedSize = -1;
};
// "fmt " payload for PCM: 16 bytes, block align and byte rate derived.
Bytes WavFmtPayload(int32_t rate, int32_t channels, int32_t bits);
// The 40-byte fmt payload of WAVE_FORMAT_EXTENSIBLE (what sox and ffmpeg
// write for more than two channels or 16 bits): the format code (1 PCM,
// 3 float) goes into the sub-format GUID; validBits 0 means all of bits.
Bytes WavFmtExtensible(int32_t rate, int32_t channels, int32_t bits, uint16_t subFormat = 1, int32_t validBits = 0);
// "RIFF" <size> "WAVE" then the chunks, each padded to an even length.
// riffClaimedSize < 0 writes the real size.
Bytes RiffWave(const std::vector<RiffChunk>& chunks, int64_t riffClaimedSize = -1);
// A canonical PCM WAV: fmt then data.
Bytes EncodeWav(int32_t rate, int32_t channels, int32_t bits, const Bytes& data);
// 16-bit samples as little-endian bytes.
Bytes LittleEndianSamples(const std::vector<int16_t>& samples);

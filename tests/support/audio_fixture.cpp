/*
 * Builds audio byte streams for tests: Ogg Vorbis sine tones encoded through libvorbis, a
 * two-packet Ogg stream with a caller-chosen first packet, and RIFF/WAVE files assembled chunk by
 * chunk with sizes the caller may falsify. FindOggPages splits a finished buffer into page spans.
 * A test can then alter a page and call ResealOggPage so its CRC matches again; SetOggPageGranule
 * does this itself. OggPcmTotal reads a file back through vorbisfile, and SineValue is the single
 * sample formula, so tests can predict decoded audio.
 */
#include "tests/support/audio_fixture.h"

#include <ogg/ogg.h>
#include <vorbis/vorbisenc.h>
#include <vorbis/vorbisfile.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>

namespace {

constexpr float kVorbisQuality = 0.4f;         // VBR quality, -0.1 .. 1
constexpr int32_t kEncodeBlockFrames = 1024;   // frames handed to the encoder at a time
constexpr double kChannelPhaseDegrees = 90.0;  // phase step from one channel to the next
constexpr double kTwoPi = 6.283185307179586;
// The segment count is the last byte of this fixed part, at offset 26, and the lacing table
// follows it.
constexpr size_t kOggHeaderBytes = 27;         // fixed part of a page header
constexpr int32_t kMaxEncodeChannels = 8;
constexpr uint32_t kWavExtensionBytes = 22;    // cbSize of the extensible fmt

// The page's header and body point into the stream state's buffers, which stay valid only until
// the next call on that stream, so they are copied out at once.
void AppendPage(Bytes* out, const ogg_page& page) {
  out->insert(out->end(), page.header, page.header + page.header_len);
  out->insert(out->end(), page.body, page.body + page.body_len);
}

void PutLe32(Bytes* out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<uint8_t>(value >> (8 * i)));
}

void PutLe16(Bytes* out, uint32_t value) {
  out->push_back(static_cast<uint8_t>(value));
  out->push_back(static_cast<uint8_t>(value >> 8));
}

}  // namespace

// Each channel is shifted a further quarter turn: at frame 0, channel 0 gives 0 and channel 1
// gives amplitude times sin(pi/2), the full amplitude.
double SineValue(const SineTone& tone, int64_t frame, int32_t channel) {
  const double phase = kTwoPi * tone.hz * static_cast<double>(frame) / tone.rate +
                       kTwoPi * kChannelPhaseDegrees * channel / 360.0;
  return tone.amplitude * std::sin(phase);
}

Bytes EncodeOggSine(const SineTone& tone) {
  Bytes out;
  // Rejected tones produce an empty buffer, which callers can test for.
  if (tone.channels < 1 || tone.channels > kMaxEncodeChannels || tone.rate <= 0 || tone.frames < 0) {
    std::fprintf(stderr, "audio_fixture: bad sine tone (rate %d, channels %d)\n", tone.rate, tone.channels);
    return out;
  }
  vorbis_info info;
  vorbis_info_init(&info);
  // Only info exists at this point, so it is the only thing cleared.
  if (vorbis_encode_init_vbr(&info, tone.channels, tone.rate, kVorbisQuality) != 0) {
    std::fprintf(stderr, "audio_fixture: vorbis_encode_init_vbr refused %d Hz x %d\n", tone.rate, tone.channels);
    vorbis_info_clear(&info);
    return out;
  }
  vorbis_comment comment;
  vorbis_comment_init(&comment);
  vorbis_comment_add_tag(&comment, "ENCODER", "korvessa test fixture");
  vorbis_dsp_state dsp;
  vorbis_block block;
  vorbis_analysis_init(&dsp, &info);
  vorbis_block_init(&dsp, &block);
  ogg_stream_state stream;
  ogg_stream_init(&stream, tone.serial);

  // Headers go on pages of their own so audio starts on a fresh page.
  ogg_packet header, headerComment, headerCode;
  vorbis_analysis_headerout(&dsp, &comment, &header, &headerComment, &headerCode);
  ogg_stream_packetin(&stream, &header);
  // An oversized comment is laid out here: libvorbis writes its comment a
  // byte at a time into a buffer grown 256 bytes at a time, which takes
  // hours for megabytes under a sanitizer's allocator.
  Bytes padded;
  // Lays out a type 3 packet: the "vorbis" signature, the length-prefixed vendor, a count, one
  // length-prefixed tag and a framing bit. For commentBytes 4 the tag is "PADDING=xxxx", 12 bytes.
  // headerComment points into padded, which stays in scope past packetin.
  if (tone.commentBytes > 0) {
    const std::string vendor = "korvessa test fixture";
    const std::string tag = "PADDING=" + std::string(static_cast<size_t>(tone.commentBytes), 'x');
    padded = {3, 'v', 'o', 'r', 'b', 'i', 's'};
    PutLe32(&padded, static_cast<uint32_t>(vendor.size()));
    padded.insert(padded.end(), vendor.begin(), vendor.end());
    PutLe32(&padded, 1);  // one comment
    PutLe32(&padded, static_cast<uint32_t>(tag.size()));
    padded.insert(padded.end(), tag.begin(), tag.end());
    padded.push_back(1);  // framing bit
    headerComment.packet = padded.data();
    headerComment.bytes = static_cast<long>(padded.size());
  }
  ogg_stream_packetin(&stream, &headerComment);
  ogg_stream_packetin(&stream, &headerCode);
  ogg_page page;
  while (ogg_stream_flush(&stream, &page) != 0) AppendPage(&out, page);

  int64_t written = 0;
  bool done = false;
  // Each pass hands over at most 1024 frames, and a final pass signals end of stream. For 2500
  // frames the passes write 1024, 1024 and 452 frames, then 0. With 0 frames, the first pass
  // signals the end.
  while (!done) {
    const int64_t left = tone.frames - written;
    if (left <= 0) {
      vorbis_analysis_wrote(&dsp, 0);  // end of stream
    } else {
      const int32_t count = left < kEncodeBlockFrames ? static_cast<int32_t>(left) : kEncodeBlockFrames;
      float** buffer = vorbis_analysis_buffer(&dsp, count);
      for (int32_t c = 0; c < tone.channels; ++c) {
        for (int32_t i = 0; i < count; ++i) {
          buffer[c][i] = static_cast<float>(SineValue(tone, written + i, c));
        }
      }
      vorbis_analysis_wrote(&dsp, count);
      written += count;
    }
    // Blockout returns 1 while a full block is ready. Analysis with a null packet sends the output
    // through the bitrate manager, which is then drained packet by packet.
    while (vorbis_analysis_blockout(&dsp, &block) == 1) {
      vorbis_analysis(&block, nullptr);
      vorbis_bitrate_addblock(&block);
      ogg_packet packet;
      while (vorbis_bitrate_flushpacket(&dsp, &packet) == 1) {
        ogg_stream_packetin(&stream, &packet);
      }
    }
    // A page per block: many small pages, so tests can cut or damage one in the middle.
    while (ogg_stream_flush(&stream, &page) != 0) AppendPage(&out, page);
    // The loop stops only after the end-of-stream pass has had its blocks drained and flushed.
    if (left <= 0) done = true;
  }
  while (ogg_stream_flush(&stream, &page) != 0) AppendPage(&out, page);

  ogg_stream_clear(&stream);
  vorbis_block_clear(&block);
  vorbis_dsp_clear(&dsp);
  vorbis_comment_clear(&comment);
  vorbis_info_clear(&info);
  return out;
}

// Each packet is flushed on its own, so the output has a beginning-of-stream page holding the
// magic plus eight fixed bytes. A second page then carries an end-of-stream packet with granule
// 100.
Bytes EncodeOggForeignStream(int32_t serial, const std::string& magic) {
  Bytes out;
  ogg_stream_state stream;
  ogg_stream_init(&stream, serial);
  Bytes first(magic.begin(), magic.end());
  first.insert(first.end(), {1, 0, 0, 0, 0x44, 0xac, 0, 0});
  unsigned char second[] = {0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x80};
  ogg_packet packet{};
  packet.packet = first.data();
  packet.bytes = static_cast<long>(first.size());
  packet.b_o_s = 1;
  packet.granulepos = 0;
  packet.packetno = 0;
  ogg_stream_packetin(&stream, &packet);
  ogg_page page;
  while (ogg_stream_flush(&stream, &page) != 0) AppendPage(&out, page);
  packet = ogg_packet{};
  packet.packet = second;
  packet.bytes = sizeof second;
  packet.e_o_s = 1;
  packet.granulepos = 100;
  packet.packetno = 1;
  ogg_stream_packetin(&stream, &packet);
  while (ogg_stream_flush(&stream, &page) != 0) AppendPage(&out, page);
  ogg_stream_clear(&stream);
  return out;
}

// The walk stops silently at the first offset lacking "OggS", or at a header, lacing table or body
// that runs past the end. Trailing junk or a cut page therefore just ends the list. Example:
// segment count 2 with lacing 255 and 10 gives a 29-byte header and a 265-byte body.
std::vector<OggPageSpan> FindOggPages(const Bytes& bytes) {
  std::vector<OggPageSpan> pages;
  size_t at = 0;
  while (at + kOggHeaderBytes <= bytes.size() && std::memcmp(&bytes[at], "OggS", 4) == 0) {
    const size_t segments = bytes[at + 26];
    if (at + kOggHeaderBytes + segments > bytes.size()) break;
    size_t body = 0;
    for (size_t s = 0; s < segments; ++s) body += bytes[at + kOggHeaderBytes + s];
    OggPageSpan span{at, kOggHeaderBytes + segments, body};
    if (at + span.headerBytes + span.bodyBytes > bytes.size()) break;
    pages.push_back(span);
    at += span.headerBytes + span.bodyBytes;
  }
  return pages;
}

// The span must come from this same buffer, unchanged in size since. ogg_page_checksum_set
// recomputes the CRC over header and body and writes it into the header in place.
void ResealOggPage(Bytes* bytes, const OggPageSpan& page) {
  ogg_page view{};
  view.header = bytes->data() + page.offset;
  view.header_len = static_cast<long>(page.headerBytes);
  view.body = bytes->data() + page.offset + page.headerBytes;
  view.body_len = static_cast<long>(page.bodyBytes);
  ogg_page_checksum_set(&view);
}

// The granule is stored little-endian at header offset 6. Negative values go in as two's
// complement, so -1 becomes eight 0xFF bytes.
void SetOggPageGranule(Bytes* bytes, const OggPageSpan& page, int64_t granule) {
  const uint64_t value = static_cast<uint64_t>(granule);
  for (int i = 0; i < 8; ++i) (*bytes)[page.offset + 6 + i] = static_cast<uint8_t>(value >> (8 * i));
  ResealOggPage(bytes, page);
}

// Returns -1 when vorbisfile cannot open the file. Otherwise it gives the frame count of the first
// logical stream, and any negative result from ov_pcm_total passes through.
int64_t OggPcmTotal(const std::string& path) {
  OggVorbis_File file;
  if (ov_fopen(path.c_str(), &file) != 0) {
    std::fprintf(stderr, "audio_fixture: %s: vorbisfile cannot open it\n", path.c_str());
    return -1;
  }
  const int64_t total = ov_pcm_total(&file, 0);
  ov_clear(&file);
  return total;
}

// Block align is channels times whole bytes per sample: 2 channels at 16 bits give 4, and 44100 Hz
// then gives a byte rate of 176400. bits/8 truncates, so 12 bits counts as 1 byte.
Bytes WavFmtPayload(int32_t rate, int32_t channels, int32_t bits) {
  Bytes payload;
  const uint32_t blockAlign = static_cast<uint32_t>(channels * (bits / 8));
  PutLe16(&payload, 1);  // PCM
  PutLe16(&payload, static_cast<uint32_t>(channels));
  PutLe32(&payload, static_cast<uint32_t>(rate));
  PutLe32(&payload, static_cast<uint32_t>(rate) * blockAlign);
  PutLe16(&payload, blockAlign);
  PutLe16(&payload, static_cast<uint32_t>(bits));
  return payload;
}

// Grows the 16-byte payload to 40 bytes: cbSize 22, valid bits (bits when validBits is not
// positive), the channel mask, the 2-byte subformat code and 14 fixed bytes. For 3 channels the
// mask is 7. From 32 channels up, all bits are set, which avoids an out-of-range shift.
Bytes WavFmtExtensible(int32_t rate, int32_t channels, int32_t bits, uint16_t subFormat, int32_t validBits) {
  Bytes fmt = WavFmtPayload(rate, channels, bits);
  fmt[0] = 0xFE;  // WAVE_FORMAT_EXTENSIBLE
  fmt[1] = 0xFF;
  const uint32_t valid = static_cast<uint32_t>(validBits > 0 ? validBits : bits);
  const uint32_t mask = channels >= 32 ? 0xFFFFFFFFu : (1u << channels) - 1u;  // the first speakers in order
  PutLe16(&fmt, kWavExtensionBytes);
  PutLe16(&fmt, valid);
  PutLe32(&fmt, mask);
  PutLe16(&fmt, subFormat);
  const uint8_t guidTail[] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
  fmt.insert(fmt.end(), std::begin(guidTail), std::end(guidTail));
  return fmt;
}

// Ids shorter than four characters are padded with spaces, and longer ones are cut. A negative
// claimed size means the real size. An odd payload gets a pad byte that counts toward the RIFF
// size but not the chunk size. Example: fmt 16 plus data 3 gives a body of 4+8+16+8+3+1 = 40.
Bytes RiffWave(const std::vector<RiffChunk>& chunks, int64_t riffClaimedSize) {
  Bytes body = {'W', 'A', 'V', 'E'};
  for (const RiffChunk& chunk : chunks) {
    for (size_t i = 0; i < 4; ++i) body.push_back(i < chunk.id.size() ? static_cast<uint8_t>(chunk.id[i]) : ' ');
    const int64_t size = chunk.claimedSize < 0 ? static_cast<int64_t>(chunk.payload.size()) : chunk.claimedSize;
    PutLe32(&body, static_cast<uint32_t>(size));
    body.insert(body.end(), chunk.payload.begin(), chunk.payload.end());
    if (chunk.payload.size() % 2 != 0) body.push_back(0);  // pad byte
  }
  Bytes out = {'R', 'I', 'F', 'F'};
  PutLe32(&out, static_cast<uint32_t>(riffClaimedSize < 0 ? static_cast<int64_t>(body.size()) : riffClaimedSize));
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

// Both sizes are the true ones, and an odd-length data payload still gets its pad byte.
Bytes EncodeWav(int32_t rate, int32_t channels, int32_t bits, const Bytes& data) {
  return RiffWave({RiffChunk{"fmt ", WavFmtPayload(rate, channels, bits)}, RiffChunk{"data", data}});
}

// Each sample becomes two little-endian bytes, so -2 is written as FE FF.
Bytes LittleEndianSamples(const std::vector<int16_t>& samples) {
  Bytes out;
  for (int16_t s : samples) PutLe16(&out, static_cast<uint16_t>(s));
  return out;
}


// wav_decoder: RIFF WAVE chunks walked and checked, PCM samples converted (see wav_decoder.h).
#include "platform/audio/wav_decoder.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// RIFF layout and the formats taken.
constexpr int64_t kRiffHeaderBytes = 12;    // "RIFF" size "WAVE"
constexpr int64_t kChunkHeaderBytes = 8;    // id, size
constexpr uint32_t kFmtMinBytes = 16;       // PCM fmt payload
constexpr uint32_t kFmtExtensibleBytes = 40;  // WAVE_FORMAT_EXTENSIBLE payload (cbSize 22)
constexpr uint32_t kFmtSubFormatOffset = 24;  // sub-format GUID within it
constexpr uint32_t kWavFormatPcm = 1;
constexpr uint32_t kWavFormatFloat = 3;
constexpr uint32_t kWavFormatExtensible = 0xFFFE;
constexpr uint32_t kWavUnknownSize = 0xFFFFFFFF;  // a size a streaming writer could not fill in
constexpr uint32_t kMaxWavChannels = 64;
constexpr uint64_t kWavReadBlockBytes = 65536;  // data read and converted a block at a time
constexpr int32_t kChunkIdBytes = 4;

uint32_t Le32(const uint8_t* bytes) {
  return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
         static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

uint32_t Le16(const uint8_t* bytes) { return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8; }

// A chunk id fit for a message: four characters, anything unprintable as '?'.
struct ChunkName {
  char text[kChunkIdBytes + 1] = {};
};

ChunkName NameOfChunk(const uint8_t* id) {
  ChunkName name;
  for (int32_t i = 0; i < kChunkIdBytes; ++i) name.text[i] = id[i] >= 0x20 && id[i] < 0x7f ? static_cast<char>(id[i]) : '?';
  return name;
}

struct WavFormat {
  uint32_t channels = 0;
  uint32_t rate = 0;
  uint32_t bits = 0;        // bits a sample takes in the file (8, 16, 24 or 32)
  uint32_t blockAlign = 0;  // bytes a frame
};

// The fixed tail of the KSDATAFORMAT_SUBTYPE_* GUIDs of the extensible format:
// the first two bytes of the sub-format hold the plain format code.
constexpr uint8_t kWavSubFormatTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                           0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// Checks an fmt payload (fmtBytes of it at fmt, at most kFmtExtensibleBytes);
// notes the reason and returns false when it is not PCM we can play.
bool CheckWavFormat(const char* path, const uint8_t* fmt, uint32_t fmtBytes, WavFormat* format,
                    std::string* messages) {
  uint32_t tag = Le16(fmt);
  format->channels = Le16(fmt + 2);
  format->rate = Le32(fmt + 4);
  const uint32_t byteRate = Le32(fmt + 8);
  format->blockAlign = Le16(fmt + 12);
  format->bits = Le16(fmt + 14);
  if (tag == kWavFormatExtensible) {
    // What sox and ffmpeg write for more than two channels or more than 16
    // bits: the real format code sits in the sub-format GUID.
    if (fmtBytes < kFmtExtensibleBytes) {
      AppendSoundMessage(messages, "korvessa: %s: WAV extensible fmt chunk of %u bytes (at least %u)\n", path, fmtBytes,
           kFmtExtensibleBytes);
      return false;
    }
    const uint8_t* subFormat = fmt + kFmtSubFormatOffset;
    if (std::memcmp(subFormat + 2, kWavSubFormatTail, sizeof kWavSubFormatTail) != 0) {
      AppendSoundMessage(messages, "korvessa: %s: WAV extensible format with an unknown sub-format\n", path);
      return false;
    }
    tag = Le16(subFormat);
  }
  if (tag == kWavFormatFloat) {
    AppendSoundMessage(messages, "korvessa: %s: floating-point WAV samples are not supported (PCM only)\n", path);
    return false;
  }
  if (tag != kWavFormatPcm) {
    AppendSoundMessage(messages, "korvessa: %s: WAV format %u is not PCM (1)\n", path, tag);
    return false;
  }
  if (format->channels < 1 || format->channels > kMaxWavChannels) {
    AppendSoundMessage(messages, "korvessa: %s: WAV with %u channels (1 to %u supported)\n", path, format->channels, kMaxWavChannels);
    return false;
  }
  if (format->bits != 8 && format->bits != 16 && format->bits != 24 && format->bits != 32) {
    AppendSoundMessage(messages, "korvessa: %s: WAV with %u bits per sample is not supported (8, 16, 24 or 32)\n", path, format->bits);
    return false;
  }
  if (format->rate < static_cast<uint32_t>(kMinSampleRate) || format->rate > static_cast<uint32_t>(kMaxSampleRate)) {
    AppendSoundMessage(messages, "korvessa: %s: WAV rate %u Hz outside %d .. %d\n", path, format->rate, kMinSampleRate, kMaxSampleRate);
    return false;
  }
  const uint32_t expectedAlign = format->channels * format->bits / 8;
  if (format->blockAlign != expectedAlign) {
    AppendSoundMessage(messages, "korvessa: %s: WAV block align %u, expected %u\n", path, format->blockAlign, expectedAlign);
    return false;
  }
  if (byteRate != format->rate * expectedAlign) {
    AppendSoundMessage(messages, "korvessa: %s: WAV byte rate %u, expected %u\n", path, byteRate, format->rate * expectedAlign);
    return false;
  }
  return true;
}

// One sample of the file as 16 bits: 8-bit WAV is unsigned around 128; wider
// samples keep their top 16 bits (the lower bits dropped, toward minus infinity).
int16_t WavSample16(const uint8_t* sample, uint32_t bits) {
  const uint32_t bytes = bits / 8;
  if (bytes == 1) return static_cast<int16_t>((static_cast<int32_t>(sample[0]) - 128) * 256);
  return static_cast<int16_t>(static_cast<uint16_t>(Le16(sample + bytes - 2)));
}

// Reads `frames` frames of the data chunk from payload on, in blocks, into the
// sound: 16 bits, mono or the front pair (WAV order: front left, front right, ...).
bool ReadWavSamples(const char* path, FILE* file, int64_t payload, uint64_t frames, const WavFormat& format,
                    TSound* sound, std::string* messages) {
  const uint32_t outChannels = format.channels == 1 ? 1 : 2;
  const uint32_t sampleBytes = format.bits / 8;
  sound->rate = static_cast<int32_t>(format.rate);
  sound->channels = static_cast<int32_t>(outChannels);
  sound->frames = static_cast<int64_t>(frames);
  sound->samples.resize(frames * outChannels);
  const uint64_t blockFrames = std::max<uint64_t>(1, kWavReadBlockBytes / format.blockAlign);
  std::vector<uint8_t> block(static_cast<size_t>(std::min(blockFrames, frames) * format.blockAlign));
  if (fseeko(file, static_cast<off_t>(payload), SEEK_SET) != 0) {
    AppendSoundMessage(messages, "korvessa: %s: read error in the data chunk\n", path);
    return false;
  }
  int16_t* out = sound->samples.data();
  for (uint64_t done = 0; done < frames;) {
    const uint64_t count = std::min(blockFrames, frames - done);
    const size_t bytes = static_cast<size_t>(count * format.blockAlign);
    if (std::fread(block.data(), 1, bytes, file) != bytes) {
      AppendSoundMessage(messages, "korvessa: %s: read error in the data chunk\n", path);
      return false;
    }
    for (uint64_t f = 0; f < count; ++f) {
      const uint8_t* frame = block.data() + f * format.blockAlign;
      for (uint32_t c = 0; c < outChannels; ++c) *out++ = WavSample16(frame + c * sampleBytes, format.bits);
    }
    done += count;
  }
  return true;
}

}  // namespace

// Walks the RIFF chunks, every size checked against the real file size; the
// first data chunk after fmt is decoded. Odd-sized chunks are followed by a pad
// byte (a missing pad after the last chunk is tolerated). A file written to a
// pipe cannot go back to fill in its sizes: a RIFF size of 0 or 0xFFFFFFFF
// means the file's end, and so does such a data size (0 only when the RIFF
// size is unknown too, since an honest empty data chunk is 0 as well).
bool DecodeWav(const char* path, FILE* file, int64_t fileBytes, uint64_t maxBytes, TSound* sound,
               std::string* messages) {
  uint8_t header[kRiffHeaderBytes];
  if (fileBytes < kRiffHeaderBytes || !ReadSoundBytesAt(file, 0, header, sizeof header)) {
    AppendSoundMessage(messages, "korvessa: %s: truncated RIFF header (%lld bytes)\n", path, static_cast<long long>(fileBytes));
    return false;
  }
  if (std::memcmp(header + 8, "WAVE", 4) != 0) {
    AppendSoundMessage(messages, "korvessa: %s: RIFF file that is not WAVE\n", path);
    return false;
  }
  const uint32_t riffSize = Le32(header + 4);
  const bool streamed = riffSize == 0 || riffSize == kWavUnknownSize;
  const int64_t riffEnd = streamed ? fileBytes : kChunkHeaderBytes + static_cast<int64_t>(riffSize);
  if (riffEnd > fileBytes) {
    AppendSoundMessage(messages, "korvessa: %s: RIFF size %u runs past the end of the file (%lld bytes)\n", path, riffSize,
         static_cast<long long>(fileBytes));
    return false;
  }
  bool haveFormat = false;
  WavFormat format;
  int64_t at = kRiffHeaderBytes;
  while (at < riffEnd) {
    uint8_t chunk[kChunkHeaderBytes];
    if (riffEnd - at < kChunkHeaderBytes || !ReadSoundBytesAt(file, at, chunk, sizeof chunk)) {
      AppendSoundMessage(messages, "korvessa: %s: truncated chunk header at byte %lld\n", path, static_cast<long long>(at));
      return false;
    }
    uint32_t size = Le32(chunk + 4);
    const int64_t payload = at + kChunkHeaderBytes;
    const bool isData = std::memcmp(chunk, "data", 4) == 0;
    if (isData && !haveFormat) {
      AppendSoundMessage(messages, "korvessa: %s: WAV data chunk before any fmt chunk\n", path);
      return false;
    }
    const bool toTheEnd = isData && (size == kWavUnknownSize || (size == 0 && streamed));
    if (toTheEnd) {
      // Whole frames up to the end of the file (a stream cut anywhere).
      const int64_t left = riffEnd - payload;
      const int64_t whole = left - left % format.blockAlign;
      size = static_cast<uint32_t>(std::min<int64_t>(whole, kWavUnknownSize - (kWavUnknownSize % format.blockAlign)));
    }
    if (payload + static_cast<int64_t>(size) > riffEnd) {
      AppendSoundMessage(messages, "korvessa: %s: '%s' chunk of %u bytes at byte %lld runs past the end of the file\n", path,
           NameOfChunk(chunk).text, size, static_cast<long long>(at));
      return false;
    }
    if (std::memcmp(chunk, "fmt ", 4) == 0) {
      if (haveFormat) {
        AppendSoundMessage(messages, "korvessa: %s: WAV with two fmt chunks\n", path);
        return false;
      }
      if (size < kFmtMinBytes) {
        AppendSoundMessage(messages, "korvessa: %s: WAV fmt chunk of %u bytes (at least %u)\n", path, size, kFmtMinBytes);
        return false;
      }
      uint8_t fmt[kFmtExtensibleBytes] = {};
      const uint32_t fmtBytes = std::min<uint32_t>(size, kFmtExtensibleBytes);
      if (!ReadSoundBytesAt(file, payload, fmt, fmtBytes)) {
        AppendSoundMessage(messages, "korvessa: %s: read error in the fmt chunk\n", path);
        return false;
      }
      if (!CheckWavFormat(path, fmt, fmtBytes, &format, messages)) return false;
      haveFormat = true;
    } else if (isData) {
      if (size % format.blockAlign != 0) {
        AppendSoundMessage(messages, "korvessa: %s: WAV data of %u bytes is not a whole number of %u-byte frames\n", path, size,
             format.blockAlign);
        return false;
      }
      const uint64_t frames = size / format.blockAlign;
      if (frames == 0) {
        AppendSoundMessage(messages, "korvessa: %s: WAV without samples\n", path);
        return false;
      }
      const uint64_t decodedBytes = frames * (format.channels == 1 ? 1 : 2) * kSoundBytesPerSample;
      if (decodedBytes > maxBytes) {
        AppendSoundMessage(messages, "korvessa: %s: decoded sound of %llu bytes exceeds the limit of %llu\n", path,
             static_cast<unsigned long long>(decodedBytes), static_cast<unsigned long long>(maxBytes));
        return false;
      }
      return ReadWavSamples(path, file, payload, frames, format, sound, messages);
    }
    at = payload + static_cast<int64_t>(size) + (size & 1);
  }
  AppendSoundMessage(messages, "korvessa: %s: WAV without %s chunk\n", path, haveFormat ? "a data" : "an fmt");
  return false;
}

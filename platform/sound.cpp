// sound: Ogg Vorbis / WAV decoding and the SDL mixing output (see sound.h).
#include "platform/sound.h"

#include <SDL.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <exception>
#include <string>
#include <utility>

#include "platform/input_file.h"
#include "platform/memory_stream.h"
#include "platform/numbers.h"

namespace {

constexpr int32_t kDeviceBufferFrames = 512;   // ~11.6 ms at 44.1 kHz: the music starts within one 60 Hz frame
constexpr int32_t kMixBlockFrames = 256;       // frames mixed per pass through a stack buffer
constexpr int32_t kMaxOutputChannels = 2;      // mono or interleaved stereo
constexpr int32_t kMinSampleRate = 1000;       // frames per second accepted from a file
constexpr int32_t kMaxSampleRate = 384000;
constexpr size_t kMaxChannels = 4096;          // channels Play creates over a run; beyond that it refuses
constexpr int32_t kDecodeChunkBytes = 16384;   // one ov_read call at most (holds a frame of 255 channels)
constexpr int32_t kBytesPerSample = 2;         // 16-bit PCM

// Volume curve.
constexpr double kLevelExponent = 0.10000000149011612;  // 0.1f widened: the power is taken in double
constexpr float kAttenuationRange = -10000.0f;          // hundredths of a decibel at volume 0
constexpr int32_t kSilentAttenuation = -10000;          // this and below: no sound at all
constexpr double kAttenuationPerDecade = 2000.0;        // 20 dB per factor 10, in hundredths of a dB
constexpr uint64_t kFractionOne = 1ull << 32;           // 32.32 fixed-point source step of one frame

// WAV.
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
constexpr int32_t kMagicBytes = 4;

// Ogg.
constexpr int64_t kMaxVorbisHeaderBytes = 16 * 1024 * 1024;  // any one header packet; real ones are a few KiB
constexpr int32_t kVorbisHeaderPackets = 3;                  // identification, comment, setup
constexpr int32_t kOggPageHeaderBytes = 27;                  // before the lacing values
constexpr int32_t kOggSegmentCountOffset = 26;
constexpr int32_t kOggFullLace = 255;
constexpr long kOggScanBlockBytes = 65536;
constexpr size_t kMaxWatchedStreams = 256;                    // streams whose headers are under way at once

struct SoundModule {
  std::deque<TSound> sounds;      // deque: addresses stay put as sounds are added
  std::deque<TChannel> channels;  // every channel Play made, in order
  std::deque<uint32_t> fractions; // per channel: sub-frame source position when the device rate differs

  SoundOutput selected = SoundOutput::Device;
  SoundOutput current = SoundOutput::Device;  // Silent after a failed device open
  bool deviceTried = false;                   // the device open has been attempted for this selection
  bool audioStarted = false;                  // SDL audio subsystem initialised by us
  SDL_AudioDeviceID device = 0;
  bool deviceRunning = false;                 // unpaused
  int32_t deviceRate = 0;
  int32_t deviceChannels = 0;
  int32_t deviceFrames = 0;                   // device buffer, frames
  bool exitHandlerRegistered = false;
};

SoundModule gSound;

// Appends one formatted line to messages (the decoders report through it, so
// a decode on another thread leaves the printing to its caller).
__attribute__((format(printf, 2, 3))) void Note(std::string* messages, const char* format, ...) {
  va_list args, again;
  va_start(args, format);
  va_copy(again, args);
  const int length = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  if (length > 0) {
    const size_t at = messages->size();
    messages->resize(at + static_cast<size_t>(length) + 1);  // vsnprintf writes the terminator too
    std::vsnprintf(messages->data() + at, static_cast<size_t>(length) + 1, format, again);
    messages->resize(at + static_cast<size_t>(length));
  }
  va_end(again);
}

void LockOutput() {
  if (gSound.device != 0) SDL_LockAudioDevice(gSound.device);
}

void UnlockOutput() {
  if (gSound.device != 0) SDL_UnlockAudioDevice(gSound.device);
}

// A sound whose fields agree with its samples; anything else is never mixed.
bool SoundIsPlayable(const TSound* sound) {
  if (sound == nullptr) return false;
  if (sound->channels < 1 || sound->channels > kMaxOutputChannels) return false;
  if (sound->rate < kMinSampleRate || sound->rate > kMaxSampleRate) return false;
  if (sound->frames < 0) return false;
  const uint64_t needed = static_cast<uint64_t>(sound->frames) * static_cast<uint64_t>(sound->channels);
  return needed <= sound->samples.size();
}

// sample * factor, rounded half away from zero; the caller saturates.
int32_t ScaleSample(int32_t sample, double factor) {
  if (factor == 1.0) return sample;
  const double scaled = sample * factor;
  return Truncate(scaled < 0.0 ? scaled - 0.5 : scaled + 0.5);
}

int16_t Saturate(int32_t value) {
  if (value > INT16_MAX) return INT16_MAX;
  if (value < INT16_MIN) return INT16_MIN;
  return static_cast<int16_t>(value);
}

// Moves a channel on by whole source frames: wraps when looping, otherwise
// stops at the end.
void AdvancePosition(TChannel* channel, int64_t frames) {
  const TSound* sound = channel->sound;
  if (!channel->playing || frames <= 0 || !SoundIsPlayable(sound)) return;
  if (sound->frames == 0) {
    channel->playing = false;
    return;
  }
  if (sound->loop) {
    // NOTE: reduce first, position + frames could overflow.
    channel->position = (channel->position % sound->frames + frames % sound->frames) % sound->frames;
    return;
  }
  if (channel->position >= sound->frames || frames >= sound->frames - channel->position) {
    channel->position = sound->frames;
    channel->playing = false;
    return;
  }
  channel->position += frames;
}

// Adds the channel's next `frames` output frames, scaled by its attenuation, to
// acc (outChannels values a frame). The source steps by rate / outRate frames
// per output frame (nearest lower frame); mono and stereo convert either way.
// A one-shot channel that runs out stops and leaves the rest of acc alone.
void RenderChannel(TChannel* channel, uint32_t* fraction, int32_t* acc, int32_t frames, int32_t outRate,
                   int32_t outChannels) {
  const TSound* sound = channel->sound;
  if (!channel->playing) return;
  if (!SoundIsPlayable(sound) || outRate <= 0) {
    channel->playing = false;
    return;
  }
  const double factor = AmplitudeForAttenuation(channel->attenuation);
  const bool sameRate = sound->rate == outRate;
  if (factor == 0.0 && sameRate) {
    AdvancePosition(channel, frames);  // silent: only time passes
    return;
  }
  const uint64_t step = sameRate ? kFractionOne
                                 : (static_cast<uint64_t>(sound->rate) << 32) / static_cast<uint64_t>(outRate);
  const int16_t* samples = sound->samples.data();
  for (int32_t i = 0; i < frames; ++i) {
    if (channel->position >= sound->frames) {
      if (!sound->loop || sound->frames == 0) {
        channel->position = sound->frames;
        channel->playing = false;
        return;
      }
      channel->position %= sound->frames;
    }
    const int16_t* frame = samples + channel->position * sound->channels;
    const int32_t left = frame[0];
    const int32_t right = sound->channels == 2 ? frame[1] : frame[0];
    if (outChannels == 1) {
      acc[i] += ScaleSample(sound->channels == 2 ? (left + right) / 2 : left, factor);
    } else {
      acc[2 * i] += ScaleSample(left, factor);
      acc[2 * i + 1] += ScaleSample(right, factor);
    }
    const uint64_t moved = *fraction + step;  // < 2^32 + 384 * 2^32: no overflow
    channel->position += static_cast<int64_t>(moved >> 32);
    *fraction = static_cast<uint32_t>(moved);
  }
}

// SDL's audio thread; SDL holds the device lock while this runs.
void SDLCALL MixCallback(void*, Uint8* stream, int length) {
  std::memset(stream, 0, static_cast<size_t>(length));
  const int32_t outChannels = gSound.deviceChannels;
  if (outChannels < 1 || outChannels > kMaxOutputChannels || length <= 0) return;
  int16_t* out = reinterpret_cast<int16_t*>(stream);  // SDL's buffer is aligned for its format
  int64_t left = length / (kBytesPerSample * outChannels);
  int32_t acc[kMixBlockFrames * kMaxOutputChannels];
  while (left > 0) {
    const int32_t frames = left < kMixBlockFrames ? static_cast<int32_t>(left) : kMixBlockFrames;
    const int32_t values = frames * outChannels;
    std::memset(acc, 0, sizeof acc);
    for (size_t i = 0; i < gSound.channels.size(); ++i) {
      if (gSound.channels[i].playing) {
        RenderChannel(&gSound.channels[i], &gSound.fractions[i], acc, frames, gSound.deviceRate, outChannels);
      }
    }
    for (int32_t v = 0; v < values; ++v) out[v] = Saturate(acc[v]);  // sum=saturate(a+b+...)
    out += values;
    left -= frames;
  }
}

void CloseDevice() {
  if (gSound.device != 0) {
    SDL_CloseAudioDevice(gSound.device);  // joins the audio thread
    gSound.device = 0;
  }
  if (gSound.audioStarted) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    gSound.audioStarted = false;
  }
  gSound.deviceRunning = false;
  gSound.deviceRate = 0;
  gSound.deviceChannels = 0;
  gSound.deviceFrames = 0;
}

void FallBackToSilence(const char* reason) {
  std::fprintf(stderr, "korvessa: no audio device (%s), running silently\n", reason);
  CloseDevice();
  gSound.current = SoundOutput::Silent;
}

// Opens the device at the sound's own rate and layout, paused. SDL converts to
// whatever the hardware takes (allowed changes 0), so the callback always
// writes exactly this format.
void OpenDevice(const TSound* sound) {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    FallBackToSilence(SDL_GetError());
    return;
  }
  gSound.audioStarted = true;
  SDL_AudioSpec wanted{};
  wanted.freq = sound->rate;
  wanted.format = AUDIO_S16SYS;
  wanted.channels = static_cast<Uint8>(sound->channels);
  wanted.samples = kDeviceBufferFrames;
  wanted.callback = MixCallback;
  SDL_AudioSpec obtained{};
  const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
  if (device == 0) {
    FallBackToSilence(SDL_GetError());
    return;
  }
  gSound.device = device;
  gSound.deviceRate = obtained.freq;
  gSound.deviceChannels = obtained.channels;
  gSound.deviceFrames = obtained.samples;
}

// First output use: the exit handler, then the device if one is wanted.
void StartOutput(const TSound* sound) {
  if (!gSound.exitHandlerRegistered) {
    gSound.exitHandlerRegistered = std::atexit(ShutdownSound) == 0;
  }
  if (gSound.current != SoundOutput::Device || gSound.deviceTried) return;
  gSound.deviceTried = true;
  OpenDevice(sound);
}

// ---- WAV ----

uint32_t Le32(const uint8_t* bytes) {
  return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
         static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

uint32_t Le16(const uint8_t* bytes) { return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8; }

bool ReadAt(FILE* file, int64_t offset, void* into, size_t bytes) {
  if (fseeko(file, static_cast<off_t>(offset), SEEK_SET) != 0) return false;
  return std::fread(into, 1, bytes, file) == bytes;
}

// A chunk id fit for a message: four characters, anything unprintable as '?'.
struct ChunkName {
  char text[kMagicBytes + 1] = {};
};

ChunkName NameOfChunk(const uint8_t* id) {
  ChunkName name;
  for (int32_t i = 0; i < kMagicBytes; ++i) name.text[i] = id[i] >= 0x20 && id[i] < 0x7f ? static_cast<char>(id[i]) : '?';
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
      Note(messages, "%s: WAV extensible fmt chunk of %u bytes (at least %u)\n", path, fmtBytes,
           kFmtExtensibleBytes);
      return false;
    }
    const uint8_t* subFormat = fmt + kFmtSubFormatOffset;
    if (std::memcmp(subFormat + 2, kWavSubFormatTail, sizeof kWavSubFormatTail) != 0) {
      Note(messages, "%s: WAV extensible format with an unknown sub-format\n", path);
      return false;
    }
    tag = Le16(subFormat);
  }
  if (tag == kWavFormatFloat) {
    Note(messages, "%s: floating-point WAV samples are not supported (PCM only)\n", path);
    return false;
  }
  if (tag != kWavFormatPcm) {
    Note(messages, "%s: WAV format %u is not PCM (1)\n", path, tag);
    return false;
  }
  if (format->channels < 1 || format->channels > kMaxWavChannels) {
    Note(messages, "%s: WAV with %u channels (1 to %u supported)\n", path, format->channels, kMaxWavChannels);
    return false;
  }
  if (format->bits != 8 && format->bits != 16 && format->bits != 24 && format->bits != 32) {
    Note(messages, "%s: WAV with %u bits per sample is not supported (8, 16, 24 or 32)\n", path, format->bits);
    return false;
  }
  if (format->rate < static_cast<uint32_t>(kMinSampleRate) || format->rate > static_cast<uint32_t>(kMaxSampleRate)) {
    Note(messages, "%s: WAV rate %u Hz outside %d .. %d\n", path, format->rate, kMinSampleRate, kMaxSampleRate);
    return false;
  }
  const uint32_t expectedAlign = format->channels * format->bits / 8;
  if (format->blockAlign != expectedAlign) {
    Note(messages, "%s: WAV block align %u, expected %u\n", path, format->blockAlign, expectedAlign);
    return false;
  }
  if (byteRate != format->rate * expectedAlign) {
    Note(messages, "%s: WAV byte rate %u, expected %u\n", path, byteRate, format->rate * expectedAlign);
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
    Note(messages, "%s: read error in the data chunk\n", path);
    return false;
  }
  int16_t* out = sound->samples.data();
  for (uint64_t done = 0; done < frames;) {
    const uint64_t count = std::min(blockFrames, frames - done);
    const size_t bytes = static_cast<size_t>(count * format.blockAlign);
    if (std::fread(block.data(), 1, bytes, file) != bytes) {
      Note(messages, "%s: read error in the data chunk\n", path);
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

// Walks the RIFF chunks, every size checked against the real file size; the
// first data chunk after fmt is decoded. Odd-sized chunks are followed by a pad
// byte (a missing pad after the last chunk is tolerated). A file written to a
// pipe cannot go back to fill in its sizes: a RIFF size of 0 or 0xFFFFFFFF
// means the file's end, and so does such a data size (0 only when the RIFF
// size is unknown too, since an honest empty data chunk is 0 as well).
bool DecodeWav(const char* path, FILE* file, int64_t fileBytes, uint64_t maxBytes, TSound* sound,
               std::string* messages) {
  uint8_t header[kRiffHeaderBytes];
  if (fileBytes < kRiffHeaderBytes || !ReadAt(file, 0, header, sizeof header)) {
    Note(messages, "%s: truncated RIFF header (%lld bytes)\n", path, static_cast<long long>(fileBytes));
    return false;
  }
  if (std::memcmp(header + 8, "WAVE", 4) != 0) {
    Note(messages, "%s: RIFF file that is not WAVE\n", path);
    return false;
  }
  const uint32_t riffSize = Le32(header + 4);
  const bool streamed = riffSize == 0 || riffSize == kWavUnknownSize;
  const int64_t riffEnd = streamed ? fileBytes : kChunkHeaderBytes + static_cast<int64_t>(riffSize);
  if (riffEnd > fileBytes) {
    Note(messages, "%s: RIFF size %u runs past the end of the file (%lld bytes)\n", path, riffSize,
         static_cast<long long>(fileBytes));
    return false;
  }
  bool haveFormat = false;
  WavFormat format;
  int64_t at = kRiffHeaderBytes;
  while (at < riffEnd) {
    uint8_t chunk[kChunkHeaderBytes];
    if (riffEnd - at < kChunkHeaderBytes || !ReadAt(file, at, chunk, sizeof chunk)) {
      Note(messages, "%s: truncated chunk header at byte %lld\n", path, static_cast<long long>(at));
      return false;
    }
    uint32_t size = Le32(chunk + 4);
    const int64_t payload = at + kChunkHeaderBytes;
    const bool isData = std::memcmp(chunk, "data", 4) == 0;
    if (isData && !haveFormat) {
      Note(messages, "%s: WAV data chunk before any fmt chunk\n", path);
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
      Note(messages, "%s: '%s' chunk of %u bytes at byte %lld runs past the end of the file\n", path,
           NameOfChunk(chunk).text, size, static_cast<long long>(at));
      return false;
    }
    if (std::memcmp(chunk, "fmt ", 4) == 0) {
      if (haveFormat) {
        Note(messages, "%s: WAV with two fmt chunks\n", path);
        return false;
      }
      if (size < kFmtMinBytes) {
        Note(messages, "%s: WAV fmt chunk of %u bytes (at least %u)\n", path, size, kFmtMinBytes);
        return false;
      }
      uint8_t fmt[kFmtExtensibleBytes] = {};
      const uint32_t fmtBytes = std::min<uint32_t>(size, kFmtExtensibleBytes);
      if (!ReadAt(file, payload, fmt, fmtBytes)) {
        Note(messages, "%s: read error in the fmt chunk\n", path);
        return false;
      }
      if (!CheckWavFormat(path, fmt, fmtBytes, &format, messages)) return false;
      haveFormat = true;
    } else if (isData) {
      if (size % format.blockAlign != 0) {
        Note(messages, "%s: WAV data of %u bytes is not a whole number of %u-byte frames\n", path, size,
             format.blockAlign);
        return false;
      }
      const uint64_t frames = size / format.blockAlign;
      if (frames == 0) {
        Note(messages, "%s: WAV without samples\n", path);
        return false;
      }
      const uint64_t decodedBytes = frames * (format.channels == 1 ? 1 : 2) * kBytesPerSample;
      if (decodedBytes > maxBytes) {
        Note(messages, "%s: decoded sound of %llu bytes exceeds the limit of %llu\n", path,
             static_cast<unsigned long long>(decodedBytes), static_cast<unsigned long long>(maxBytes));
        return false;
      }
      return ReadWavSamples(path, file, payload, frames, format, sound, messages);
    }
    at = payload + static_cast<int64_t>(size) + (size & 1);
  }
  Note(messages, "%s: WAV without %s chunk\n", path, haveFormat ? "a data" : "an fmt");
  return false;
}

// ---- Ogg Vorbis ----

const char* VorbisError(int code) {
  switch (code) {
    case OV_EREAD: return "read error";
    case OV_ENOTVORBIS: return "no complete Vorbis stream headers (not Vorbis, or cut short)";
    case OV_EVERSION: return "unsupported Vorbis version";
    case OV_EBADHEADER: return "damaged Vorbis header";
    case OV_EFAULT: return "internal decoder fault";
    case OV_HOLE: return "damaged or missing data in the middle of the stream";
    case OV_EBADLINK: return "broken link in the stream";
    case OV_EINVAL: return "invalid stream state";
    default: return "decoder error";
  }
}

// ---- Ogg pages, walked before vorbisfile opens the file ----
//
// vorbisfile gathers each link's three header packets whole, however large
// a page says they are: a hostile comment header of a gigabyte is a gigabyte
// allocated. Walking the pages first (libogg's framing, a page at a time)
// checks every link's header sizes before anything is allocated for them, and
// names the codec of an Ogg file that holds no Vorbis at all.

struct OggHeaderWatch {
  int serial = 0;
  int32_t packetsDone = 0;  // header packets complete so far
  int64_t packetBytes = 0;  // bytes of the header packet under way
};

// The codec of a logical stream from the start of its first packet; null when unknown.
const char* OggCodecName(const unsigned char* packet, long bytes) {
  struct Signature {
    const char* magic;
    size_t length;
    const char* name;
  };
  static const Signature kSignatures[] = {
      {"\x01vorbis", 7, "Vorbis"},  {"OpusHead", 8, "Opus"},    {"\x7f" "FLAC", 5, "FLAC"},
      {"Speex   ", 8, "Speex"},     {"\x80theora", 7, "Theora"}, {"fishead", 8, "Ogg Skeleton"},
  };
  for (const Signature& signature : kSignatures) {
    if (bytes >= static_cast<long>(signature.length) && std::memcmp(packet, signature.magic, signature.length) == 0) {
      return signature.name;
    }
  }
  return nullptr;
}

// Counts one page's lacing values into the header packet under way.
// Returns false when that packet has grown past the bound.
bool WatchHeaderPage(const ogg_page& page, OggHeaderWatch* watch) {
  const int32_t segments = page.header[kOggSegmentCountOffset];
  for (int32_t i = 0; i < segments && watch->packetsDone < kVorbisHeaderPackets; ++i) {
    const int32_t lace = page.header[kOggPageHeaderBytes + i];
    watch->packetBytes += lace;
    if (watch->packetBytes > kMaxVorbisHeaderBytes) return false;
    if (lace < kOggFullLace) {  // a lacing value below 255 ends the packet
      ++watch->packetsDone;
      watch->packetBytes = 0;
    }
  }
  return true;
}

bool CheckOggPages(const char* path, FILE* file, std::string* messages) {
  ogg_sync_state sync;
  ogg_sync_init(&sync);
  std::vector<OggHeaderWatch> watches;  // Vorbis streams whose headers are still coming
  bool firstLink = true;                // still in the beginning-of-stream pages at the start
  bool firstLinkHasVorbis = false;
  const char* firstForeign = nullptr;
  bool ok = true;
  ogg_page page;
  while (ok) {
    const int got = ogg_sync_pageout(&sync, &page);
    if (got == 0) {
      char* buffer = ogg_sync_buffer(&sync, kOggScanBlockBytes);
      const size_t read = buffer != nullptr ? std::fread(buffer, 1, kOggScanBlockBytes, file) : 0;
      if (read == 0) break;
      ogg_sync_wrote(&sync, static_cast<long>(read));
      continue;
    }
    if (got < 0) continue;  // bytes skipped to the next page: vorbisfile judges them
    const int serial = ogg_page_serialno(&page);
    if (ogg_page_bos(&page) != 0) {
      const char* codec = OggCodecName(page.body, page.body_len);
      const bool vorbis = codec != nullptr && std::strcmp(codec, "Vorbis") == 0;
      if (firstLink) {
        firstLinkHasVorbis = firstLinkHasVorbis || vorbis;
        if (!vorbis && firstForeign == nullptr) firstForeign = codec;
      }
      if (vorbis) {
        if (watches.size() >= kMaxWatchedStreams) {
          Note(messages, "%s: more than %zu Ogg streams start at once\n", path, kMaxWatchedStreams);
          ok = false;
          break;
        }
        watches.push_back(OggHeaderWatch{serial, 0, 0});
      }
    } else if (firstLink) {
      firstLink = false;
      if (!firstLinkHasVorbis && firstForeign != nullptr) {
        Note(messages, "%s: %s in Ogg is not supported: Vorbis only\n", path, firstForeign);
        ok = false;
        break;
      }
    }
    for (size_t i = 0; i < watches.size(); ++i) {
      if (watches[i].serial != serial) continue;
      if (!WatchHeaderPage(page, &watches[i])) {
        Note(messages, "%s: a Vorbis header packet of more than %lld bytes (headers are bounded; a damaged or hostile file)\n",
             path, static_cast<long long>(kMaxVorbisHeaderBytes));
        ok = false;
      } else if (watches[i].packetsDone >= kVorbisHeaderPackets) {
        watches.erase(watches.begin() + static_cast<std::ptrdiff_t>(i));
      }
      break;
    }
  }
  if (ok && firstLink && !firstLinkHasVorbis && firstForeign != nullptr) {
    Note(messages, "%s: %s in Ogg is not supported: Vorbis only\n", path, firstForeign);
    ok = false;
  }
  ogg_sync_clear(&sync);
  return ok;
}

// The two channels kept from a Vorbis stream: its front left and front right
// (Vorbis channel order; mono keeps its one channel).
void VorbisFrontPair(int32_t channels, int32_t* left, int32_t* right) {
  *left = 0;
  if (channels == 1) *right = 0;
  else if (channels == 2 || channels == 4 || channels > 8) *right = 1;  // L R ... (beyond 8: no fixed order)
  else *right = 2;                                                      // L C R ...
}

// The decoded samples go straight into the sound's buffer. Its first
// reservation follows the length the stream claims, capped at the limit: a
// reservation touches no memory, so a claim that is too large costs only
// address space (trimmed at the end), and one that is too small makes the
// buffer grow. An honest file is decoded with no copy beyond ov_read's.
void ReserveFromClaim(OggVorbis_File* vorbis, int32_t channels, uint64_t maxSamples, std::vector<int16_t>* samples) {
  const ogg_int64_t claimedFrames = ov_pcm_total(vorbis, 0);
  if (claimedFrames <= 0) return;
  const uint64_t claimed = static_cast<uint64_t>(claimedFrames) > maxSamples / static_cast<uint64_t>(channels)
                               ? maxSamples
                               : static_cast<uint64_t>(claimedFrames) * static_cast<uint64_t>(channels);
  try {
    samples->reserve(static_cast<size_t>(claimed));
  } catch (const std::exception&) {
    // No address space for the claim: grow as the data comes instead.
  }
}

void AppendSamples(std::vector<int16_t>* samples, const int16_t* from, size_t count, uint64_t maxSamples) {
  const size_t needed = samples->size() + count;
  if (needed > samples->capacity()) {
    const uint64_t doubled = std::min<uint64_t>(uint64_t{samples->capacity()} * 2, maxSamples);
    samples->reserve(std::max<size_t>(needed, static_cast<size_t>(doubled)));
  }
  samples->insert(samples->end(), from, from + count);
}

// One link's layout as ov_read hands it over.
struct VorbisLink {
  int32_t rate = 0;
  int32_t channels = 0;
  int32_t left = 0, right = 0;  // the kept pair (VorbisFrontPair)
};

bool ReadLinkInfo(const char* path, OggVorbis_File* vorbis, int link, VorbisLink* out, std::string* messages) {
  const vorbis_info* info = ov_info(vorbis, link);
  if (info == nullptr) {
    Note(messages, "%s: Vorbis stream without stream information\n", path);
    return false;
  }
  if (info->channels < 1) {
    Note(messages, "%s: Vorbis stream with %d channels\n", path, info->channels);
    return false;
  }
  if (info->rate < kMinSampleRate || info->rate > kMaxSampleRate) {
    Note(messages, "%s: Vorbis rate %ld Hz outside %d .. %d\n", path, info->rate, kMinSampleRate, kMaxSampleRate);
    return false;
  }
  out->rate = static_cast<int32_t>(info->rate);
  out->channels = info->channels;
  VorbisFrontPair(out->channels, &out->left, &out->right);
  return true;
}

// Rewrites a chunk of `frames` frames of the link's layout in place as frames
// of outChannels (1 or 2): the front pair kept, mono doubled, or the pair
// averaged into mono. Each output frame lands at or before where its source
// frame started, except mono doubled to stereo, which the caller gives room
// for (the chunk buffer holds twice what ov_read is asked for).
void ConvertChunkChannels(int16_t* pcm, int64_t frames, const VorbisLink& link, int32_t outChannels) {
  if (outChannels == link.channels && link.channels <= 2) return;
  if (outChannels == 2 && link.channels == 1) {
    for (int64_t f = frames - 1; f >= 0; --f) {  // backwards: the output is the larger
      pcm[2 * f + 1] = pcm[f];
      pcm[2 * f] = pcm[f];
    }
    return;
  }
  for (int64_t f = 0; f < frames; ++f) {
    const int16_t* frame = pcm + f * link.channels;
    const int16_t l = frame[link.left], r = frame[link.right];
    if (outChannels == 1) {
      pcm[f] = static_cast<int16_t>((int32_t{l} + int32_t{r}) / 2);
    } else {
      pcm[2 * f] = l;
      pcm[2 * f + 1] = r;
    }
  }
}

// Appends a link decoded at another rate, converted to outRate by linear
// interpolation between neighbouring frames (integer arithmetic, so the same
// file always gives the same samples).
bool AppendResampled(const std::vector<int16_t>& link, int32_t linkRate, int32_t outRate, int32_t channels,
                     uint64_t maxSamples, std::vector<int16_t>* samples) {
  const int64_t frames = static_cast<int64_t>(link.size()) / channels;
  if (frames == 0) return true;
  const int64_t outFrames = frames * outRate / linkRate;  // < 2^31 frames * 384000: no overflow
  if (samples->size() + static_cast<uint64_t>(outFrames) * channels > maxSamples) return false;
  samples->reserve(samples->size() + static_cast<size_t>(outFrames * channels));
  for (int64_t k = 0; k < outFrames; ++k) {
    const int64_t position = k * linkRate;  // source position, in 1/outRate frames
    const int64_t at = position / outRate;
    const int64_t next = at + 1 < frames ? at + 1 : at;
    const int64_t fraction = position % outRate;
    for (int32_t c = 0; c < channels; ++c) {
      const int64_t a = link[static_cast<size_t>(at * channels + c)];
      const int64_t b = link[static_cast<size_t>(next * channels + c)];
      samples->push_back(static_cast<int16_t>(a + (b - a) * fraction / outRate));
    }
  }
  return true;
}

// Decodes every logical bitstream of the file in order (a chained file, as
// made by joining Ogg files, plays whole): each link converted to the first
// one's rate and channel count. The buffer is reserved for the length the
// stream claims (ReserveFromClaim), grows by doubling when the data runs past
// it, and is trimmed at the end. A file cut short keeps every complete page
// (with a warning); a gap inside the stream fails the load.
bool DecodeVorbis(const char* path, OggVorbis_File* vorbis, int64_t fileBytes, uint64_t maxBytes, TSound* sound,
                  std::string* messages) {
  VorbisLink first;
  if (!ReadLinkInfo(path, vorbis, -1, &first, messages)) return false;
  sound->rate = first.rate;
  sound->channels = first.channels == 1 ? 1 : 2;
  const uint64_t maxSamples = maxBytes / kBytesPerSample;
  const int bigEndian = SDL_BYTEORDER == SDL_BIG_ENDIAN ? 1 : 0;  // samples in host order for mixing

  // Twice what one ov_read may fill: room for a mono chunk doubled to stereo.
  int16_t pcm[2 * kDecodeChunkBytes / kBytesPerSample];  // ov_read fills it through a char pointer
  ReserveFromClaim(vorbis, sound->channels, maxSamples, &sound->samples);
  int currentSection = -1;
  VorbisLink link = first;
  std::vector<int16_t> otherRate;  // a link at another rate, gathered whole before it is converted
  bool reachedEnd = false;
  bool overLimit = false;
  for (;;) {
    int section = -1;
    const long got =
        ov_read(vorbis, reinterpret_cast<char*>(pcm), kDecodeChunkBytes, bigEndian, kBytesPerSample, 1, &section);
    if (got == 0) {
      reachedEnd = true;
      break;
    }
    if (got < 0) {
      Note(messages, "%s: %s (after %zu frames)\n", path, VorbisError(static_cast<int>(got)),
           sound->samples.size() / static_cast<size_t>(sound->channels));
      return false;
    }
    if (section != currentSection) {
      // A new link: the one before, if it was at another rate, goes in now.
      if (link.rate != sound->rate &&
          !AppendResampled(otherRate, link.rate, sound->rate, sound->channels, maxSamples, &sound->samples)) {
        overLimit = true;
        break;
      }
      otherRate.clear();
      if (currentSection >= 0 && !ReadLinkInfo(path, vorbis, section, &link, messages)) return false;
      currentSection = section;
    }
    const int64_t frameBytes = static_cast<int64_t>(link.channels) * kBytesPerSample;
    if (got % frameBytes != 0) {
      Note(messages, "%s: decoder returned a partial frame\n", path);
      return false;
    }
    const int64_t frames = got / frameBytes;
    const uint64_t samples = static_cast<uint64_t>(frames) * static_cast<uint64_t>(sound->channels);
    std::vector<int16_t>* into = link.rate == sound->rate ? &sound->samples : &otherRate;
    if (sound->samples.size() + otherRate.size() + samples > maxSamples) {
      overLimit = true;
      break;
    }
    ConvertChunkChannels(pcm, frames, link, sound->channels);
    AppendSamples(into, pcm, static_cast<size_t>(samples), maxSamples);
  }
  if (!overLimit && link.rate != sound->rate &&
      !AppendResampled(otherRate, link.rate, sound->rate, sound->channels, maxSamples, &sound->samples)) {
    overLimit = true;
  }
  if (overLimit) {
    Note(messages, "%s: decoded sound exceeds the limit of %llu bytes\n", path,
         static_cast<unsigned long long>(maxBytes));
    return false;
  }
  // A claim far above what came, or the last doubling, leaves unused room.
  if (sound->samples.capacity() - sound->samples.size() > sound->samples.size() / 8) sound->samples.shrink_to_fit();
  sound->frames = static_cast<int64_t>(sound->samples.size()) / sound->channels;
  if (sound->frames == 0) {
    Note(messages, "%s: Vorbis stream without samples\n", path);
    return false;
  }
  // At the end of the file every byte should have been a page; what is left
  // over is a page cut short (or junk appended).
  const int64_t consumed = reachedEnd ? ov_raw_tell(vorbis) : fileBytes;
  if (consumed >= 0 && consumed < fileBytes) {
    Note(messages, "%s: the last %lld bytes are not a complete Ogg page (file cut short?); keeping %lld frames\n",
         path, static_cast<long long>(fileBytes - consumed), static_cast<long long>(sound->frames));
  }
  return true;
}

}  // namespace

void SelectSoundOutput(SoundOutput output) {
  CloseDevice();
  gSound.selected = output;
  gSound.current = output;
  gSound.deviceTried = false;
}

SoundOutput CurrentSoundOutput() { return gSound.current; }

TSound* LoadSound(const char* path, int32_t flags) { return LoadSoundWithLimit(path, flags, kMaxSoundBytes); }

namespace {

// The decode behind every entry point: Ogg Vorbis or WAV from an open stream,
// which it closes. Failures add "<name>: <reason>" to messages.
bool DecodeSoundStream(const char* name, FILE* file, uint64_t maxBytes, TSound* sound, std::string* messages) {
  int64_t fileBytes = -1;
  if (fseeko(file, 0, SEEK_END) == 0) fileBytes = ftello(file);
  uint8_t magic[kMagicBytes] = {};
  if (fileBytes < 0 || !ReadAt(file, 0, magic, sizeof magic) || fseeko(file, 0, SEEK_SET) != 0) {
    if (fileBytes == 0) Note(messages, "%s: empty file\n", name);
    else if (fileBytes < 0) Note(messages, "%s: cannot read it (%s)\n", name, std::strerror(errno));
    else Note(messages, "%s: too short for a sound file (%lld bytes)\n", name, static_cast<long long>(fileBytes));
    std::fclose(file);
    return false;
  }

  bool ok = false;
  if (std::memcmp(magic, "OggS", kMagicBytes) == 0) {
    if (!CheckOggPages(name, file, messages)) {
      std::fclose(file);
      return false;
    }
    if (fseeko(file, 0, SEEK_SET) != 0) {
      Note(messages, "%s: cannot go back to the start of the file (%s)\n", name, std::strerror(errno));
      std::fclose(file);
      return false;
    }
    OggVorbis_File vorbis;
    const int opened = ov_open_callbacks(file, &vorbis, nullptr, 0, OV_CALLBACKS_DEFAULT);
    if (opened != 0) {
      Note(messages, "%s: %s\n", name, VorbisError(opened));
      std::fclose(file);  // a failed open leaves the file to us
      return false;
    }
    ok = DecodeVorbis(name, &vorbis, fileBytes, maxBytes, sound, messages);
    ov_clear(&vorbis);  // closes the file
  } else if (std::memcmp(magic, "RIFF", kMagicBytes) == 0) {
    ok = DecodeWav(name, file, fileBytes, maxBytes, sound, messages);
    std::fclose(file);
  } else {
    Note(messages, "%s: neither Ogg Vorbis nor WAV\n", name);
    std::fclose(file);
  }
  return ok;
}

}  // namespace

bool DecodeSoundMemory(const char* name, const uint8_t* data, size_t size, uint64_t maxBytes, TSound* out) {
  if (name == nullptr) name = "(memory)";
  std::string messages;
  bool ok = false;
  if ((data == nullptr && size > 0) || out == nullptr) {
    Note(&messages, "%s: no data or output given\n", name);
  } else {
    FILE* file = OpenMemoryStream(data, size);
    if (file == nullptr) {
      Note(&messages, "%s: cannot open the buffer (%s)\n", name, std::strerror(errno));
    } else {
      TSound sound;
      ok = DecodeSoundStream(name, file, maxBytes, &sound, &messages);
      if (ok) *out = std::move(sound);
    }
  }
  std::fputs(messages.c_str(), stderr);
  return ok;
}

bool DecodeSoundFile(const char* path, uint64_t maxBytes, TSound* out, std::string* messages) {
  if (path == nullptr || path[0] == '\0') {
    Note(messages, "korvessa: LoadSound without a file name\n");
    return false;
  }
  std::string reason;
  FILE* file = OpenInputFile(path, &reason);
  if (file == nullptr) {
    Note(messages, "%s: cannot open it (%s)\n", path, reason.c_str());
    return false;
  }
  TSound sound;
  if (!DecodeSoundStream(path, file, maxBytes, &sound, messages)) return false;
  *out = std::move(sound);
  return true;
}

TSound* KeepSound(TSound* decoded, int32_t flags) {
  if (decoded == nullptr) return nullptr;
  gSound.sounds.push_back(std::move(*decoded));
  TSound* kept = &gSound.sounds.back();
  kept->loop = (flags & kSoundLoop) != 0;
  return kept;
}

TSound* LoadSoundWithLimit(const char* path, int32_t flags, uint64_t maxBytes) {
  std::string messages;
  TSound sound;
  const bool ok = DecodeSoundFile(path, maxBytes, &sound, &messages);
  std::fputs(messages.c_str(), stderr);
  return ok ? KeepSound(&sound, flags) : nullptr;
}

TChannel* Play(TSound* sound) { return PlayFrom(sound, 0, 1.0f); }

TChannel* PlayFrom(TSound* sound, int64_t firstFrame, float level) {
  if (sound == nullptr) return nullptr;
  if (!SoundIsPlayable(sound)) {
    std::fprintf(stderr, "korvessa: cannot play a sound of %d channels at %d Hz with %lld frames in %zu samples\n",
                 sound->channels, sound->rate, static_cast<long long>(sound->frames), sound->samples.size());
    return nullptr;
  }
  if (gSound.channels.size() >= kMaxChannels) {
    std::fprintf(stderr, "korvessa: %zu channels already started, Play refused\n", kMaxChannels);
    return nullptr;
  }
  StartOutput(sound);
  TChannel channel;
  channel.sound = sound;
  channel.position = 0;
  channel.playing = true;
  channel.level = level;
  channel.volume = VolumeForLevel(level);
  channel.attenuation = AttenuationForLevel(level);
  // From the first frame asked for: past the end, the channel has finished.
  AdvancePosition(&channel, firstFrame);
  LockOutput();
  gSound.channels.push_back(channel);
  gSound.fractions.push_back(0);
  UnlockOutput();
  if (gSound.device != 0 && !gSound.deviceRunning) {
    SDL_PauseAudioDevice(gSound.device, 0);  // NOTE: after the channel is in, so its first frame is heard first
    gSound.deviceRunning = true;
  }
  return &gSound.channels.back();
}

float VolumeForLevel(float level) {
  float limited = level;
  if (!(limited > 0.0f)) limited = 0.0f;  // negatives and NaN
  if (limited > 1.0f) limited = 1.0f;
  return static_cast<float>(std::pow(static_cast<double>(limited), kLevelExponent));
}

int32_t AttenuationForLevel(float level) {
  // The volume is a float, so (1 - volume) * -10000 is worked in single
  // precision (0.50089556 gives -668, not the -667 of double arithmetic).
  const float volume = VolumeForLevel(level);
  const float attenuation = (1.0f - volume) * kAttenuationRange;
  return Truncate(attenuation);  // 0 .. -10000, toward zero
}

double AmplitudeForAttenuation(int32_t attenuation) {
  if (attenuation <= kSilentAttenuation) return 0.0;
  if (attenuation >= 0) return 1.0;  // no gain above full level
  return std::pow(10.0, attenuation / kAttenuationPerDecade);
}

void SetVolume(TChannel* channel, float level) {
  if (channel == nullptr) return;
  const float volume = VolumeForLevel(level);
  const int32_t attenuation = AttenuationForLevel(level);
  LockOutput();
  channel->level = level;
  channel->volume = volume;
  channel->attenuation = attenuation;
  UnlockOutput();
}

void MixChannel(TChannel* channel, int16_t* out, int64_t frames) {
  if (channel == nullptr || out == nullptr || frames <= 0) return;
  const TSound* sound = channel->sound;
  if (sound == nullptr || sound->channels < 1 || sound->channels > kMaxOutputChannels) return;
  const int32_t outChannels = sound->channels;
  int32_t acc[kMixBlockFrames * kMaxOutputChannels];
  uint32_t fraction = 0;  // own rate: whole steps only
  LockOutput();
  while (frames > 0) {
    const int32_t block = frames < kMixBlockFrames ? static_cast<int32_t>(frames) : kMixBlockFrames;
    const int32_t values = block * outChannels;
    std::memset(acc, 0, sizeof acc);
    RenderChannel(channel, &fraction, acc, block, sound->rate, outChannels);
    for (int32_t v = 0; v < values; ++v) out[v] = Saturate(acc[v]);
    out += values;
    frames -= block;
  }
  UnlockOutput();
}

void AdvanceChannel(TChannel* channel, int64_t frames) {
  if (channel == nullptr) return;
  LockOutput();
  AdvancePosition(channel, frames);
  UnlockOutput();
}

void ShutdownSound() {
  CloseDevice();
  for (TChannel& channel : gSound.channels) channel.playing = false;
  gSound.current = gSound.selected;
  gSound.deviceTried = false;
}

int32_t SoundOutputLatencyFrames() { return gSound.device != 0 ? gSound.deviceFrames : 0; }

int32_t SoundOutputRate() { return gSound.device != 0 ? gSound.deviceRate : 0; }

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
constexpr uint32_t kWavFormatPcm = 1;
constexpr int32_t kMagicBytes = 4;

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
  std::fprintf(stderr, "sound: no audio device (%s), running silently\n", reason);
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
  uint32_t bits = 0;
  uint32_t blockAlign = 0;
};

// Checks a PCM fmt payload; notes the reason and returns false when it is not one we play.
bool CheckWavFormat(const char* path, const uint8_t* fmt, WavFormat* format, std::string* messages) {
  const uint32_t tag = Le16(fmt);
  format->channels = Le16(fmt + 2);
  format->rate = Le32(fmt + 4);
  const uint32_t byteRate = Le32(fmt + 8);
  format->blockAlign = Le16(fmt + 12);
  format->bits = Le16(fmt + 14);
  if (tag != kWavFormatPcm) {
    Note(messages, "%s: WAV format %u is not PCM (1)\n", path, tag);
    return false;
  }
  if (format->channels != 1 && format->channels != 2) {
    Note(messages, "%s: WAV with %u channels (1 or 2 supported)\n", path, format->channels);
    return false;
  }
  if (format->bits != 8 && format->bits != 16) {
    Note(messages, "%s: WAV with %u bits per sample (8 or 16 supported)\n", path, format->bits);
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

// Walks the RIFF chunks, every size checked against the real file size; the
// first data chunk after fmt is decoded. Odd-sized chunks are followed by a pad
// byte (a missing pad after the last chunk is tolerated).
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
  const int64_t riffEnd = kChunkHeaderBytes + static_cast<int64_t>(Le32(header + 4));
  if (riffEnd > fileBytes) {
    Note(messages, "%s: RIFF size %u runs past the end of the file (%lld bytes)\n", path, Le32(header + 4),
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
    const uint32_t size = Le32(chunk + 4);
    const int64_t payload = at + kChunkHeaderBytes;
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
      uint8_t fmt[kFmtMinBytes];
      if (!ReadAt(file, payload, fmt, sizeof fmt)) {
        Note(messages, "%s: read error in the fmt chunk\n", path);
        return false;
      }
      if (!CheckWavFormat(path, fmt, &format, messages)) return false;
      haveFormat = true;
    } else if (std::memcmp(chunk, "data", 4) == 0) {
      if (!haveFormat) {
        Note(messages, "%s: WAV data chunk before any fmt chunk\n", path);
        return false;
      }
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
      const uint64_t decodedBytes = frames * format.channels * kBytesPerSample;
      if (decodedBytes > maxBytes) {
        Note(messages, "%s: decoded sound of %llu bytes exceeds the limit of %llu\n", path,
             static_cast<unsigned long long>(decodedBytes), static_cast<unsigned long long>(maxBytes));
        return false;
      }
      std::vector<uint8_t> data(size);
      if (!ReadAt(file, payload, data.data(), data.size())) {
        Note(messages, "%s: read error in the data chunk\n", path);
        return false;
      }
      sound->rate = static_cast<int32_t>(format.rate);
      sound->channels = static_cast<int32_t>(format.channels);
      sound->frames = static_cast<int64_t>(frames);
      sound->samples.resize(frames * format.channels);
      if (format.bits == 8) {
        // 8-bit WAV is unsigned around 128.
        for (size_t i = 0; i < sound->samples.size(); ++i) {
          sound->samples[i] = static_cast<int16_t>((static_cast<int32_t>(data[i]) - 128) * 256);
        }
      } else {
        for (size_t i = 0; i < sound->samples.size(); ++i) {
          sound->samples[i] = static_cast<int16_t>(static_cast<uint16_t>(Le16(&data[2 * i])));
        }
      }
      return true;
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

// Decodes the first logical bitstream to the end, the buffer growing as data
// comes (the file's own length claims are never trusted).
// A file cut short keeps every complete page (with a warning); a gap inside
// the stream fails the load.
bool DecodeVorbis(const char* path, OggVorbis_File* vorbis, int64_t fileBytes, uint64_t maxBytes, TSound* sound,
                  std::string* messages) {
  const vorbis_info* info = ov_info(vorbis, -1);
  if (info == nullptr) {
    Note(messages, "%s: Vorbis stream without stream information\n", path);
    return false;
  }
  const int32_t fileChannels = info->channels;
  if (fileChannels < 1) {
    Note(messages, "%s: Vorbis stream with %d channels\n", path, fileChannels);
    return false;
  }
  if (info->rate < kMinSampleRate || info->rate > kMaxSampleRate) {
    Note(messages, "%s: Vorbis rate %ld Hz outside %d .. %d\n", path, info->rate, kMinSampleRate, kMaxSampleRate);
    return false;
  }
  sound->rate = static_cast<int32_t>(info->rate);
  sound->channels = fileChannels == 1 ? 1 : 2;
  int32_t left = 0, right = 0;
  VorbisFrontPair(fileChannels, &left, &right);
  const uint64_t maxSamples = maxBytes / kBytesPerSample;
  const int bigEndian = SDL_BYTEORDER == SDL_BIG_ENDIAN ? 1 : 0;  // samples in host order for mixing
  const int64_t frameBytes = static_cast<int64_t>(fileChannels) * kBytesPerSample;

  int16_t pcm[kDecodeChunkBytes / kBytesPerSample];  // ov_read fills it through a char pointer
  ReserveFromClaim(vorbis, sound->channels, maxSamples, &sound->samples);
  int firstSection = -1;
  bool reachedEnd = false;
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
    if (firstSection < 0) firstSection = section;
    if (section != firstSection) break;  // a chained stream: only the first logical bitstream plays
    if (got % frameBytes != 0) {
      Note(messages, "%s: decoder returned a partial frame\n", path);
      return false;
    }
    const int64_t frames = got / frameBytes;
    const uint64_t samples = static_cast<uint64_t>(frames) * static_cast<uint64_t>(sound->channels);
    if (sound->samples.size() + samples > maxSamples) {
      Note(messages, "%s: decoded sound exceeds the limit of %llu bytes\n", path,
           static_cast<unsigned long long>(maxBytes));
      return false;
    }
    // Beyond two channels the kept pair moves to the front of the chunk, in place
    // (each frame's pair lands at or before where the frame started).
    if (fileChannels > 2) {
      for (int64_t f = 0; f < frames; ++f) {
        const int16_t* frame = pcm + f * fileChannels;
        const int16_t l = frame[left], r = frame[right];
        pcm[2 * f] = l;
        pcm[2 * f + 1] = r;
      }
    }
    AppendSamples(&sound->samples, pcm, static_cast<size_t>(samples), maxSamples);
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
    Note(messages, "sound: LoadSound without a file name\n");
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

TChannel* Play(TSound* sound) {
  if (sound == nullptr) return nullptr;
  if (!SoundIsPlayable(sound)) {
    std::fprintf(stderr, "sound: cannot play a sound of %d channels at %d Hz with %lld frames in %zu samples\n",
                 sound->channels, sound->rate, static_cast<long long>(sound->frames), sound->samples.size());
    return nullptr;
  }
  if (gSound.channels.size() >= kMaxChannels) {
    std::fprintf(stderr, "sound: %zu channels already started, Play refused\n", kMaxChannels);
    return nullptr;
  }
  StartOutput(sound);
  TChannel channel;
  channel.sound = sound;
  channel.position = 0;
  channel.playing = true;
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

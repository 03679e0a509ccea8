// sound: the mixer and its SDL output device (see sound.h).
#include "platform/audio/sound.h"

#include <SDL.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <utility>

#include "platform/audio/music_clock.h"
#include "platform/numbers.h"
#include "platform/os/clock.h"
#include "platform/os/quiet_stderr.h"

namespace {

constexpr int32_t kDeviceBufferFrames = 512;   // ~11.6 ms at 44.1 kHz: the music starts within one 60 Hz frame
constexpr int32_t kMixBlockFrames = 256;       // frames mixed per pass through a stack buffer
constexpr int32_t kMaxOutputChannels = 2;      // mono or interleaved stereo
constexpr size_t kMaxChannels = 4096;          // channels Play creates over a run; beyond that it refuses


// Volume curve.
constexpr uint64_t kFractionOne = 1ull << 32;           // 32.32 fixed-point source step of one frame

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
  int64_t handedFrames = 0;                   // frames the callback has filled since the device started
  MusicClock heard;                           // the heard position, from the callback's requests
  bool exitHandlerRegistered = false;
};

SoundModule gSound;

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
  int64_t left = length / (kSoundBytesPerSample * outChannels);
  NoteDeviceRequest(&gSound.heard, gSound.handedFrames, ClockMillis());
  gSound.handedFrames += left;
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
// NOTE: stderr is held shut while SDL looks for a device: where there is no
// sound card ALSA prints its own lines, and the one line here says it all.
void OpenDevice(const TSound* sound) {
  QuietStderr quiet = HoldStderrShut();
  const bool started = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
  ReopenStderr(&quiet);
  if (!started) {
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
  quiet = HoldStderrShut();
  const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
  ReopenStderr(&quiet);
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

}  // namespace

void SelectSoundOutput(SoundOutput output) {
  CloseDevice();
  gSound.selected = output;
  gSound.current = output;
  gSound.deviceTried = false;
}

SoundOutput CurrentSoundOutput() { return gSound.current; }

TSound* KeepSound(TSound* decoded, int32_t flags) {
  if (decoded == nullptr) return nullptr;
  gSound.sounds.push_back(std::move(*decoded));
  TSound* kept = &gSound.sounds.back();
  kept->loop = (flags & kSoundLoop) != 0;
  return kept;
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
    LockOutput();
    gSound.handedFrames = 0;
    StartMusicClock(&gSound.heard, gSound.deviceRate, gSound.deviceFrames, ClockMillis());
    UnlockOutput();
    SDL_PauseAudioDevice(gSound.device, 0);  // NOTE: after the channel is in, so its first frame is heard first
    gSound.deviceRunning = true;
  }
  return &gSound.channels.back();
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

bool SoundOutputHeardMillis(int32_t* millis) {
  if (gSound.device == 0 || !gSound.deviceRunning) return false;
  // A device SDL has given up on (unplugged) asks for nothing more: the
  // monotonic clock then carries the position on.
  const bool stopped = SDL_GetAudioDeviceStatus(gSound.device) == SDL_AUDIO_STOPPED;
  LockOutput();
  *millis = MusicClockMillis(&gSound.heard, ClockMillis(), stopped);
  UnlockOutput();
  return true;
}

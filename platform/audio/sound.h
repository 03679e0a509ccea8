// sound: the mixer and its output, for sounds decoded by sound_decoder.
//
// KeepSound gives a decoded sound its lasting place; Play starts a channel at
// once from the first sample (PlayFrom from any frame, at any level).
// Output goes through SDL audio at the sample's own rate and channel count;
// where no audio device opens, a silent output accepts every call.
// In manual mode (render/export) nothing is opened and the caller pulls samples
// with MixChannel frame by frame.
//
// Volume: SetVolume limits the level to 0..1, raises it to the power
// 0.10000000149011612 and sets the attenuation (1 - volume) * -10000 truncated,
// in hundredths of a decibel; amplitude factor 10^(attenuation / 2000).
//
// Details:
// - The device opens at the first Play, at that sound's rate and layout, with a
//   512-frame buffer; a later sound of another rate or layout is converted on
//   the fly (nearest lower frame, mono <-> stereo). Channels are summed and
//   saturated to 16 bits. Play registers ShutdownSound with atexit.
// - With a device, the output's heard position (SoundOutputHeardMillis) is a
//   clock: a run that follows it stays with its sound whatever stalls.
// - Sounds and channels are owned here, keep their addresses and live until the
//   process ends. All calls come from one thread; the device lock guards what
//   SDL's audio thread reads.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/audio/volume_curve.h"

#include "platform/audio/sound_decoder.h"

constexpr int32_t kSoundLoop = 1;

struct TChannel {
  const TSound* sound = nullptr;
  int64_t position = 0;     // next frame to play
  float level = 1.0f;       // as last passed to SetVolume
  float volume = 1.0f;      // level limited and raised to the power 0.1
  int32_t attenuation = 0;  // hundredths of a decibel, 0 .. -10000
  bool playing = false;
};

enum class SoundOutput { Device, Silent, Manual };

// Chooses the output before the first Play (default Device, falling back to Silent).
// Called later, it closes an open device; the next Play opens it again.
void SelectSoundOutput(SoundOutput output);
SoundOutput CurrentSoundOutput();

// Moves a decoded sound into the module and returns its lasting address (null
// for null); kSoundLoop in flags makes it loop.
TSound* KeepSound(TSound* decoded, int32_t flags);
// Null sound: returns null and plays nothing.
TChannel* Play(TSound* sound);
// Play from frame `firstFrame` of the sound at volume `level` (as SetVolume
// sets it), both in force before the first sample reaches the output.
TChannel* PlayFrom(TSound* sound, int64_t firstFrame, float level);
void SetVolume(TChannel* channel, float level);

// The volume curve (platform/audio/volume_curve.h) is shared by every sound output.

// Mixes the next frames of the channel into out (frames * channel count of the
// sound, interleaved), with its attenuation; silence past the end. Advances it.
void MixChannel(TChannel* channel, int16_t* out, int64_t frames);
// Advances the channel without producing samples.
void AdvanceChannel(TChannel* channel, int64_t frames);

// Stops the output and all channels (also registered to run at exit).
void ShutdownSound();

// The open device's buffer in frames (its share of the output latency) and its
// rate in frames per second; both 0 while no device is open.
int32_t SoundOutputLatencyFrames();
int32_t SoundOutputRate();

// The position of the output as heard, in milliseconds from its first sample
// (negative before it), while a device plays: the frames the device has asked
// for, less its buffer, carried forward between its requests by the monotonic
// clock and never running backwards (see music_clock.h). False where no device
// plays (silent or manual output, or before the first Play).
bool SoundOutputHeardMillis(int32_t* millis);

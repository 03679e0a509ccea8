// sound: whole-file decoding at load time and one mixing output.
//
// LoadSound decodes Ogg Vorbis (vorbisfile) or WAV completely into 16-bit
// signed PCM, interleaved. An Ogg stream's buffer is first reserved for the
// length the stream claims (capped at the caller's limit, so a false claim
// costs address space only), grows by doubling past it and is trimmed at the
// end; WAV data is sized from its checked chunk. Play starts a channel at once
// from the first sample.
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
// - Samples are in host byte order (little-endian on the machines we build for).
// - Ogg: every logical bitstream of a chained file in order, each converted to
//   the first one's rate (linear interpolation) and channel count; more than
//   two channels keep the front left and front right of the Vorbis order. The
//   pages are walked before vorbisfile opens the file: any Vorbis header
//   packet above 16 MiB is refused before it is allocated, and an Ogg file of
//   Opus, FLAC or another codec is named as such. A file cut short keeps every
//   complete page and prints one warning line; a gap in the stream (OV_HOLE)
//   or any other decode error fails the load.
// - WAV: PCM, plain or in the extensible format, 8/16/24/32-bit (24 and 32
//   keep their top 16 bits), 1 to 64 channels (more than two keep the front
//   pair). Every chunk size is checked against the file, except the sizes a
//   writer to a pipe leaves unknown (0 or 0xFFFFFFFF): the data then runs to
//   the end of the file.
// - The device opens at the first Play, at that sound's rate and layout, with a
//   512-frame buffer; a later sound of another rate or layout is converted on
//   the fly (nearest lower frame, mono <-> stereo). Channels are summed and
//   saturated to 16 bits. Play registers ShutdownSound with atexit.
// - Sounds and channels are owned here, keep their addresses and live until the
//   process ends. All calls come from one thread (DecodeSoundFile aside: it
//   touches nothing of the module); the device lock guards what SDL's audio
//   thread reads.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr int32_t kSoundLoop = 1;
// Decoded music beyond this is refused with a message (about 25 minutes of 44.1 kHz stereo).
constexpr uint64_t kMaxSoundBytes = 256ull * 1024 * 1024;

struct TSound {
  int32_t rate = 0;
  int32_t channels = 0;          // 1 or 2
  std::vector<int16_t> samples;  // interleaved, frames * channels
  int64_t frames = 0;
  bool loop = false;
};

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

// On failure prints "<path>: <reason>" on stderr and returns nullptr.
TSound* LoadSound(const char* path, int32_t flags);
// LoadSound with another limit on the decoded bytes in place of kMaxSoundBytes.
TSound* LoadSoundWithLimit(const char* path, int32_t flags, uint64_t maxBytes);
// The same decoder on a file held in memory (size bytes at data), into a sound
// the caller owns; the loop flag is left off. On failure prints
// "<name>: <reason>" on stderr and returns false.
bool DecodeSoundMemory(const char* name, const uint8_t* data, size_t size, uint64_t maxBytes, TSound* out);
// LoadSound's decode without the module, so it may run on another thread
// while this one does other work: the lines LoadSound would print are appended
// to messages instead (each ending in a newline; a warning may come with
// success). Returns false on failure.
bool DecodeSoundFile(const char* path, uint64_t maxBytes, TSound* out, std::string* messages);
// Moves a decoded sound into the module, as LoadSound does with its own, and
// returns its lasting address (null for null).
TSound* KeepSound(TSound* decoded, int32_t flags);
// Null sound: returns null and plays nothing.
TChannel* Play(TSound* sound);
// Play from frame `firstFrame` of the sound at volume `level` (as SetVolume
// sets it), both in force before the first sample reaches the output.
TChannel* PlayFrom(TSound* sound, int64_t firstFrame, float level);
void SetVolume(TChannel* channel, float level);

float VolumeForLevel(float level);
int32_t AttenuationForLevel(float level);
double AmplitudeForAttenuation(int32_t attenuation);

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

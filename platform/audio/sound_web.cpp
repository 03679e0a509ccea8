// sound in a browser: the decoded music played through Web Audio (see sound.h).
//
// The page makes the AudioContext (Module.korvessaAudio) inside the click or
// tap that starts the demo and resumes it there: Safari and iOS start sound
// only from a context made and resumed in a gesture's own handler. KeepSound
// copies a sound's samples once, at start-up, into an AudioBuffer made without
// a context at the sound's own rate (the context resamples); Play starts a
// buffer source through a gain node; SetVolume sets the gain to the channel's
// amplitude. The context's time as heard (its output timestamp, carried
// forward by the page's clock) less the time the first sample was scheduled
// for is the music's position as heard: the run's clock, which goes on while a
// hidden tab draws nothing and stops when the context is suspended. A context
// that is not running when the music starts plays nothing, and the run
// follows the page's clock in silence. Manual output (the page's test mode)
// opens nothing, as on the desktop.
#include "platform/audio/sound.h"

#include <emscripten/emscripten.h>

#include <cmath>
#include <cstdio>
#include <deque>
#include <utility>

#include "platform/numbers.h"

// Copies interleaved 16-bit samples into a new AudioBuffer kept under the id.
EM_JS(int, korvessa_audio_buffer, (int id, const int16_t* samples, double frames, int channels, int rate), {
  var buffer = null;
  try {
    if (typeof AudioBuffer === 'function')
      buffer = new AudioBuffer({numberOfChannels: channels, length: frames, sampleRate: rate});
    else if (Module.korvessaAudio)
      buffer = Module.korvessaAudio.createBuffer(channels, frames, rate);
  } catch (e) {
    err('korvessa: the browser takes no sound buffer of ' + frames + ' frames at ' + rate + ' Hz: ' + e);
    return 0;
  }
  if (!buffer) return 0;
  var first = samples >> 1;
  for (var c = 0; c < channels; ++c) {
    var out = buffer.getChannelData(c);
    for (var i = 0; i < frames; ++i) out[i] = HEAP16[first + i * channels + c] / 32768;
  }
  Module.korvessaBuffers = Module.korvessaBuffers || {};
  Module.korvessaBuffers[id] = buffer;
  return 1;
});

// Starts the buffer `offsetSeconds` in, at gain `gain`, as channel `channel`;
// returns the context time its first sample is scheduled for, or -1 when no
// context is running to play it.
EM_JS(double, korvessa_audio_start, (int id, int channel, double offsetSeconds, double gain, int loop), {
  var audio = Module.korvessaAudio;
  if (!audio || audio.state != 'running') return -1;
  var source = audio.createBufferSource();
  source.buffer = Module.korvessaBuffers[id];
  source.loop = loop != 0;
  var level = audio.createGain();
  level.gain.value = gain;
  source.connect(level);
  level.connect(audio.destination);
  var when = audio.currentTime;
  source.start(when, offsetSeconds);
  Module.korvessaChannels = Module.korvessaChannels || {};
  Module.korvessaChannels[channel] = {source: source, gain: level};
  return when;
});

// The context time being heard now, never past what is scheduled.
EM_JS(double, korvessa_audio_heard_time, (), {
  var audio = Module.korvessaAudio;
  var heard = audio.currentTime - (audio.baseLatency || 0) - (audio.outputLatency || 0);
  if (audio.getOutputTimestamp) {
    var stamp = audio.getOutputTimestamp();
    // An output timestamp that stands still while the context runs (WebKitGTK
    // with no sound device) says nothing: it is used only within a second of
    // the context's own time.
    if (stamp.contextTime > 0 && stamp.performanceTime > 0) {
      var stamped = stamp.contextTime + (performance.now() - stamp.performanceTime) / 1000;
      if (stamped > audio.currentTime - 1) heard = stamped;
    }
  }
  return Math.min(heard, audio.currentTime);
});

EM_JS(void, korvessa_audio_gain, (int channel, double gain), {
  var playing = Module.korvessaChannels && Module.korvessaChannels[channel];
  if (playing) playing.gain.gain.value = gain;
});

EM_JS(void, korvessa_audio_stop_all, (), {
  var channels = Module.korvessaChannels || {};
  for (var key in channels) {
    try { channels[key].source.stop(); } catch (e) {}
    channels[key].source.disconnect();
  }
  Module.korvessaChannels = {};
});

EM_JS(int, korvessa_audio_rate, (), {
  var audio = Module.korvessaAudio;
  return audio && audio.state == 'running' ? audio.sampleRate : 0;
});

// Frames between what is scheduled now and what is heard now.
EM_JS(int, korvessa_audio_latency_frames, (), {
  var audio = Module.korvessaAudio;
  if (!audio || audio.state != 'running' || !audio.getOutputTimestamp) return 0;
  var heard = audio.getOutputTimestamp().contextTime;
  var ahead = audio.currentTime - heard;
  return ahead > 0 && ahead < 1 ? Math.round(ahead * audio.sampleRate) : 0;
});

namespace {

// The desktop mixer's volume curve (platform/audio/sound.cpp), applied by a gain node here.
constexpr int32_t kMaxOutputChannels = 2;

struct WebSoundModule {
  SoundOutput output = SoundOutput::Device;
  std::deque<TSound> sounds;      // addresses stay put
  std::deque<TChannel> channels;
  const TSound* buffered[8] = {}; // sounds with an AudioBuffer, by id - 1
  int32_t bufferedCount = 0;
  bool started = false;           // a first sound has been started on the device
  double firstSampleTime = 0.0;   // context seconds its first sample was scheduled for
  int64_t latestHeardMillis = INT64_MIN;
};

WebSoundModule gWebSound;

// The AudioBuffer id of a sound, made on its first play; 0 where the browser has none.
int32_t BufferFor(const TSound* sound) {
  for (int32_t i = 0; i < gWebSound.bufferedCount; ++i)
    if (gWebSound.buffered[i] == sound) return i + 1;
  constexpr int32_t kMaxBuffers = sizeof gWebSound.buffered / sizeof gWebSound.buffered[0];
  if (gWebSound.bufferedCount == kMaxBuffers) return 0;
  const int32_t id = gWebSound.bufferedCount + 1;
  if (!korvessa_audio_buffer(id, sound->samples.data(), static_cast<double>(sound->frames), sound->channels,
                             sound->rate))
    return 0;
  gWebSound.buffered[gWebSound.bufferedCount++] = sound;
  return id;
}

int32_t ChannelId(const TChannel* channel) {
  for (size_t i = 0; i < gWebSound.channels.size(); ++i)
    if (&gWebSound.channels[i] == channel) return static_cast<int32_t>(i);
  return -1;
}

} // namespace

void SelectSoundOutput(SoundOutput output) {
  if (output != gWebSound.output) korvessa_audio_stop_all();
  gWebSound.output = output;
}

SoundOutput CurrentSoundOutput() { return gWebSound.output; }

TSound* KeepSound(TSound* decoded, int32_t flags) {
  if (decoded == nullptr) return nullptr;
  gWebSound.sounds.push_back(std::move(*decoded));
  TSound* kept = &gWebSound.sounds.back();
  kept->loop = (flags & kSoundLoop) != 0;
  // Its AudioBuffer is made now, at start-up, so the click that plays it starts it at once.
  if (gWebSound.output == SoundOutput::Device) BufferFor(kept);
  return kept;
}

TChannel* Play(TSound* sound) { return PlayFrom(sound, 0, 1.0f); }

TChannel* PlayFrom(TSound* sound, int64_t firstFrame, float level) {
  if (sound == nullptr) return nullptr;
  if (sound->rate <= 0 || sound->channels < 1 || sound->channels > kMaxOutputChannels ||
      sound->samples.size() < static_cast<size_t>(sound->frames) * static_cast<size_t>(sound->channels)) {
    std::fprintf(stderr, "korvessa: cannot play a sound of %d channels at %d Hz with %lld frames in %zu samples\n",
                 sound->channels, sound->rate, static_cast<long long>(sound->frames), sound->samples.size());
    return nullptr;
  }
  TChannel& channel = gWebSound.channels.emplace_back();
  channel.sound = sound;
  channel.position = firstFrame < 0 ? 0 : firstFrame;
  channel.playing = channel.position < sound->frames;
  SetVolume(&channel, level);
  if (gWebSound.output == SoundOutput::Device && channel.playing) {
    const int32_t id = BufferFor(sound);
    if (id != 0) {
      const double when = korvessa_audio_start(id, ChannelId(&channel), static_cast<double>(channel.position) / sound->rate,
                                               AmplitudeForAttenuation(channel.attenuation), sound->loop ? 1 : 0);
      if (when >= 0.0 && !gWebSound.started) {
        gWebSound.started = true;
        gWebSound.firstSampleTime = when;
        gWebSound.latestHeardMillis = INT64_MIN;
      }
    }
  }
  return &channel;
}

void SetVolume(TChannel* channel, float level) {
  if (channel == nullptr) return;
  channel->level = level;
  channel->volume = VolumeForLevel(level);
  channel->attenuation = AttenuationForLevel(level);
  if (gWebSound.output == SoundOutput::Device)
    korvessa_audio_gain(ChannelId(channel), AmplitudeForAttenuation(channel->attenuation));
}

void ShutdownSound() {
  korvessa_audio_stop_all();
  for (TChannel& channel : gWebSound.channels) channel.playing = false;
  gWebSound.started = false;
}

bool SoundOutputHeardMillis(int32_t* millis) {
  if (gWebSound.output != SoundOutput::Device || !gWebSound.started || millis == nullptr) return false;
  const double heard = (korvessa_audio_heard_time() - gWebSound.firstSampleTime) * 1000.0;
  int64_t reading = static_cast<int64_t>(std::floor(heard));
  if (reading < gWebSound.latestHeardMillis) reading = gWebSound.latestHeardMillis;  // never backwards
  gWebSound.latestHeardMillis = reading;
  *millis = static_cast<int32_t>(reading);
  return true;
}

int32_t SoundOutputLatencyFrames() {
  return gWebSound.output == SoundOutput::Device ? korvessa_audio_latency_frames() : 0;
}

int32_t SoundOutputRate() { return gWebSound.output == SoundOutput::Device ? korvessa_audio_rate() : 0; }

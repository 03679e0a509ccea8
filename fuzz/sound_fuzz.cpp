// libFuzzer target: the sound loader on arbitrary bytes.
//
// Decodes through the same code the demo's music file goes through (Ogg Vorbis
// or WAV by the first bytes) with a small decoded-size limit, so the limit itself is exercised and
// a run stays within the fuzzer's memory bound. A decoded sound must agree with
// its own fields, and mixing it must stay inside its samples.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include <string>

#include "platform/audio/sound.h"
#include "platform/os/files.h"

namespace {
constexpr uint64_t kFuzzMaxSoundBytes = 8ull * 1024 * 1024;
constexpr int64_t kMixFrames = 2048;  // one pass past the start, and past the end of short sounds
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FILE* stream = OpenMemoryStream(data, size);
  if (stream == nullptr) return 0;
  TSound sound;
  std::string messages;
  if (!DecodeSoundStream("fuzz", stream, kFuzzMaxSoundBytes, &sound, &messages)) return 0;
  const bool consistent = (sound.channels == 1 || sound.channels == 2) && sound.rate > 0 && sound.frames > 0 &&
                          sound.samples.size() == static_cast<size_t>(sound.frames) * sound.channels &&
                          sound.samples.size() * sizeof(int16_t) <= kFuzzMaxSoundBytes;
  if (!consistent) {
    std::fprintf(stderr, "sound_fuzz: %d channels at %d Hz, %lld frames in %zu samples\n", sound.channels, sound.rate,
                 static_cast<long long>(sound.frames), sound.samples.size());
    std::abort();
  }
  // Mix it the way the render mode does, at half level, past its end.
  TChannel channel;
  channel.sound = &sound;
  channel.playing = true;
  SetVolume(&channel, 0.5f);
  static int16_t out[kMixFrames * 2];
  MixChannel(&channel, out, kMixFrames);
  return 0;
}

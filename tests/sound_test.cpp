// Sound: volume curve, Ogg Vorbis and WAV loading with their failure lines,
// manual mixing, and the SDL output through the disk and a missing driver.
#include "platform/audio/sound.h"

#include <gtest/gtest.h>
#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <limits>
#include <ostream>
#include <string>

#include "platform/os/files.h"
#include "tests/support/audio_fixture.h"
#include "tests/support/recorded_audio.h"

namespace {

// The second-link check in the chained-file test allows twice this, because the converted link
// carries resampling error on top of the Vorbis error.
constexpr double kSineTolerance = 0.01;  // RMS error allowed after Vorbis at quality 0.4, full scale 1
// Slack for the untrusted-length test: a sound may run at most this many frames past the tone's
// true length when the file's declared end position cannot be used.
constexpr int64_t kMaxFinalBlockFrames = 4096;  // most a damaged last page can add (largest Vorbis block)
// 512 frames of two 16-bit values each, matching the 512 frames of latency an open device reports;
// recordings ask for this much past a sound's end so the silence after it shows.
constexpr size_t kDeviceBufferValues = 2 * 512;  // one stereo device buffer
// RecordDisk sleeps this long between reads of the disk driver's file, until enough samples are
// there or its deadline passes.
constexpr uint32_t kPollMillis = 5;              // between looks at a file another thread writes

// Counts newline characters only, so text whose last line lacks a trailing newline counts one line
// fewer; every message compared here ends with one.
int32_t CountLines(const std::string& text) { return static_cast<int32_t>(std::count(text.begin(), text.end(), '\n')); }

// What the demo does with its music file: decode it, print the lines that
// came with it, keep it. Null on failure.
TSound* LoadSound(const char* path, int32_t flags, uint64_t maxBytes = kMaxSoundBytes) {
  // The decoded sound is local; KeepSound gives it a lasting place, so the returned pointer
  // outlives this call, and on failure null comes back after the lines are printed.
  TSound decoded;
  std::string messages;
  // The decoder prints nothing itself: its lines, including a warning that comes with success, are
  // collected in messages.
  const bool ok = DecodeSoundFile(path, maxBytes, &decoded, &messages);
  // Printed whether the decode succeeded or not, so a cut file that still loads shows its one
  // warning line.
  std::fputs(messages.c_str(), stderr);
  return ok ? KeepSound(&decoded, flags) : nullptr;
}

// Loads with stderr captured; returns what was printed through `printed`.
TSound* LoadCapturing(const std::string& path, int32_t flags, std::string* printed) {
  // A capture must be ended by GetCapturedStderr before another begins; LoadSound's fputs lands in
  // it.
  testing::internal::CaptureStderr();
  TSound* sound = LoadSound(path.c_str(), flags);
  *printed = testing::internal::GetCapturedStderr();
  // Returned even when null, so callers can assert on the pointer and stream the printed text as
  // context.
  return sound;
}

// A failed write is recorded as a test failure, but the path is still returned, so the load that
// follows reports its own failure too.
std::string WriteTemp(const std::string& name, const Bytes& bytes) {
  const std::string path = TempPath(name);
  EXPECT_TRUE(WriteFileBytes(path, bytes)) << path;
  return path;
}

// ---- volume ----

struct LevelCase {
  // The level is what a caller passes; the attenuation is the expected integer result in
  // hundredths of a decibel, from 0 at full level down to -10000 for silence.
  float level;
  int32_t attenuation;
};

// The expected values follow (1 - level^0.1) * -10000 truncated toward zero, with the level
// limited to 0..1 and NaN taken as silence: 0.5^0.1 = 0.933033, and (1 - 0.933033) * -10000 =
// -669.67 gives -669; 0.1 gives 0.794328 and -2056.
TEST(SoundVolume, AttenuationFollowsTheLevelCurve) {
  // Subtracting 0.01f a hundred times in single precision does not land on 0: a tiny positive
  // level remains, so it gets a finite attenuation (-7586) instead of the -10000 of true zero.
  float afterHundredSteps = 1.0f;  // the fade of the last scene: 100 steps of 0.01f
  for (int i = 0; i < 100; ++i) afterHundredSteps -= 0.01f;
  // The last two entries sit on rounding boundaries: they pin the power to double precision and
  // the (1 - volume) * -10000 product to single precision, where the other choice moves the result
  // by one.
  const LevelCase cases[] = {
      {1.0f, 0},       {0.99f, -10},   {0.9f, -104},    {0.5f, -669},   {0.1f, -2056},
      {0.01f, -3690},  {0.0f, -10000}, {-0.01f, -10000}, {-7.9f, -10000}, {2.0f, 0},
      {std::numeric_limits<float>::quiet_NaN(), -10000},
      {afterHundredSteps, -7586},
      {0.610178769f, -482},  // power in double (single precision gives -481)
      {0.50089556f, -668},   // (1 - volume) * -10000 in single (double gives -667)
  };
  for (const LevelCase& c : cases) {
    EXPECT_EQ(AttenuationForLevel(c.level), c.attenuation) << "level " << c.level;
  }
}

// Volume is the level limited to 0..1, with NaN counted as 0, then raised to the power 0.1:
// 0.5^0.1 = 0.933033.
TEST(SoundVolume, VolumeIsTheLimitedLevelToThePowerOneTenth) {
  EXPECT_EQ(VolumeForLevel(1.0f), 1.0f);
  EXPECT_EQ(VolumeForLevel(0.0f), 0.0f);
  EXPECT_EQ(VolumeForLevel(-3.0f), 0.0f);
  EXPECT_EQ(VolumeForLevel(std::numeric_limits<float>::quiet_NaN()), 0.0f);
  EXPECT_EQ(VolumeForLevel(7.0f), 1.0f);
  EXPECT_NEAR(VolumeForLevel(0.5f), 0.933033, 1e-6);
}

// Amplitude is 10^(attenuation / 2000): -2000 gives 0.1 and -669 gives 0.46291. Positive
// attenuations are capped at 1, and -10000 or below is exact silence.
TEST(SoundVolume, AmplitudeIsTenToTheAttenuationOverTwoThousand) {
  struct Case {
    int32_t attenuation;
    double amplitude;
  };
  const Case cases[] = {{0, 1.0},          {-2000, 0.1},        {-4000, 0.01},
                        {-669, 0.46291366}, {-9999, 1.0011520e-5}, {-10000, 0.0},
                        {-20000, 0.0},      {500, 1.0}};
  for (const Case& c : cases) {
    // The tolerance is relative, about seven significant digits; for the zero-amplitude cases it
    // is zero, so those must match exactly.
    EXPECT_NEAR(AmplitudeForAttenuation(c.attenuation), c.amplitude, c.amplitude * 1e-7)
        << "attenuation " << c.attenuation;
  }
  // By the formula, -9999 gives 10^(-4.9995) ≈ 1.0012e-5, so without its own case -10000 would
  // give 1e-5 rather than 0.
  EXPECT_EQ(AmplitudeForAttenuation(-10000), 0.0) << "-10000 is silence, not 1e-5";
}

TEST(SoundVolume, SetVolumeStoresLevelVolumeAndAttenuation) {
  struct Case {
    float level;
    float volume;  // level limited to 0..1, to the power 0.1
    int32_t attenuation;
  };
  const Case cases[] = {
      {1.0f, 1.0f, 0},           {0.99f, 0.998995483f, -10},  {0.9f, 0.989519238f, -104},
      {0.5f, 0.93303299f, -669}, {0.1f, 0.794328213f, -2056}, {0.01f, 0.630957365f, -3690},
      {0.0f, 0.0f, -10000},      {-7.9f, 0.0f, -10000},       {3.0f, 1.0f, 0},
  };
  for (const Case& c : cases) {
    // A fresh channel for each case, so nothing from an earlier case carries over.
    TChannel channel;
    SetVolume(&channel, c.level);
    // Out-of-range levels such as -7.9 and 3.0 are stored untouched; only the volume and the
    // attenuation are limited.
    EXPECT_EQ(channel.level, c.level) << "the level is kept as passed";
    EXPECT_NEAR(channel.volume, c.volume, 1e-7f) << "level " << c.level;
    EXPECT_EQ(channel.attenuation, c.attenuation) << "level " << c.level;
  }
  SetVolume(nullptr, 0.5f);  // nothing happens
}

// ---- Ogg Vorbis ----

struct OggCase {
  const char* name;
  SineTone tone;
  int32_t channels;        // expected in the sound
  // Sound channel 0 always comes from file channel 0; for mono this field is 0, so the single
  // channel is compared with file channel 0.
  int32_t sourceOfRight;   // file channel that becomes the second sound channel
};

void PrintTo(const OggCase& c, std::ostream* os) { *os << c.name; }

class SoundOggLoad : public testing::TestWithParam<OggCase> {};

// Each layout is encoded, written to disk and loaded; every sound channel is then compared by RMS
// error with the ideal sine of the file channel it should come from.
TEST_P(SoundOggLoad, DecodesRateChannelsLengthAndSignal) {
  const OggCase& c = GetParam();
  const std::string path = WriteTemp(std::string(c.name) + ".ogg", EncodeOggSine(c.tone));
  std::string printed;
  TSound* sound = LoadCapturing(path, 0, &printed);
  ASSERT_NE(sound, nullptr) << printed;
  EXPECT_EQ(printed, "") << "a good file loads without a word";
  EXPECT_EQ(sound->rate, c.tone.rate);
  EXPECT_EQ(sound->channels, c.channels);
  EXPECT_EQ(sound->frames, c.tone.frames);
  // The decoded frame count must equal both the tone's length and the end position the file itself
  // declares.
  EXPECT_EQ(sound->frames, OggPcmTotal(path)) << "length of the first logical bitstream";
  // Every loaded sound holds frames × channels interleaved values; the kept-fuzz test checks the
  // same rule.
  ASSERT_EQ(sound->samples.size(), static_cast<size_t>(sound->frames * sound->channels));
  EXPECT_FALSE(sound->loop);
  for (int32_t ch = 0; ch < sound->channels; ++ch) {
    const int32_t source = ch == 0 ? 0 : c.sourceOfRight;
    double squared = 0.0;
    for (int64_t f = 0; f < sound->frames; ++f) {
      // Dividing by 32768 maps int16 onto the ±1 scale that SineValue and kSineTolerance use.
      const double got = sound->samples[f * sound->channels + ch] / 32768.0;
      const double error = got - SineValue(c.tone, f, source);
      squared += error * error;
    }
    EXPECT_LT(std::sqrt(squared / sound->frames), kSineTolerance)
        << "sound channel " << ch << " follows file channel " << source;
  }
}

// Test names come from each case's name field, and PrintTo above prints the same name when a case
// fails.
INSTANTIATE_TEST_SUITE_P(
    Layouts, SoundOggLoad,
    testing::Values(OggCase{"stereo44100", SineTone{44100, 2, 44100, 440.0, 0.5, 1}, 2, 1},
                    OggCase{"mono22050", SineTone{22050, 1, 22050, 440.0, 0.5, 2}, 1, 0},
                    // 5.1 in Vorbis order (L C R RL RR LFE): the front pair is 0 and 2.
                    OggCase{"surround48000", SineTone{48000, 6, 24000, 330.0, 0.4, 3}, 2, 2}),
    [](const testing::TestParamInfo<OggCase>& info) { return std::string(info.param.name); });

// The same file is loaded twice: the flag only sets loop, and the two loads never share a sound.
TEST(SoundOgg, LoopFlagMakesALoopingSound) {
  const std::string path = WriteTemp("loop.ogg", EncodeOggSine(SineTone{22050, 1, 2205, 440.0, 0.5, 4}));
  TSound* once = LoadSound(path.c_str(), 0);
  TSound* looping = LoadSound(path.c_str(), kSoundLoop);
  ASSERT_NE(once, nullptr);
  ASSERT_NE(looping, nullptr);
  EXPECT_FALSE(once->loop);
  EXPECT_TRUE(looping->loop);
  EXPECT_NE(once, looping) << "every load is a sound of its own";
}

// ---- chained Ogg: every link in order, in the first link's rate and layout ----

struct ChainCase {
  // Two tones are encoded separately and joined byte for byte into one chained file; the first
  // link sets the sound's rate and layout.
  const char* name;
  SineTone first, second;
};

void PrintTo(const ChainCase& c, std::ostream* os) { *os << c.name; }

// The tone at a fractional frame (a link converted to another rate is read
// between its own frames), as the sound's channel ch of outChannels: mono
// doubled to both, or the front pair (Vorbis order: 5.1 keeps 0 and 2)
// averaged into mono.
double ToneAt(const SineTone& tone, double frame, int32_t ch, int32_t outChannels) {
  // Each file channel c is the same sine shifted by a quarter turn per channel index (c × 90°), so
  // channels can be told apart; 6.283185307179586 is 2π.
  auto value = [&](int32_t c) {
    return tone.amplitude * std::sin(6.283185307179586 * (tone.hz * frame / tone.rate + c * 90.0 / 360.0));
  };
  // A mono tone has one value, used for every output channel.
  if (tone.channels == 1) return value(0);
  // Two- and four-channel files take channel 1 as the right side; other multichannel layouts, such
  // as 5.1 in Vorbis order, take channel 2.
  const int32_t right = tone.channels == 2 || tone.channels == 4 ? 1 : 2;
  // Mono output averages the left and right file channels.
  if (outChannels == 1) return (value(0) + value(right)) / 2.0;
  return value(ch == 0 ? 0 : right);
}

class SoundOggChain : public testing::TestWithParam<ChainCase> {};

// The first link decoded alone is the reference: the chain must start with exactly its samples,
// then hold the second link resampled to the first link's rate and mapped to its channel count.
TEST_P(SoundOggChain, EveryLinkPlaysInOrderConvertedToTheFirst) {
  const ChainCase& c = GetParam();
  const Bytes head = EncodeOggSine(c.first);
  Bytes chain = head;
  const Bytes tail = EncodeOggSine(c.second);
  chain.insert(chain.end(), tail.begin(), tail.end());
  const std::string firstPath = WriteTemp(std::string(c.name) + "-first.ogg", head);
  const std::string path = WriteTemp(std::string(c.name) + "-chain.ogg", chain);
  TSound* alone = LoadSound(firstPath.c_str(), 0);
  std::string printed;
  TSound* sound = LoadCapturing(path, 0, &printed);
  ASSERT_NE(alone, nullptr);
  ASSERT_NE(sound, nullptr) << printed;
  EXPECT_EQ(printed, "") << "nothing is dropped, so nothing to say";
  EXPECT_EQ(sound->rate, c.first.rate);
  EXPECT_EQ(sound->channels, alone->channels);
  // The second link's length at the first link's rate, by integer division: for
  // mono_at_half_rate_after_stereo 50000 × 44100 / 22050 = 100000 frames; for
  // stereo_at_double_rate_after_mono 40000 × 22050 / 44100 = 20000.
  const int64_t secondFrames = c.second.frames * c.first.rate / c.second.rate;
  ASSERT_EQ(sound->frames, c.first.frames + secondFrames) << "both links, the second at the first's rate";
  ASSERT_GE(sound->samples.size(), alone->samples.size());
  EXPECT_TRUE(std::equal(alone->samples.begin(), alone->samples.end(), sound->samples.begin()))
      << "the first link decodes as it does alone";
  // The second link follows its own tone, converted.
  const int32_t channels = sound->channels;
  for (int32_t ch = 0; ch < channels; ++ch) {
    double squared = 0.0;
    for (int64_t j = 0; j < secondFrames; ++j) {
      // The second link starts right after the first link's frames in the interleaved buffer.
      const double got = sound->samples[(c.first.frames + j) * channels + ch] / 32768.0;
      // Output frame j lies at j × second rate / first rate in the link's own frames: for a link
      // at half the first link's rate, output frame 3 reads position 1.5; at double rate, position
      // 6.
      const double at = static_cast<double>(j) * c.second.rate / c.first.rate;
      const double error = got - ToneAt(c.second, at, ch, channels);
      squared += error * error;
    }
    EXPECT_LT(std::sqrt(squared / static_cast<double>(secondFrames)), 2 * kSineTolerance) << "channel " << ch;
  }
}

// The cases cover a link of the same layout, a mono link at half the rate after stereo, a stereo
// link at double the rate after mono (averaged to mono), and 5.1 after stereo (reduced to its
// front pair).
INSTANTIATE_TEST_SUITE_P(
    Links, SoundOggChain,
    testing::Values(ChainCase{"same_layout", SineTone{44100, 2, 30000, 440.0, 0.5, 11},
                              SineTone{44100, 2, 20000, 660.0, 0.5, 12}},
                    ChainCase{"mono_at_half_rate_after_stereo", SineTone{44100, 2, 30000, 440.0, 0.5, 13},
                              SineTone{22050, 1, 50000, 220.0, 0.5, 14}},
                    ChainCase{"stereo_at_double_rate_after_mono", SineTone{22050, 1, 20000, 330.0, 0.5, 15},
                              SineTone{44100, 2, 40000, 220.0, 0.5, 16}},
                    ChainCase{"surround_after_stereo", SineTone{48000, 2, 24000, 440.0, 0.5, 17},
                              SineTone{48000, 6, 24000, 330.0, 0.4, 18}}),
    [](const testing::TestParamInfo<ChainCase>& info) { return std::string(info.param.name); });

// Mono 16-bit decodes to frames × 2 bytes, here 10000 × 2 = 20000: a limit of exactly 20000 loads,
// and 19999 is refused.
TEST(SoundOgg, DecodedSizeLimitRefusesOneByteShort) {
  const SineTone tone{22050, 1, 10000, 440.0, 0.5, 5};
  const std::string path = WriteTemp("limit.ogg", EncodeOggSine(tone));
  const uint64_t bytes = static_cast<uint64_t>(tone.frames) * 2;
  // Both loads share one capture, so the one expected line must come from the refused load; the
  // load that fits prints nothing.
  testing::internal::CaptureStderr();
  TSound* fits = LoadSound(path.c_str(), 0, bytes);
  TSound* refused = LoadSound(path.c_str(), 0, bytes - 1);
  const std::string printed = testing::internal::GetCapturedStderr();
  ASSERT_NE(fits, nullptr) << printed;
  EXPECT_EQ(fits->frames, tone.frames);
  EXPECT_EQ(refused, nullptr);
  EXPECT_EQ(CountLines(printed), 1) << printed;
  EXPECT_EQ(printed.rfind("korvessa: " + path + ": ", 0), 0u) << printed;
  EXPECT_NE(printed.find("limit"), std::string::npos) << printed;
}

TEST(SoundOgg, LengthClaimedByTheLastPageIsNotTrusted) {
  const SineTone tone{44100, 2, 44100, 440.0, 0.5, 6};
  Bytes ogg = EncodeOggSine(tone);
  const std::string goodPath = WriteTemp("claim-good.ogg", ogg);
  const std::vector<OggPageSpan> pages = FindOggPages(ogg);
  ASSERT_GT(pages.size(), 3u);
  // Rewrites the last page's granule position, the end position an Ogg page declares, to 2^60
  // frames; the next assertion confirms the file now reports that total.
  SetOggPageGranule(&ogg, pages.back(), int64_t{1} << 60);
  const std::string path = WriteTemp("claim-2p60.ogg", ogg);
  ASSERT_EQ(OggPcmTotal(path), int64_t{1} << 60) << "the fixture must lie about its length";
  TSound* good = LoadSound(goodPath.c_str(), 0);
  std::string printed;
  TSound* sound = LoadCapturing(path, 0, &printed);
  ASSERT_NE(good, nullptr);
  ASSERT_NE(sound, nullptr) << printed;
  // Without the true end position the last block is not trimmed: at most one block more.
  EXPECT_GE(sound->frames, tone.frames);
  EXPECT_LE(sound->frames, tone.frames + kMaxFinalBlockFrames);
  // The samples that are decoded must match the honest file's from the start; only the length may
  // grow, by at most one block.
  EXPECT_TRUE(std::equal(good->samples.begin(), good->samples.end(), sound->samples.begin()));
}

// A file cut in the middle of its audio keeps every complete page: a shorter,
// bit-identical sound, with one line saying the file ends in a broken page.
TEST(SoundOgg, FileCutInHalfGivesTheCompletePagesAndOneLine) {
  // Four seconds of stereo, so cutting at half the bytes still leaves many complete pages before
  // the break.
  const SineTone tone{44100, 2, 4 * 44100, 440.0, 0.5, 7};
  const Bytes ogg = EncodeOggSine(tone);
  const std::string fullPath = WriteTemp("whole.ogg", ogg);
  const std::string path = WriteTemp("half.ogg", Bytes(ogg.begin(), ogg.begin() + ogg.size() / 2));
  TSound* full = LoadSound(fullPath.c_str(), 0);
  std::string printed;
  TSound* half = LoadCapturing(path, 0, &printed);
  ASSERT_NE(full, nullptr);
  ASSERT_NE(half, nullptr) << printed;
  EXPECT_GT(half->frames, 0);
  EXPECT_LT(half->frames, full->frames);
  EXPECT_TRUE(std::equal(half->samples.begin(), half->samples.end(), full->samples.begin()))
      << "the kept part is the start of the whole sound";
  EXPECT_EQ(CountLines(printed), 1) << printed;
  EXPECT_EQ(printed.rfind("korvessa: " + path + ": ", 0), 0u) << printed;
  EXPECT_NE(printed.find("cut short"), std::string::npos) << printed;
}

// ---- WAV ----

TEST(SoundWav, SixteenBitStereoDecodesExactly) {
  // Eight values in two channels make four frames; 32767, -32768 and -1 expose any slip in sign or
  // byte order.
  const std::vector<int16_t> samples = {0, -1, 32767, -32768, 1234, -4321, 7, 8};
  const std::string path = WriteTemp("s16.wav", EncodeWav(32000, 2, 16, LittleEndianSamples(samples)));
  TSound* sound = LoadSound(path.c_str(), 0);
  ASSERT_NE(sound, nullptr);
  EXPECT_EQ(sound->rate, 32000);
  EXPECT_EQ(sound->channels, 2);
  EXPECT_EQ(sound->frames, 4);
  EXPECT_EQ(sound->samples, samples);
}

TEST(SoundWav, EightBitMonoDecodesExactly) {
  // 8-bit WAV samples are unsigned: v becomes (v - 128) × 256, so 0 → -32768, 128 → 0, 255 →
  // 32512, 1 → -32512 and 129 → 256.
  const std::string path = WriteTemp("u8.wav", EncodeWav(8000, 1, 8, Bytes{0, 128, 255, 1, 129}));
  TSound* sound = LoadSound(path.c_str(), 0);
  ASSERT_NE(sound, nullptr);
  EXPECT_EQ(sound->rate, 8000);
  EXPECT_EQ(sound->channels, 1);
  EXPECT_EQ(sound->frames, 5);
  EXPECT_EQ(sound->samples, (std::vector<int16_t>{-32768, 0, 32512, -32512, 256}));
}

// RIFF pads an odd-sized chunk to an even length: the 3-byte LIST chunk is followed by one pad
// byte, and the data chunk is found only if the reader skips 4 bytes, not 3.
TEST(SoundWav, OddSizedChunkIsSkippedWithItsPadByte) {
  const std::vector<int16_t> samples = {100, -200, 300};
  const Bytes wav = RiffWave({RiffChunk{"fmt ", WavFmtPayload(11025, 1, 16)},
                              RiffChunk{"LIST", Bytes{'a', 'b', 'c'}},  // 3 bytes + pad
                              RiffChunk{"data", LittleEndianSamples(samples)}});
  const std::string path = WriteTemp("odd.wav", wav);
  std::string printed;
  TSound* sound = LoadCapturing(path, 0, &printed);
  ASSERT_NE(sound, nullptr) << printed;
  EXPECT_EQ(sound->samples, samples);
}

struct WavLoadCase {
  const char* name;
  Bytes fmt;
  Bytes data;
  int32_t channels;              // in the sound
  std::vector<int16_t> samples;  // in the sound
};

void PrintTo(const WavLoadCase& c, std::ostream* os) { *os << c.name; }

class SoundWavLoad : public testing::TestWithParam<WavLoadCase> {};

// Each case is a plain fmt and data pair at 48000 Hz; the result must be 16-bit samples, with mono
// kept as one channel and more than two channels reduced to their front pair.
TEST_P(SoundWavLoad, DecodesTo16BitMonoOrTheFrontPair) {
  const WavLoadCase& c = GetParam();
  const std::string path =
      WriteTemp(std::string(c.name) + ".wav", RiffWave({RiffChunk{"fmt ", c.fmt}, RiffChunk{"data", c.data}}));
  std::string printed;
  TSound* sound = LoadCapturing(path, 0, &printed);
  ASSERT_NE(sound, nullptr) << printed;
  EXPECT_EQ(printed, "");
  EXPECT_EQ(sound->rate, 48000);
  EXPECT_EQ(sound->channels, c.channels);
  EXPECT_EQ(sound->frames, static_cast<int64_t>(c.samples.size()) / c.channels);
  EXPECT_EQ(sound->samples, c.samples);
}

// In the 24- and 32-bit cases the wanted value is the top 16 bits of each little-endian sample,
// e.g. bytes 56 34 12 read as 0x123456 keep 0x1234; the six-channel case keeps the first two
// values of each six-value frame.
INSTANTIATE_TEST_SUITE_P(
    Formats, SoundWavLoad,
    testing::Values(
        WavLoadCase{"extensible_16_bit_stereo", WavFmtExtensible(48000, 2, 16),
                    LittleEndianSamples({1, -2, 32767, -32768}), 2, {1, -2, 32767, -32768}},
        WavLoadCase{"extensible_8_bit_mono", WavFmtExtensible(48000, 1, 8), Bytes{0, 128, 255}, 1,
                    {-32768, 0, 32512}},
        // 5.1 in WAV order (FL FR FC LFE BL BR): the front pair is 0 and 1.
        WavLoadCase{"extensible_16_bit_six_channels", WavFmtExtensible(48000, 6, 16),
                    LittleEndianSamples({10, 11, 12, 13, 14, 15, -20, -21, -22, -23, -24, -25}), 2,
                    {10, 11, -20, -21}},
        // 24 and 32 bits keep their top 16 bits.
        WavLoadCase{"extensible_24_bit_stereo", WavFmtExtensible(48000, 2, 24),
                    Bytes{0xFF, 0x34, 0x12, 0x00, 0x00, 0x80, 0x01, 0xFF, 0x7F, 0xFF, 0xFF, 0xFF}, 2,
                    {0x1234, -32768, 32767, -1}},
        WavLoadCase{"plain_24_bit_mono", WavFmtPayload(48000, 1, 24), Bytes{0x56, 0x34, 0x12, 0x00, 0xCD, 0xAB},
                    1, {0x1234, static_cast<int16_t>(0xABCD)}},
        WavLoadCase{"extensible_32_bit_mono", WavFmtExtensible(48000, 1, 32),
                    Bytes{0x78, 0x56, 0x34, 0x12, 0xFF, 0xFF, 0x00, 0x80}, 1, {0x1234, -32768}},
        WavLoadCase{"extensible_20_in_24_bits", WavFmtExtensible(48000, 1, 24, 1, 20), Bytes{0x50, 0x34, 0x12}, 1,
                    {0x1234}}),
    [](const testing::TestParamInfo<WavLoadCase>& info) { return std::string(info.param.name); });

// A WAV written to a pipe cannot go back to fill in its sizes: ffmpeg leaves
// 0xFFFFFFFF in both, other writers 0. The data runs to the end of the file,
// in whole frames.
struct StreamedCase {
  const char* name;
  // Written into the RIFF and data size fields; 0xFFFFFFFF and 0 mark a size that was never filled
  // in.
  int64_t riffSize;
  int64_t dataSize;
  size_t trailingBytes;  // part of a frame after the last whole one
};

void PrintTo(const StreamedCase& c, std::ostream* os) { *os << c.name; }

class SoundWavStreamed : public testing::TestWithParam<StreamedCase> {};

// Eight values of 16-bit stereo make four frames; 2 trailing bytes are half of a 4-byte frame and
// are dropped, while a known data size that is not whole frames is refused in wav_partial_frame.
TEST_P(SoundWavStreamed, DataIsReadToTheEndOfTheFile) {
  const StreamedCase& c = GetParam();
  const std::vector<int16_t> samples = {100, -100, 200, -200, 300, -300, 400, -400};
  Bytes data = LittleEndianSamples(samples);
  for (size_t i = 0; i < c.trailingBytes; ++i) data.push_back(0x7F);
  // As ffmpeg writes to a pipe: a LIST chunk between fmt and data.
  const Bytes wav = RiffWave({RiffChunk{"fmt ", WavFmtPayload(44100, 2, 16)},
                              RiffChunk{"LIST", Bytes{'I', 'N', 'F', 'O'}}, RiffChunk{"data", data, c.dataSize}},
                             c.riffSize);
  const std::string path = WriteTemp(std::string("streamed-") + c.name + ".wav", wav);
  std::string printed;
  TSound* sound = LoadCapturing(path, 0, &printed);
  ASSERT_NE(sound, nullptr) << printed;
  EXPECT_EQ(printed, "");
  EXPECT_EQ(sound->frames, 4);
  EXPECT_EQ(sound->samples, samples);
}

INSTANTIATE_TEST_SUITE_P(Sizes, SoundWavStreamed,
                         testing::Values(StreamedCase{"all_ones", 0xFFFFFFFF, 0xFFFFFFFF, 0},
                                         StreamedCase{"zeros", 0, 0, 0},
                                         StreamedCase{"true_riff_size_unknown_data_size", -1, 0xFFFFFFFF, 0},
                                         StreamedCase{"cut_inside_a_frame", 0xFFFFFFFF, 0xFFFFFFFF, 2}),
                         [](const testing::TestParamInfo<StreamedCase>& info) { return std::string(info.param.name); });

// ---- bad input: nullptr and one line "<path>: <reason>" ----

struct BadCase {
  const char* name;
  Bytes (*make)();  // nullptr: the file is not created
  const char* reason;  // part of the line
};

// Flipping bits in the middle of the middle page's body makes that page fail its checksum; the
// expected reason shows the load is refused, not loaded with a hole.
Bytes OggWithHole() {
  Bytes ogg = EncodeOggSine(SineTone{44100, 2, 44100, 440.0, 0.5, 8});
  const std::vector<OggPageSpan> pages = FindOggPages(ogg);
  const OggPageSpan& middle = pages[pages.size() / 2];
  ogg[middle.offset + middle.headerBytes + middle.bodyBytes / 2] ^= 0x5a;  // the page fails its CRC and drops out
  return ogg;
}

// Only the first 200 bytes are kept, so the stream headers are incomplete and the reason names
// them.
Bytes OggHeadersCut() {
  const Bytes ogg = EncodeOggSine(SineTone{44100, 2, 44100, 440.0, 0.5, 9});
  return Bytes(ogg.begin(), ogg.begin() + 200);
}

// An Ogg capture pattern followed by 5000 filler bytes computed from their index.
Bytes OggGarbage() {
  Bytes bytes = {'O', 'g', 'g', 'S'};
  for (int i = 0; i < 5000; ++i) bytes.push_back(static_cast<uint8_t>((i * 7919) >> 3));
  return bytes;
}

// The data chunk claims 1000000 bytes while it holds 8.
Bytes WavLyingData() {
  return RiffWave({RiffChunk{"fmt ", WavFmtPayload(44100, 2, 16)},
                   RiffChunk{"data", LittleEndianSamples({1, 2, 3, 4}), 1000000}});
}

// The RIFF size claims 100000 bytes for a file far shorter.
Bytes WavLyingRiff() {
  return RiffWave({RiffChunk{"fmt ", WavFmtPayload(44100, 1, 16)}, RiffChunk{"data", LittleEndianSamples({1, 2})}},
                  100000);
}

Bytes WavNoFmt() { return RiffWave({RiffChunk{"data", LittleEndianSamples({1, 2})}}); }

Bytes WavNoData() { return RiffWave({RiffChunk{"fmt ", WavFmtPayload(44100, 1, 16)}}); }

Bytes WavZeroData() { return EncodeWav(44100, 2, 16, Bytes{}); }

// Six bytes of 16-bit stereo are one and a half 4-byte frames.
Bytes WavPartialFrame() { return EncodeWav(44100, 2, 16, Bytes{1, 2, 3, 4, 5, 6}); }

Bytes Wav20Bit() {
  Bytes fmt = WavFmtPayload(44100, 1, 16);
  // Offset 14 of a PCM fmt payload is the bits-per-sample field.
  fmt[14] = 20;  // bits per sample (refused before block align and byte rate are looked at)
  return RiffWave({RiffChunk{"fmt ", fmt}, RiffChunk{"data", Bytes{1, 2, 3, 4}}});
}

Bytes WavFloat() {
  Bytes fmt = WavFmtPayload(44100, 1, 32);
  // Offset 0 is the format tag; 3 is IEEE float.
  fmt[0] = 3;  // IEEE float
  return RiffWave({RiffChunk{"fmt ", fmt}, RiffChunk{"data", Bytes{0, 0, 0, 0}}});
}

Bytes WavExtensibleFloat() {
  // The extensible form of a float format, which the expected reason shows is refused the same way
  // as the plain one.
  return RiffWave({RiffChunk{"fmt ", WavFmtExtensible(44100, 2, 32, 3)}, RiffChunk{"data", Bytes(8, 0)}});
}

Bytes WavExtensibleShortFmt() {
  Bytes fmt = WavFmtExtensible(44100, 2, 16);
  // An extensible fmt payload is 40 bytes; 18 keeps only the common part and the extension size,
  // and the reason quotes that length.
  fmt.resize(18);
  return RiffWave({RiffChunk{"fmt ", fmt}, RiffChunk{"data", Bytes(4, 0)}});
}

// Data before fmt whose size is unknown: still named for its order.
Bytes WavStreamedDataFirst() {
  // Both size fields carry the unfilled marker, which elsewhere means reading to the end of the
  // file; the missing-fmt check still comes first.
  return RiffWave({RiffChunk{"data", Bytes(4, 0), 0xFFFFFFFF}, RiffChunk{"fmt ", WavFmtPayload(44100, 1, 16)}},
                  0xFFFFFFFF);
}

// An Ogg Vorbis file whose comment header is larger than any real one.
Bytes OggHugeComment() {
  SineTone tone{22050, 1, 2205, 440.0, 0.5, 19};
  // 17 MiB is larger than the 16777216-byte (16 MiB) header limit the reason quotes.
  tone.commentBytes = 17 * 1024 * 1024;
  return EncodeOggSine(tone);
}

// The same after a first link of honest size: every link's headers are checked.
Bytes OggHugeCommentInSecondLink() {
  Bytes chain = EncodeOggSine(SineTone{22050, 1, 2205, 440.0, 0.5, 20});
  const Bytes second = OggHugeComment();
  chain.insert(chain.end(), second.begin(), second.end());
  return chain;
}

Bytes WavFmtTooShort() {
  Bytes fmt = WavFmtPayload(44100, 1, 16);
  // 14 bytes stop just before the bits-per-sample field at offset 14.
  fmt.resize(14);
  return RiffWave({RiffChunk{"fmt ", fmt}, RiffChunk{"data", LittleEndianSamples({1, 2})}});
}

// "RIFF" and a size without the form type, shorter than the 12 bytes a RIFF header needs.
Bytes RiffHeaderOnly() { return Bytes{'R', 'I', 'F', 'F', 4, 0, 0, 0}; }

// Each reason is a fragment that must appear in the one line. The "\x7f" "FLAC" split keeps the
// hex escape from taking in the F that follows.
const BadCase kBadCases[] = {
    {"missing", nullptr, "cannot open"},
    {"empty", [] { return Bytes{}; }, "empty"},
    {"text", [] { return Bytes{'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '\n'}; }, "neither"},
    {"two_bytes", [] { return Bytes{'O', 'g'}; }, "too short"},
    {"ogg_headers_cut", OggHeadersCut, "Vorbis stream headers"},
    {"ogg_hole", OggWithHole, "damaged or missing data"},
    {"ogg_foreign_stream", [] { return EncodeOggForeignStream(77); }, "Vorbis stream headers"},
    {"ogg_garbage", OggGarbage, "Vorbis"},
    {"wav_lying_data_size", WavLyingData, "runs past the end"},
    {"wav_lying_riff_size", WavLyingRiff, "runs past the end"},
    {"wav_no_fmt", WavNoFmt, "before any fmt"},
    {"wav_no_data", WavNoData, "without a data chunk"},
    {"wav_zero_data", WavZeroData, "without samples"},
    {"wav_partial_frame", WavPartialFrame, "whole number"},
    {"wav_20_bit", Wav20Bit, "20 bits per sample is not supported"},
    {"wav_float", WavFloat, "floating-point WAV samples are not supported"},
    {"wav_extensible_float", WavExtensibleFloat, "floating-point WAV samples are not supported"},
    {"wav_extensible_fmt_too_short", WavExtensibleShortFmt, "extensible fmt chunk of 18 bytes"},
    {"wav_streamed_data_before_fmt", WavStreamedDataFirst, "before any fmt"},
    {"ogg_opus", [] { return EncodeOggForeignStream(78, "OpusHead"); }, "Opus in Ogg is not supported: Vorbis only"},
    {"ogg_flac", [] { return EncodeOggForeignStream(79, "\x7f" "FLAC"); }, "FLAC in Ogg is not supported: Vorbis only"},
    {"ogg_huge_comment_header", OggHugeComment, "Vorbis header packet of more than 16777216 bytes"},
    {"ogg_huge_comment_header_in_second_link", OggHugeCommentInSecondLink,
     "Vorbis header packet of more than 16777216 bytes"},
    {"wav_fmt_too_short", WavFmtTooShort, "fmt chunk of 14 bytes"},
    {"wav_riff_header_only", RiffHeaderOnly, "truncated RIFF header"},
};

void PrintTo(const BadCase& c, std::ostream* os) { *os << c.name; }

class SoundBadInput : public testing::TestWithParam<BadCase> {};

// Each bad file goes through both ways in: the loading wrapper, which prints, and DecodeSoundFile
// directly, which must hand back the identical line.
TEST_P(SoundBadInput, GivesNullAndOneLineNamingTheFile) {
  const BadCase& c = GetParam();
  const std::string path = TempPath(std::string("bad-") + c.name);
  if (c.make != nullptr) {
    ASSERT_TRUE(WriteFileBytes(path, c.make()));
  }
  std::string printed;
  TSound* sound = LoadCapturing(path, 0, &printed);
  EXPECT_EQ(sound, nullptr);
  EXPECT_EQ(CountLines(printed), 1) << printed;
  // rfind at position 0 is a starts-with test.
  EXPECT_EQ(printed.rfind("korvessa: " + path + ": ", 0), 0u) << "line starts with the path: " << printed;
  EXPECT_NE(printed.find(c.reason), std::string::npos) << "expected \"" << c.reason << "\" in: " << printed;
  // The decode without the module hands the same line back instead of printing it.
  TSound decoded;
  std::string messages;
  // Captured to show the direct decode writes nothing to stderr, even when it fails.
  testing::internal::CaptureStderr();
  EXPECT_FALSE(DecodeSoundFile(path.c_str(), kMaxSoundBytes, &decoded, &messages));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "DecodeSoundFile prints nothing";
  EXPECT_EQ(messages, printed);
}

INSTANTIATE_TEST_SUITE_P(Files, SoundBadInput, testing::ValuesIn(kBadCases),
                         [](const testing::TestParamInfo<BadCase>& info) { return std::string(info.param.name); });

// A null path and an empty path both fail with exactly one line.
TEST(SoundBadInput, NoFileNameGivesOneLine) {
  for (const char* path : {static_cast<const char*>(nullptr), ""}) {
    TSound decoded;
    std::string messages;
    EXPECT_FALSE(DecodeSoundFile(path, kMaxSoundBytes, &decoded, &messages));
    EXPECT_EQ(CountLines(messages), 1) << messages;
  }
}

// Bytes in memory go through the same decoder as a file (the fuzz target's
// way in): same sound, same line (with the name it is given).
TEST(SoundMemory, DecodesAsTheFileDoes) {
  // A good Ogg, a good WAV, a damaged Ogg, a lying WAV and empty input, so both successes and
  // failures are compared.
  const Bytes inputs[] = {
      EncodeOggSine(SineTone{22050, 2, 5000, 440.0, 0.5, 21}),
      EncodeWav(8000, 1, 8, Bytes{0, 128, 255}),
      OggWithHole(),
      WavLyingData(),
      Bytes{},
  };
  for (size_t i = 0; i < std::size(inputs); ++i) {
    SCOPED_TRACE(i);
    const std::string path = WriteTemp("memory-" + std::to_string(i), inputs[i]);
    TSound fromFile;
    std::string fileLines;
    const bool fileOk = DecodeSoundFile(path.c_str(), kMaxSoundBytes, &fromFile, &fileLines);
    FILE* stream = OpenMemoryStream(inputs[i].data(), inputs[i].size());
    ASSERT_NE(stream, nullptr);
    TSound fromMemory;
    std::string memoryLines;
    // The same path is passed as the name, so both decodes must produce identical lines.
    const bool memoryOk = DecodeSoundStream(path.c_str(), stream, kMaxSoundBytes, &fromMemory, &memoryLines);
    EXPECT_EQ(memoryLines, fileLines);
    ASSERT_EQ(memoryOk, fileOk);
    if (!fileOk) continue;
    EXPECT_EQ(fromMemory.rate, fromFile.rate);
    EXPECT_EQ(fromMemory.channels, fromFile.channels);
    EXPECT_EQ(fromMemory.frames, fromFile.frames);
    EXPECT_EQ(fromMemory.samples, fromFile.samples);
  }
}

// The decode a loading thread runs prints nothing: the lines (a warning comes
// with success) are handed back, and the sound is left alone on failure;
// KeepSound then gives it a lasting place with the flags.
TEST(SoundFileDecode, HandsBackItsLinesAndKeepSoundKeepsTheSound) {
  // Two seconds of stereo; the cut case keeps two thirds of the bytes and still loads, with one
  // warning line.
  const Bytes ogg = EncodeOggSine(SineTone{44100, 2, 2 * 44100, 330.0, 0.5, 31});
  const struct {
    const char* name;
    Bytes bytes;
    bool ok;
    int32_t lines;
  } cases[] = {
      {"whole", ogg, true, 0},
      {"cut", Bytes(ogg.begin(), ogg.begin() + ogg.size() * 2 / 3), true, 1},
      {"wav", EncodeWav(8000, 1, 8, Bytes{0, 128, 255}), true, 0},
      {"lying", WavLyingData(), false, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = WriteTemp(std::string("thread-") + c.name, c.bytes);
    TSound decoded;
    decoded.rate = -1;  // shows whether a failed decode touched it
    std::string messages;
    testing::internal::CaptureStderr();
    const bool ok = DecodeSoundFile(path.c_str(), kMaxSoundBytes, &decoded, &messages);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(CountLines(messages), c.lines) << messages;
    if (c.lines > 0) {
      EXPECT_EQ(messages.rfind("korvessa: " + path + ": ", 0), 0u) << messages;
    }
    ASSERT_EQ(ok, c.ok) << messages;
    if (!ok) {
      EXPECT_EQ(decoded.rate, -1) << "left alone on failure";
      continue;
    }
    // Copied before KeepSound, so the comparison does not depend on what KeepSound leaves in
    // decoded.
    const TSound copy = decoded;
    TSound* kept = KeepSound(&decoded, kSoundLoop);
    ASSERT_NE(kept, nullptr);
    EXPECT_NE(kept, &decoded) << "a place of its own";
    EXPECT_TRUE(kept->loop);
    EXPECT_EQ(kept->rate, copy.rate);
    EXPECT_EQ(kept->channels, copy.channels);
    EXPECT_EQ(kept->frames, copy.frames);
    EXPECT_EQ(kept->samples, copy.samples);
  }
  // Nothing is kept when there is nothing to keep.
  EXPECT_EQ(KeepSound(nullptr, 0), nullptr);
}

// Inputs the sound fuzzer once found faults with, kept as files: each must load
// or be refused with one line, never crash or leak (the sanitizer build runs this).
TEST(SoundBadInput, KeptFuzzFindsLoadOrGiveOneLine) {
  // Kept inputs sit in tests/data/fuzz/sound next to a README, which is skipped.
  const std::filesystem::path folder = std::filesystem::path(KORVESSA_SOURCE_DIR) / "tests/data/fuzz/sound";
  int32_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (!entry.is_regular_file() || entry.path().filename() == "README") continue;
    ++files;
    const std::string path = entry.path().string();
    SCOPED_TRACE(path);
    std::string printed;
    const TSound* sound = LoadCapturing(path, 0, &printed);
    if (sound == nullptr) {
      EXPECT_EQ(CountLines(printed), 1) << printed;
      EXPECT_EQ(printed.rfind("korvessa: " + path + ": ", 0), 0u) << printed;
    } else {
      // A sound that loads must keep the frames × channels rule.
      EXPECT_EQ(sound->samples.size(), static_cast<size_t>(sound->frames) * sound->channels);
    }
  }
  // An empty or misplaced folder would otherwise let this test pass without checking anything.
  EXPECT_GT(files, 0) << "no kept inputs in " << folder;
}

// ---- manual output ----

// A 16-bit stereo WAV of `frames` frames: left 15 * i + 1, right -13 * i - 5
// (no zero sample, so where it starts in a recording shows).
TSound* LoadRamp(const std::string& name, int32_t frames, int32_t flags) {
  std::vector<int16_t> samples;
  for (int32_t i = 0; i < frames; ++i) {
    // For the longest ramp used, 2000 frames, the last values are 15 × 1999 + 1 = 29986 and -13 ×
    // 1999 - 5 = -25992, both inside int16; neither formula gives 0 for any integer.
    samples.push_back(static_cast<int16_t>(15 * i + 1));
    samples.push_back(static_cast<int16_t>(-13 * i - 5));
  }
  const std::string path = WriteTemp(name, EncodeWav(44100, 2, 16, LittleEndianSamples(samples)));
  return LoadSound(path.c_str(), flags);
}

// Each test mixes by hand through MixChannel and AdvanceChannel; TearDown shuts the module down
// and selects device output again, so the next test finds that output chosen.
class SoundManual : public testing::Test {
 protected:
  void SetUp() override { SelectSoundOutput(SoundOutput::Manual); }
  void TearDown() override {
    ShutdownSound();
    SelectSoundOutput(SoundOutput::Device);
  }
};

TEST_F(SoundManual, PlayStartsAtTheFirstFrameAtFullLevel) {
  TSound* sound = LoadRamp("ramp-full.wav", 100, 0);
  ASSERT_NE(sound, nullptr);
  TChannel* channel = Play(sound);
  ASSERT_NE(channel, nullptr);
  EXPECT_EQ(CurrentSoundOutput(), SoundOutput::Manual);
  EXPECT_EQ(SoundOutputLatencyFrames(), 0) << "no device in manual mode";
  EXPECT_EQ(channel->sound, sound);
  EXPECT_EQ(channel->position, 0);
  EXPECT_TRUE(channel->playing);
  EXPECT_EQ(channel->attenuation, 0);
  std::vector<int16_t> out(2 * 100);
  MixChannel(channel, out.data(), 100);
  EXPECT_EQ(out, sound->samples) << "full level copies the samples";
  // Playing the same sound again makes a second channel rather than returning the first.
  EXPECT_NE(Play(sound), channel) << "every Play makes a new channel";
}

TEST_F(SoundManual, HalfLevelScalesBySixHundredSixtyNineHundredthsOfADecibel) {
  TSound* sound = LoadRamp("ramp-half.wav", 100, 0);
  ASSERT_NE(sound, nullptr);
  TChannel* channel = Play(sound);
  ASSERT_NE(channel, nullptr);
  SetVolume(channel, 0.5f);
  ASSERT_EQ(channel->attenuation, -669);
  // An attenuation of -669 gives the factor 10^(-669 / 2000) ≈ 0.4629.
  const double factor = std::pow(10.0, -669.0 / 2000.0);
  // Filled with 12345 first, so the check shows MixChannel writes every value rather than adding
  // to what is there.
  std::vector<int16_t> out(2 * 60, 12345);
  MixChannel(channel, out.data(), 60);
  for (size_t i = 0; i < out.size(); ++i) {
    // Each value is the source sample times the factor, rounded to nearest.
    ASSERT_EQ(out[i], std::lround(sound->samples[i] * factor)) << "sample " << i;
  }
  EXPECT_EQ(channel->position, 60);
  // 40 frames remain: then silence, and the channel stops at the end.
  std::fill(out.begin(), out.end(), 12345);
  MixChannel(channel, out.data(), 60);
  // 60 frames are used, so the remaining 40 are source values 120 to 199, filling the first 80
  // output values; the other 20 frames, values 80 to 119, must be zero.
  for (size_t i = 0; i < 80; ++i) ASSERT_EQ(out[i], std::lround(sound->samples[120 + i] * factor)) << i;
  for (size_t i = 80; i < out.size(); ++i) ASSERT_EQ(out[i], 0) << "silence past the end, sample " << i;
  EXPECT_EQ(channel->position, 100);
  EXPECT_FALSE(channel->playing);
}

TEST_F(SoundManual, ZeroLevelIsSilentAndTimeStillPasses) {
  TSound* sound = LoadRamp("ramp-zero.wav", 100, 0);
  ASSERT_NE(sound, nullptr);
  TChannel* channel = Play(sound);
  SetVolume(channel, 0.0f);
  std::vector<int16_t> out(2 * 30, 99);
  // Filled with 99 first, so the zeros show the channel wrote silence while its position still
  // advances by 30.
  MixChannel(channel, out.data(), 30);
  EXPECT_EQ(out, std::vector<int16_t>(2 * 30, 0));
  EXPECT_EQ(channel->position, 30);
}

TEST_F(SoundManual, LoopingSoundWrapsAndAdvanceSkipsFrames) {
  TSound* sound = LoadRamp("ramp-loop.wav", 50, kSoundLoop);
  ASSERT_NE(sound, nullptr);
  TChannel* channel = Play(sound);
  // On a 50-frame loop, skipping 45 and mixing 10 reads frames 45 to 49, then wraps to 0 to 4,
  // ending at position 5.
  AdvanceChannel(channel, 45);
  EXPECT_EQ(channel->position, 45);
  std::vector<int16_t> out(2 * 10);
  MixChannel(channel, out.data(), 10);
  for (int32_t f = 0; f < 10; ++f) {
    const int32_t source = (45 + f) % 50;
    ASSERT_EQ(out[2 * f], sound->samples[2 * source]) << "frame " << f;
    ASSERT_EQ(out[2 * f + 1], sound->samples[2 * source + 1]) << "frame " << f;
  }
  EXPECT_EQ(channel->position, 5);
  EXPECT_TRUE(channel->playing);
  // INT64_MAX mod 50 is 7, so the expected position is (5 + 7) % 50 = 12; adding the skip to the
  // position first would overflow.
  AdvanceChannel(channel, std::numeric_limits<int64_t>::max());  // wraps without overflow
  EXPECT_EQ(channel->position, (5 + std::numeric_limits<int64_t>::max() % 50) % 50);
}

TEST_F(SoundManual, NullArgumentsDoNothing) {
  EXPECT_EQ(Play(nullptr), nullptr);
  int16_t out[4] = {1, 2, 3, 4};
  MixChannel(nullptr, out, 2);
  AdvanceChannel(nullptr, 2);
  EXPECT_EQ(out[0], 1);
  // samples stays empty while frames claims 1000, so Play must refuse the sound with one line.
  TSound inconsistent;  // claims frames it does not hold
  inconsistent.rate = 44100;
  inconsistent.channels = 2;
  inconsistent.frames = 1000;
  testing::internal::CaptureStderr();
  EXPECT_EQ(Play(&inconsistent), nullptr);
  EXPECT_EQ(CountLines(testing::internal::GetCapturedStderr()), 1);
}

// ---- device output ----

// Sets SDL's audio driver for the next device open and puts back what was there.
class SoundDevice : public testing::Test {
 protected:
  // Notes whether SDL_AUDIODRIVER was set, and to what, so TearDown can restore the environment
  // exactly.
  void SetUp() override {
    const char* driver = std::getenv("SDL_AUDIODRIVER");
    hadDriver_ = driver != nullptr;
    if (hadDriver_) oldDriver_ = driver;
    SelectSoundOutput(SoundOutput::Device);
  }
  void TearDown() override {
    // The device is closed before the variables change, so the next test's open sees the restored
    // environment.
    ShutdownSound();
    if (hadDriver_) setenv("SDL_AUDIODRIVER", oldDriver_.c_str(), 1);
    else unsetenv("SDL_AUDIODRIVER");
    // Only RecordDisk sets the disk file variable, so it is cleared every time.
    unsetenv("SDL_DISKAUDIOFILE");
  }
  // Plays through SDL's disk driver until the file holds `wantValues` samples
  // from the first one that is not zero (SDL writes silence while the device
  // is paused, between opening it and the start of playback), shuts down and
  // returns the file's samples from there.
  std::vector<int16_t> RecordDisk(const std::string& name, const std::vector<TSound*>& sounds, size_t wantValues) {
    const std::string path = TempPath(name);
    // Set before Play, because Play opens the device with whatever driver the environment names.
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", path.c_str(), 1);
    for (TSound* sound : sounds) {
      TChannel* channel = Play(sound);
      EXPECT_NE(channel, nullptr);
    }
    EXPECT_EQ(CurrentSoundOutput(), SoundOutput::Device) << "the disk driver opens";
    EXPECT_EQ(SoundOutputLatencyFrames(), 512);
    const auto soundStart = [](const std::vector<int16_t>& samples) {
      return static_cast<size_t>(std::find_if(samples.begin(), samples.end(), [](int16_t s) { return s != 0; }) -
                                 samples.begin());
    };
    constexpr auto kBound = std::chrono::seconds(20);  // the device plays in real time: far more than needed
    const auto deadline = std::chrono::steady_clock::now() + kBound;
    for (;;) {
      const std::vector<int16_t> samples = ReadRecordedSamples(path);
      const size_t lead = soundStart(samples);
      // Done once the recording holds wantValues values counted from its first non-zero value.
      if (lead < samples.size() && samples.size() - lead >= wantValues) break;
      if (std::chrono::steady_clock::now() > deadline) {
        ADD_FAILURE() << "the disk driver wrote " << samples.size() << " values, " << wantValues
                      << " wanted from the sound's start";
        break;
      }
      SDL_Delay(kPollMillis);
    }
    // Shut down before the final read, so the file holds everything the driver wrote.
    ShutdownSound();
    const std::vector<int16_t> samples = ReadRecordedSamples(path);
    const size_t lead = soundStart(samples);
    EXPECT_EQ(lead % 2, 0u) << "the silence before the start is whole stereo frames";
    // lead & ~1 rounds an odd lead down to its frame's start, e.g. 7 becomes 6, so a frame whose
    // left value is 0 but right value is not keeps both.
    return std::vector<int16_t>(samples.begin() + static_cast<std::ptrdiff_t>(lead & ~size_t{1}), samples.end());
  }

  bool hadDriver_ = false;
  std::string oldDriver_;
};

TEST_F(SoundDevice, DiskDriverReceivesTheSoundFromItsFirstSample) {
  TSound* sound = LoadRamp("ramp-disk.wav", 2000, 0);
  ASSERT_NE(sound, nullptr);
  // 2000 frames are 4000 values; one device buffer of 1024 more makes 5024, enough to see the
  // silence after the end.
  const std::vector<int16_t> written = RecordDisk("disk-ramp.raw", {sound}, sound->samples.size() + kDeviceBufferValues);
  ASSERT_GE(written.size(), sound->samples.size() + kDeviceBufferValues) << "the sound and a buffer after it";
  EXPECT_TRUE(std::equal(sound->samples.begin(), sound->samples.end(), written.begin()))
      << "the output starts with the sound's first frame, unchanged at full level";
  EXPECT_TRUE(std::all_of(written.begin() + static_cast<std::ptrdiff_t>(sound->samples.size()), written.end(),
                          [](int16_t s) { return s == 0; }))
      << "silence after the end";
}

TEST_F(SoundDevice, ChannelsAreSummedWithSaturation) {
  const std::vector<int16_t> loud(2 * 1000, 30000);
  const std::string path = WriteTemp("loud.wav", EncodeWav(44100, 2, 16, LittleEndianSamples(loud)));
  TSound* sound = LoadSound(path.c_str(), 0);
  ASSERT_NE(sound, nullptr);
  // The same sound plays on two channels: each sum is 30000 + 30000 = 60000, clamped to 32767.
  const std::vector<int16_t> written = RecordDisk("disk-sum.raw", {sound, sound}, loud.size());
  ASSERT_GE(written.size(), loud.size());
  for (size_t i = 0; i < loud.size(); ++i) ASSERT_EQ(written[i], 32767) << "30000 + 30000 saturates, sample " << i;
}

TEST_F(SoundDevice, LaterSoundOfAnotherLayoutIsConverted) {
  // The device opens for the first sound (44100 Hz stereo, all zero); a mono
  // 22050 Hz sound played next is heard on both channels at twice the frames.
  const std::string quietPath = WriteTemp("quiet.wav", EncodeWav(44100, 2, 16, Bytes(4 * 100, 0)));
  const std::string monoPath =
      WriteTemp("mono22050.wav", EncodeWav(22050, 1, 16, LittleEndianSamples(std::vector<int16_t>(2205, 1000))));
  TSound* quiet = LoadSound(quietPath.c_str(), 0);
  TSound* mono = LoadSound(monoPath.c_str(), 0);
  ASSERT_NE(quiet, nullptr);
  ASSERT_NE(mono, nullptr);
  // 2205 mono frames at 22050 Hz become 4410 frames at 44100 Hz, two values each: 2 × 2 × 2205 =
  // 8820, plus a buffer. RecordDisk skips the all-zero first sound as leading silence.
  const std::vector<int16_t> written = RecordDisk("disk-convert.raw", {quiet, mono}, 2 * 2 * 2205 + kDeviceBufferValues);
  EXPECT_EQ(SoundOutputRate(), 0) << "closed after shutdown";
  int64_t loudFrames = 0;
  // The input is a constant 1000, so every non-silent converted frame must be exactly 1000 on both
  // sides.
  for (size_t f = 0; f + 1 < written.size(); f += 2) {
    if (written[f] != 0 || written[f + 1] != 0) {
      ASSERT_EQ(written[f], 1000) << "frame " << f / 2;
      ASSERT_EQ(written[f + 1], 1000) << "frame " << f / 2;
      ++loudFrames;
    }
  }
  EXPECT_EQ(loudFrames, 2 * 2205);
}

TEST_F(SoundDevice, MissingDriverFallsBackToSilenceAndPlayStillWorks) {
  // An unknown driver name makes the open fail; the module then falls back to silent output, but
  // channels are still made and take a volume.
  setenv("SDL_AUDIODRIVER", "nonexistent", 1);
  TSound* sound = LoadRamp("ramp-silent.wav", 100, 0);
  ASSERT_NE(sound, nullptr);
  testing::internal::CaptureStderr();
  TChannel* channel = Play(sound);
  const std::string printed = testing::internal::GetCapturedStderr();
  ASSERT_NE(channel, nullptr);
  EXPECT_TRUE(channel->playing);
  EXPECT_EQ(CurrentSoundOutput(), SoundOutput::Silent);
  EXPECT_EQ(SoundOutputLatencyFrames(), 0);
  EXPECT_EQ(CountLines(printed), 1) << printed;
  EXPECT_EQ(printed.rfind("korvessa: no audio device (", 0), 0u) << printed;
  SetVolume(channel, 0.5f);  // accepted
  EXPECT_EQ(channel->attenuation, -669);
  testing::internal::CaptureStderr();
  // A second Play in silent mode must not repeat the line.
  EXPECT_NE(Play(sound), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "the fallback is reported once";
}

// Where ALSA finds no device it prints lines of its own to stderr before SDL
// returns; only the one line of ours is shown. An empty ALSA configuration
// stands for a machine without a sound card.
TEST_F(SoundDevice, NoAlsaDeviceGivesOurOneLineOnly) {
  const std::string config = TempPath("empty-alsa.conf");
  // An empty configuration file gives ALSA no device to find.
  ASSERT_TRUE(WriteFileBytes(config, Bytes{}));
  setenv("SDL_AUDIODRIVER", "alsa", 1);
  setenv("ALSA_CONFIG_PATH", config.c_str(), 1);
  TSound* sound = LoadRamp("ramp-alsa.wav", 100, 0);
  ASSERT_NE(sound, nullptr);
  testing::internal::CaptureStderr();
  TChannel* channel = Play(sound);
  const std::string printed = testing::internal::GetCapturedStderr();
  // Unset here, right after the open, because TearDown does not restore this variable.
  unsetenv("ALSA_CONFIG_PATH");
  EXPECT_NE(channel, nullptr);
  EXPECT_EQ(CurrentSoundOutput(), SoundOutput::Silent);
  EXPECT_EQ(CountLines(printed), 1) << printed;
  EXPECT_EQ(printed.rfind("korvessa: no audio device (", 0), 0u) << printed;
}

TEST_F(SoundDevice, DummyDriverOpensTheDevice) {
  // SDL's dummy driver opens like a real device: the module reports 44100 Hz and 512 frames of
  // latency.
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  TSound* sound = LoadRamp("ramp-dummy.wav", 100, 0);
  ASSERT_NE(sound, nullptr);
  ASSERT_NE(Play(sound), nullptr);
  EXPECT_EQ(CurrentSoundOutput(), SoundOutput::Device);
  EXPECT_EQ(SoundOutputRate(), 44100);
  EXPECT_EQ(SoundOutputLatencyFrames(), 512);
}

}  // namespace

// music: the demo's soundtrack, synthesized and encoded as Ogg Vorbis.
//
// Stereo, 44.1 kHz, 131 seconds, A minor at 120 beats a minute. Its sections
// change exactly at the scenes' end marks (17.2, 34.7, 58.8, 61.2, 79.2, 95.2
// and 114.2 s); the bar grid starts at 1.2 s so that 17.2, 61.2, 79.2 and 95.2
// fall on bar lines. Everything is computed from fixed seeds, and the Ogg
// stream has a fixed serial number, so the file is the same on every run.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

constexpr int32_t kMusicRate = 44100;     // frames per second
constexpr int32_t kMusicChannels = 2;
constexpr double kMusicSeconds = 131.0;
// Peaks: the render is scaled to kMusicPeakTarget (-1.9 dBFS) because Vorbis
// overshoots a little; the written file is decoded again and must stay at or
// below kMusicPeakLimit (-1.1 dBFS, under the -1 dBFS ceiling), else it is
// scaled down and encoded again.
constexpr double kMusicPeakTarget = 0.80;
constexpr double kMusicPeakLimit = 0.88;

// Renders the whole piece: interleaved stereo floats, peak at kMusicPeakTarget.
std::vector<float> RenderMusic();

// Encodes interleaved stereo at quality 0.4 into an Ogg Vorbis file.
// On failure returns false with a one-line reason in error.
bool WriteOggVorbis(const std::string& path, const std::vector<float>& interleaved, std::string* error);

// Largest absolute decoded sample of an Ogg Vorbis file (0..1), or -1 if it cannot be read.
double DecodedPeak(const std::string& path);

// Renders, encodes and checks the decoded peak (see above).
bool MakeMusic(const std::string& path, std::string* error);

// music: the demo's soundtrack (see music.h).
//
// Notes are rendered one by one into a stereo bus with two mono sends (a
// reverb and a ping-pong delay); kicks duck the pad and the bass. The master
// is driven gently into tanh, then scaled to the peak target.
#include "tools/make_assets/music.h"

#include <vorbis/vorbisenc.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 2.0 * kPi;
// Every sample count, envelope rate and filter tuning below divides or multiplies by this; the
// reverb's lines and diffusers are sized in samples instead.
constexpr double kRate = kMusicRate;

// Tempo and grid.
constexpr double kBeat = 0.5;              // seconds: 120 beats a minute
constexpr double kStep = kBeat / 4.0;      // a sixteenth note
constexpr double kBar = 4.0 * kBeat;       // seconds
constexpr double kGridStart = 1.2;         // the first downbeat, seconds
constexpr int32_t kStepsPerBar = 16;
// BarStart(64) is 129.2 s; PlaceSteps stops at kMusicSeconds, while PlaceKicks runs every bar and
// relies on SectionAt answering kOutro, where kicks are off, for times past the last mark.
constexpr int32_t kBars = 65;              // bars 0..64 reach past the end

// Sections, each running until its end mark (seconds).
enum Section { kBuildUp, kGroove, kLift, kBreak, kDrop, kFan, kClimax, kOutro };
// Must stay ascending and in enum order: SectionAt returns the first section whose end lies after
// t, so t = 17.2 already belongs to kGroove.
constexpr double kSectionEnds[] = {17.2, 34.7, 58.8, 61.2, 79.2, 95.2, 114.2, kMusicSeconds};
// Each start repeats the previous entry of kSectionEnds and has to be kept equal to it by hand.
constexpr double kBreakStart = 58.8, kDropStart = 61.2, kFanStart = 79.2, kClimaxStart = 95.2, kOutroStart = 114.2;
constexpr double kClapsJoin = 25.2;        // bar 12: the second card arrives
constexpr double kPadOutroEnd = 123.0;     // the last chord is let go here
constexpr double kEndFade = 1.5;           // seconds of fade before the end

// Times at or past the last mark also count as kOutro.
Section SectionAt(double t) {
  for (int32_t s = 0; s < 8; ++s) {
    if (t < kSectionEnds[s]) return static_cast<Section>(s);
  }
  return kOutro;
}

// Bar 17 starts at 1.2 + 2 * 17 = 35.2 s; negative bars lie before the grid.
double BarStart(int32_t bar) { return kGridStart + kBar * bar; }

// ---- harmony ----------------------------------------------------------------

enum Chord { kAm, kF, kC, kG, kEm };
constexpr Chord kMainLoop[4] = {kAm, kF, kC, kG};
constexpr Chord kDropLoop[4] = {kF, kG, kEm, kAm};
constexpr Chord kFanLoop[4] = {kAm, kG, kF, kG};

// Pad voicings (MIDI notes), the arpeggio's root and the bass root per chord.
constexpr int32_t kPadVoicing[5][3] = {{57, 60, 64}, {57, 60, 65}, {55, 60, 64}, {55, 59, 62}, {55, 59, 64}};
constexpr int32_t kArpRoot[5] = {69, 65, 72, 67, 64};
constexpr int32_t kBassRoot[5] = {45, 41, 48, 43, 40};
constexpr bool kMinor[5] = {true, false, false, false, true};

// The bar bounds sit on section marks: bar 30 starts at 61.2 (the drop), bar 39 at 79.2 (the fan)
// and bar 47 at 95.2 (the climax). Bar 17 restarts the main loop on Am, so bar 20 gives
// kMainLoop[3], G.
Chord ChordOfBar(int32_t bar) {
  if (bar < 0) return kAm;
  if (bar < 16) return kMainLoop[bar % 4];
  if (bar == 16) return kG; // turnaround into the lift
  if (bar < 30) return kMainLoop[(bar - 17) % 4];
  if (bar < 39) return kDropLoop[(bar - 30) % 4];
  if (bar < 47) return kFanLoop[(bar - 39) % 4];
  return kMainLoop[(bar - 47) % 4];
}

// floor, not truncation, so any time before 1.2 s gives bar -1, which ChordOfBar answers with Am.
int32_t BarAt(double t) { return static_cast<int32_t>(std::floor((t - kGridStart) / kBar)); }

Chord ChordAt(double t) {
  const Section s = SectionAt(t);
  if (s == kBreak) return kEm;
  if (s == kOutro) return kAm;
  // The tiny nudge keeps a time equal to BarStart(bar), computed in floating point, from flooring
  // into the bar before it.
  return ChordOfBar(BarAt(t + 1.0e-9));
}

// MIDI 69 is 440 Hz and each semitone is a factor of 2^(1/12): note 57 gives 220 Hz.
double MidiHz(double note) { return 440.0 * std::pow(2.0, (note - 69.0) / 12.0); }

// Moves a note of A natural minor by whole scale steps (the climax's harmony line).
int32_t ShiftInScale(int32_t note, int32_t steps) {
  constexpr int32_t kDegrees[7] = {0, 2, 3, 5, 7, 8, 10}; // semitones above A: A B C D E F G
  constexpr int32_t kA = 9;                              // MIDI 9 is an A
  const int32_t fromA = note - kA;
  const int32_t octave = fromA / 12, within = fromA % 12;
  int32_t degree = 0;
  for (int32_t i = 0; i < 7; ++i) {
    if (kDegrees[i] == within) degree = i;
  }
  const int32_t pos = octave * 7 + degree + steps;
  const int32_t newDegree = ((pos % 7) + 7) % 7;
  return kA + (pos - newDegree) / 7 * 12 + kDegrees[newDegree];
}

// ---- signal building blocks ---------------------------------------------------

struct Noise {
  // Fixed seed: every drum, pad phase and riser draws from the one generator kept in the Bus, in
  // call order, so the output is the same on every run but moving or adding a call changes the
  // noise every later voice receives.
  uint32_t state = 0x6d2b79f5u;
};

// A 13, 17, 5 xorshift; a nonzero state never reaches zero. The 32-bit value maps to -1 up to just
// under 1.
float NextNoise(Noise* n) { // -1 .. 1
  uint32_t x = n->state;
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  n->state = x;
  return static_cast<float>(static_cast<double>(x) / 2147483648.0 - 1.0);
}

// Band-limited step correction of a saw at phase p with increment dt.
double PolyBlep(double p, double dt) {
  if (p < dt) {
    p /= dt;
    return p + p - p * p - 1.0;
  }
  if (p > 1.0 - dt) {
    p = (p - 1.0) / dt;
    return p * p + p + p + 1.0;
  }
  return 0.0;
}

struct Saw {
  double phase = 0.0;
};

// Returns the value for the phase before advancing; the single subtraction at the wrap assumes
// increments below 1, that is frequencies below the rate.
float SawStep(Saw* s, double increment) {
  const double p = s->phase;
  const double v = 2.0 * p - 1.0 - PolyBlep(p, increment);
  s->phase = p + increment;
  if (s->phase >= 1.0) s->phase -= 1.0;
  return static_cast<float>(v);
}

// Trapezoidal state-variable filter: stable under fast cutoff changes.
struct Svf {
  // ic1 and ic2 carry the integrators between samples; a1, a2, a3 and k come from SvfTune, so a
  // filter must be tuned before its first step.
  float ic1 = 0.0f, ic2 = 0.0f;
  float a1 = 0.0f, a2 = 0.0f, a3 = 0.0f, k = 1.0f;
};

struct SvfOut {
  float low, band, high;
};

// Clamps the cutoff to 20 Hz .. 0.45 of the rate so tan stays finite; k = 1 / q is the damping.
// Only the coefficients change, so retuning in mid-note leaves the integrator state as it is.
void SvfTune(Svf* f, double cutoffHz, double q) {
  const double fc = std::min(std::max(cutoffHz, 20.0), 0.45 * kRate);
  const double g = std::tan(kPi * fc / kRate);
  const double k = 1.0 / q;
  const double a1 = 1.0 / (1.0 + g * (g + k));
  f->k = static_cast<float>(k);
  f->a1 = static_cast<float>(a1);
  f->a2 = static_cast<float>(g * a1);
  f->a3 = static_cast<float>(g * g * a1);
}

// One trapezoidal step: low is v2, band is v1, and high is what remains of the input once the low
// and the damped band are taken off.
SvfOut SvfStep(Svf* f, float x) {
  const float v3 = x - f->ic2;
  const float v1 = f->a1 * f->ic1 + f->a2 * v3;
  const float v2 = f->ic2 + f->a2 * f->ic1 + f->a3 * v3;
  f->ic1 = 2.0f * v1 - f->ic1;
  f->ic2 = 2.0f * v2 - f->ic2;
  return SvfOut{v2, v1, x - f->k * v1 - v2};
}

// Sweeping voices retune when i % 16 == 0, which includes i = 0, so their filters are tuned before
// the first sample.
constexpr int32_t kRetuneEvery = 16; // samples between cutoff updates of sweeping filters

// ---- the bus ---------------------------------------------------------------------

struct Bus {
  int64_t frames = 0;
  std::vector<float> left, right;
  std::vector<float> reverb, delay; // mono sends
  std::vector<float> duck;          // gain from the kicks' sidechain, 1 = none
  Noise noise;
};

// Rounds to the nearest frame; also used for durations.
int64_t FrameAt(double t) { return static_cast<int64_t>(std::llround(t * kRate)); }

// Constant-power pan, -1 left .. 1 right.
void PanGains(float pan, float* l, float* r) {
  const double a = (static_cast<double>(pan) + 1.0) * 0.25 * kPi;
  *l = static_cast<float>(std::cos(a));
  *r = static_cast<float>(std::sin(a));
}

// Frames outside the bus are dropped, so a voice may start before 0 or run past the end without
// bounds checks of its own.
void Put(Bus* b, int64_t i, float l, float r, float reverbSend, float delaySend) {
  if (i < 0 || i >= b->frames) return;
  b->left[i] += l;
  b->right[i] += r;
  b->reverb[i] += reverbSend;
  b->delay[i] += delaySend;
}

// ---- drums -------------------------------------------------------------------------

void Kick(Bus* b, double t0, float gain) {
  constexpr double kLength = 0.45, kBody = 0.17, kDrop = 0.032; // seconds
  constexpr double kLowHz = 47.0, kSweepHz = 125.0;
  const int64_t start = FrameAt(t0), n = FrameAt(kLength);
  double phase = 0.0;
  for (int64_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / kRate;
    phase += (kLowHz + kSweepHz * std::exp(-t / kDrop)) / kRate;
    const double attack = std::min(1.0, t / 0.0015);
    const double body = std::sin(kTwoPi * phase) * std::exp(-t / kBody) * attack;
    const double click = NextNoise(&b->noise) * std::exp(-t / 0.004) * 0.25;
    const float s = static_cast<float>(std::tanh(1.6 * (body + click)) * gain);
    Put(b, start + i, s, s, 0.0f, 0.0f);
  }
}

// Pad and bass dip under every kick, then recover.
void DuckUnderKick(Bus* b, double t0, float depth) {
  constexpr double kLength = 0.4, kRecover = 0.11, kDip = 0.006;
  const int64_t start = FrameAt(t0), n = FrameAt(kLength);
  for (int64_t i = 0; i < n && start + i < b->frames; ++i) {
    const double t = static_cast<double>(i) / kRate;
    const double shape = t < kDip ? t / kDip : std::exp(-(t - kDip) / kRecover);
    const float g = static_cast<float>(1.0 - depth * shape);
    if (start + i >= 0) b->duck[start + i] = std::min(b->duck[start + i], g);
  }
}

// Three noise bursts at 0, 11 and 23 ms, each decaying over 4.5 ms, and a tail from the third at
// 0.7; the envelope takes the largest, not the sum, so overlapping bursts do not stack.
void Clap(Bus* b, double t0, float gain) {
  constexpr double kLength = 0.5, kBurst = 0.0045, kTail = 0.13;
  constexpr double kBursts[3] = {0.0, 0.011, 0.023};
  const int64_t start = FrameAt(t0), n = FrameAt(kLength);
  Svf f;
  SvfTune(&f, 1150.0, 1.4);
  for (int64_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / kRate;
    double env = 0.0;
    for (double at : kBursts) {
      if (t >= at) env = std::max(env, std::exp(-(t - at) / kBurst));
    }
    if (t >= kBursts[2]) env = std::max(env, 0.7 * std::exp(-(t - kBursts[2]) / kTail));
    const float s = SvfStep(&f, NextNoise(&b->noise)).band * static_cast<float>(env) * gain * 2.2f;
    Put(b, start + i, s, s, 0.45f * s, 0.0f);
  }
}

// A 190 Hz tone with a 50 ms decay under band-passed noise with a 0.11 s decay.
void Snare(Bus* b, double t0, float gain) {
  constexpr double kLength = 0.3, kToneHz = 190.0;
  const int64_t start = FrameAt(t0), n = FrameAt(kLength);
  Svf f;
  SvfTune(&f, 2600.0, 0.8);
  for (int64_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / kRate;
    const double tone = std::sin(kTwoPi * kToneHz * t) * std::exp(-t / 0.05);
    const double rattle = SvfStep(&f, NextNoise(&b->noise)).band * std::exp(-t / 0.11) * 1.6;
    const float s = static_cast<float>((0.6 * tone + rattle) * gain);
    Put(b, start + i, s, s, 0.3f * s, 0.0f);
  }
}

// High-passed noise; an open hat decays over 0.2 s instead of 32 ms and is the only hat with a
// reverb send.
void Hat(Bus* b, double t0, float gain, bool open, float pan) {
  const double decay = open ? 0.2 : 0.032;
  const double length = open ? 0.8 : 0.15;
  const int64_t start = FrameAt(t0), n = FrameAt(length);
  Svf f;
  SvfTune(&f, 7500.0, 0.9);
  float l = 0.0f, r = 0.0f;
  PanGains(pan, &l, &r);
  for (int64_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / kRate;
    const float s = SvfStep(&f, NextNoise(&b->noise)).high * static_cast<float>(std::exp(-t / decay)) * gain;
    Put(b, start + i, s * l, s * r, open ? 0.15f * s : 0.0f, 0.0f);
  }
}

void Crash(Bus* b, double t0, float gain) {
  constexpr double kLength = 3.5, kDecay = 1.1;
  const int64_t start = FrameAt(t0), n = FrameAt(kLength);
  // Two filters fed by separate noise draws make left and right differ.
  Svf fl, fr;
  SvfTune(&fl, 4200.0, 0.7);
  SvfTune(&fr, 4200.0, 0.7);
  for (int64_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / kRate;
    const double env = std::min(1.0, t / 0.002) * std::exp(-t / kDecay) * gain;
    const float l = SvfStep(&fl, NextNoise(&b->noise)).high * static_cast<float>(env);
    const float r = SvfStep(&fr, NextNoise(&b->noise)).high * static_cast<float>(env);
    Put(b, start + i, l, r, 0.2f * (l + r), 0.0f);
  }
}

// A deep falling thud: the opening flash, the drop and the last screen.
void Boom(Bus* b, double t0, float gain) {
  constexpr double kLength = 4.0;
  const int64_t start = FrameAt(t0), n = FrameAt(kLength);
  Svf f;
  SvfTune(&f, 380.0, 0.7);
  double phase = 0.0;
  for (int64_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / kRate;
    // Sweeps from 31 + 44 = 75 Hz down to 31 Hz with a 0.22 s time constant.
    phase += (31.0 + 44.0 * std::exp(-t / 0.22)) / kRate;
    const double body = std::sin(kTwoPi * phase) * std::exp(-t / 1.1) * std::min(1.0, t / 0.004);
    const double thump = SvfStep(&f, NextNoise(&b->noise)).low * std::exp(-t / 0.18) * 1.2;
    const float s = static_cast<float>(std::tanh(1.3 * (body + thump)) * gain);
    Put(b, start + i, s, s, 0.35f * s, 0.0f);
  }
}

// Filtered noise sweeping up into a section change, loudest at its end.
void Riser(Bus* b, double t0, double t1, float gain) {
  constexpr double kLowHz = 250.0, kHighHz = 7500.0;
  const int64_t start = FrameAt(t0), n = FrameAt(t1 - t0);
  Svf fl, fr;
  for (int64_t i = 0; i < n; ++i) {
    const double x = static_cast<double>(i) / static_cast<double>(n);
    if (i % kRetuneEvery == 0) {
      // Exponential in x: 250 Hz at the start, 7500 Hz at the end, about 1369 Hz halfway; the
      // right filter runs 7% higher.
      const double hz = kLowHz * std::pow(kHighHz / kLowHz, x);
      SvfTune(&fl, hz, 2.5);
      SvfTune(&fr, hz * 1.07, 2.5);
    }
    // x² keeps the riser quiet early: a quarter of its gain at halfway.
    const float env = static_cast<float>(x * x) * gain;
    const float l = SvfStep(&fl, NextNoise(&b->noise)).band * env;
    const float r = SvfStep(&fr, NextNoise(&b->noise)).band * env;
    Put(b, start + i, l, r, 0.4f * (l + r), 0.0f);
  }
}

// ---- tonal voices -------------------------------------------------------------------

// Lowpass cutoff of the pad over the piece (Hz): opens through the build-up,
// sweeps slowly in the fan, closes in the outro.
double PadCutoff(double t) {
  // In numbers: the build-up opens from 350 Hz at 0 s to 2600 Hz at 17.2 s; the break climbs from
  // 1200 to 4000 Hz over 2.4 s; the fan swings between 800 and 2200 Hz every 8 s; the outro falls
  // from 2600 to 300 Hz over 10 s and stays there.
  switch (SectionAt(t)) {
    case kBuildUp: return 350.0 * std::pow(2600.0 / 350.0, t / kSectionEnds[kBuildUp]);
    case kGroove: return 2000.0;
    case kLift: return 2600.0;
    case kBreak: return 1200.0 * std::pow(4000.0 / 1200.0, (t - kBreakStart) / (kDropStart - kBreakStart));
    case kDrop: return 3000.0;
    case kFan: return 1500.0 + 700.0 * std::sin(kTwoPi * (t - kFanStart) / 8.0);
    case kClimax: return 3400.0;
    case kOutro: return std::max(300.0, 2600.0 * std::pow(300.0 / 2600.0, (t - kOutroStart) / 10.0));
  }
  return 2000.0;
}

// Only the build-up fades in, linearly over its first 6 s; the break and the fan sit a little
// lower.
double PadLevel(double t) {
  constexpr double kFadeIn = 6.0; // seconds
  switch (SectionAt(t)) {
    case kBuildUp: return std::min(1.0, t / kFadeIn);
    case kBreak: return 0.8;
    case kFan: return 0.85;
    default: return 1.0;
  }
}

// Holds from t0 to t1, then releases with a 0.5 s time constant for 3.5 s, seven time constants
// (e^-7). Three saws at -9, 0 and +9 cents; the middle one goes into both channels at 0.6. Reads
// b->duck, so PlaceKicks must run first.
void PadNote(Bus* b, double t0, double t1, int32_t note, float gain) {
  constexpr double kAttack = 0.35, kRelease = 0.5, kTail = 3.5; // seconds: the tail ends 60 dB down
  constexpr double kDetuneCents[3] = {-9.0, 0.0, 9.0};
  const int64_t start = FrameAt(t0), held = FrameAt(t1) - start, n = held + FrameAt(kTail);
  Saw saws[3];
  double inc[3];
  for (int32_t k = 0; k < 3; ++k) {
    saws[k].phase = (NextNoise(&b->noise) + 1.0f) * 0.5f; // free-running phases avoid a common click
    inc[k] = MidiHz(note + kDetuneCents[k] / 100.0) / kRate;
  }
  Svf fl, fr;
  double env = 0.0;
  const double release = std::exp(-1.0 / (kRelease * kRate));
  for (int64_t i = 0; i < n; ++i) {
    const int64_t at = start + i;
    if (at >= b->frames) break;
    // The filter follows the piece's time, not the note's, so every pad note hears the same cutoff
    // at the same moment.
    const double t = static_cast<double>(at) / kRate;
    if (i % kRetuneEvery == 0) {
      const double hz = PadCutoff(t);
      SvfTune(&fl, hz, 0.7);
      SvfTune(&fr, hz, 0.7);
    }
    if (i < held) {
      env = std::min(1.0, static_cast<double>(i) / (kAttack * kRate));
    } else {
      // The release starts from whatever level the attack reached when the hold ended.
      env *= release;
    }
    const float s0 = SawStep(&saws[0], inc[0]), s1 = SawStep(&saws[1], inc[1]), s2 = SawStep(&saws[2], inc[2]);
    const float level = static_cast<float>(env * PadLevel(t)) * gain * b->duck[at];
    const float l = SvfStep(&fl, s0 + 0.6f * s1).low * level;
    const float r = SvfStep(&fr, s2 + 0.6f * s1).low * level;
    Put(b, at, l, r, 0.35f * (l + r), 0.0f);
  }
}

// Bass: saw through a plucked lowpass over a sine an octave down.
void BassNote(Bus* b, double t0, double length, int32_t note, float gain, double pluckDecay) {
  constexpr double kAttack = 0.004, kRelease = 0.03;
  const int64_t start = FrameAt(t0), held = FrameAt(length), n = held + FrameAt(kRelease);
  const double hz = MidiHz(note);
  Saw saw;
  double subPhase = 0.0;
  Svf f;
  for (int64_t i = 0; i < n; ++i) {
    const int64_t at = start + i;
    if (at >= b->frames) break;
    const double t = static_cast<double>(i) / kRate;
    // Time here counts from the note's start: the cutoff begins at 1450 Hz and falls towards 150
    // Hz with the time constant pluckDecay.
    if (i % kRetuneEvery == 0) SvfTune(&f, 150.0 + 1300.0 * std::exp(-t / pluckDecay), 0.9);
    double env = std::min(1.0, t / kAttack);
    // After the hold the envelope falls linearly to 0 over the 30 ms release.
    if (i >= held) env *= 1.0 - static_cast<double>(i - held) / static_cast<double>(n - held);
    subPhase += 0.5 * hz / kRate;
    const float body = SvfStep(&f, SawStep(&saw, hz / kRate)).low;
    const float sub = static_cast<float>(std::sin(kTwoPi * subPhase));
    const float s = (0.65f * body + 0.6f * sub) * static_cast<float>(env) * gain * b->duck[at];
    Put(b, at, s, s, 0.0f, 0.0f);
  }
}

// Plucked arpeggio voice; brightness 0..1 opens its filter envelope.
void Pluck(Bus* b, double t0, int32_t note, float gain, float brightness, float pan, float delaySend) {
  // Fixed 0.6 s with no hold; the cutoff starts at 260 + 4200 * brightness Hz and closes with a 70
  // ms time constant; the second saw sits 0.4% sharp and starts at another phase.
  constexpr double kLength = 0.6, kDecay = 0.16, kFilterDecay = 0.07;
  const int64_t start = FrameAt(t0), n = FrameAt(kLength);
  const double hz = MidiHz(note);
  Saw a, c;
  c.phase = 0.37;
  Svf f;
  float l = 0.0f, r = 0.0f;
  PanGains(pan, &l, &r);
  for (int64_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / kRate;
    if (i % kRetuneEvery == 0) SvfTune(&f, 260.0 + 4200.0 * brightness * std::exp(-t / kFilterDecay), 1.2);
    const double env = std::min(1.0, t / 0.002) * std::exp(-t / kDecay);
    const float osc = SawStep(&a, hz / kRate) + 0.7f * SawStep(&c, hz * 1.004 / kRate);
    const float s = SvfStep(&f, osc).low * static_cast<float>(env) * gain;
    Put(b, start + i, s * l, s * r, 0.12f * s, delaySend * s);
  }
}

// Lead: two detuned saws, a little delayed vibrato, soft filter.
void LeadNote(Bus* b, double t0, double length, int32_t note, float gain, float pan) {
  constexpr double kAttack = 0.012, kRelease = 0.16, kTail = 1.1; // the tail ends 60 dB down
  constexpr double kVibratoHz = 5.2, kVibratoSemitones = 0.12, kVibratoDelay = 0.22;
  const int64_t start = FrameAt(t0), held = FrameAt(length), n = held + FrameAt(kTail);
  const double hz = MidiHz(note);
  Saw a, c;
  c.phase = 0.5;
  Svf f;
  float l = 0.0f, r = 0.0f;
  PanGains(pan, &l, &r);
  double env = 0.0;
  const double release = std::exp(-1.0 / (kRelease * kRate));
  for (int64_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / kRate;
    // The cutoff starts at 1000 + 2600 = 3600 Hz and settles towards 1000 + 2600 * 0.35 = 1910 Hz.
    if (i % kRetuneEvery == 0) SvfTune(&f, 1000.0 + 2600.0 * (0.35 + 0.65 * std::exp(-t / 0.25)), 1.0);
    // Vibrato is off for the first 0.22 s and reaches its full 0.12 semitones 0.3 s later.
    const double vibratoDepth = kVibratoSemitones * std::min(1.0, std::max(0.0, (t - kVibratoDelay) / 0.3));
    const double bend = std::pow(2.0, vibratoDepth * std::sin(kTwoPi * kVibratoHz * t) / 12.0);
    if (i < held) {
      env = std::min(1.0, t / kAttack);
    } else {
      env *= release;
    }
    const float osc = SawStep(&a, hz * bend * 0.997 / kRate) + SawStep(&c, hz * bend * 1.003 / kRate);
    const float s = SvfStep(&f, osc).low * static_cast<float>(env) * gain;
    Put(b, start + i, s * l, s * r, 0.3f * s, 0.25f * s);
  }
}

// ---- melodies ------------------------------------------------------------------------

struct MelodyNote {
  float beat, length; // beats from the melody's first downbeat
  int32_t note;       // MIDI
};

// Over Am F C G, twice.
constexpr MelodyNote kMelodyMain[] = {
    {0, 1, 69},     {1, 0.5, 72},  {1.5, 1.5, 76}, {3, 1, 74},                     // Am
    {4, 1.5, 72},   {5.5, 1, 69},  {6.5, 0.5, 72}, {7, 1, 74},                     // F
    {8, 2, 76},     {10, 0.5, 79}, {10.5, 0.5, 76}, {11, 1, 74},                   // C
    {12, 1.5, 74},  {13.5, 1, 71}, {14.5, 1.5, 67},                                // G
    {16, 1, 69},    {17, 0.5, 72}, {17.5, 1, 76},  {18.5, 1.5, 81},                // Am
    {20, 1, 79},    {21, 0.5, 77}, {21.5, 1, 76},  {22.5, 1.5, 72},                // F
    {24, 1.5, 76},  {25.5, 0.5, 74}, {26, 1, 72},  {27, 1, 67},                    // C
    {28, 1, 71},    {29, 1, 74},   {30, 2, 71},                                    // G
};

// Over F G Em Am, twice, and a held note on the last F.
constexpr MelodyNote kMelodyDrop[] = {
    {0, 1, 69},     {1, 1, 72},     {2, 1, 77},    {3, 1, 76},     // F
    {4, 1.5, 74},   {5.5, 0.5, 71}, {6, 1, 74},    {7, 1, 79},     // G
    {8, 2, 76},     {10, 0.5, 79},  {10.5, 1.5, 71},               // Em
    {12, 1.5, 69},  {13.5, 0.5, 72}, {14, 2, 76},                  // Am
    {16, 1, 77},    {17, 0.5, 76},  {17.5, 1, 72}, {18.5, 1.5, 69}, // F
    {20, 1, 71},    {21, 1, 74},    {22, 1, 79},   {23, 1, 74},    // G
    {24, 1, 76},    {25, 1, 79},    {26, 1, 83},   {27, 1, 79},    // Em
    {28, 3, 81},                                                   // Am
    {32, 4, 72},                                                   // F
};

// Each note sounds for 95% of its written length; a note starting at or after cut is dropped and
// one crossing it is held only up to cut, though its release tail rings on. With harmony a second
// lead plays two scale steps lower at 0.55 of the gain, panned right.
template <size_t N>
void PlayMelody(Bus* b, const MelodyNote (&melody)[N], double start, double cut, float gain, bool harmony) {
  constexpr float kHarmonyLevel = 0.55f;
  for (const MelodyNote& m : melody) {
    const double t0 = start + m.beat * kBeat;
    if (t0 >= cut) continue;
    const double length = std::min(static_cast<double>(m.length) * kBeat * 0.95, cut - t0);
    LeadNote(b, t0, length, m.note, gain, -0.1f);
    if (harmony) LeadNote(b, t0, length, ShiftInScale(m.note, -2), gain * kHarmonyLevel, 0.25f);
  }
}

// ---- arrangement -------------------------------------------------------------------

constexpr float kKickGain = 0.6f, kDuckDepth = 0.5f;
constexpr float kBassGain = 0.2f, kPadGain = 0.085f, kArpGain = 0.12f, kLeadGain = 0.11f;
constexpr float kHatGain = 0.09f, kClapGain = 0.3f, kCrashGain = 0.09f, kBoomGain = 0.55f;
constexpr float kRiserGain = 0.12f, kSnareGain = 0.22f;

// Values index ArpNote's six tones and must stay within 0..5; each pattern has one entry per
// sixteenth of a bar.
constexpr int32_t kArpRise[16] = {0, 1, 2, 3, 4, 3, 2, 1, 0, 2, 3, 5, 4, 2, 3, 1};
constexpr int32_t kArpWeave[16] = {0, 3, 1, 4, 2, 5, 1, 3, 0, 4, 2, 5, 3, 1, 4, 2};

// Root, third, fifth, octave, octave plus third and octave plus fifth: Am gives 69, 72, 76, 81,
// 84, 88; F, major, gives 65, 69, 72, 77, 81, 84.
int32_t ArpNote(Chord chord, int32_t index) {
  const int32_t third = kMinor[chord] ? 3 : 4;
  const int32_t tones[6] = {0, third, 7, 12, 12 + third, 19};
  return kArpRoot[chord] + tones[index];
}

// The build-up, the break and the outro have no steady groove.
bool GrooveRuns(Section s) { return s == kGroove || s == kLift || s == kDrop || s == kFan || s == kClimax; }

// Each kick also writes its dip into the duck curve. In the build-up, bars 4 and 5 (9.2 to 13.2 s)
// get beats one and three, bars 6 and 7 all four but bar 7's last at 16.7 s, all at 0.75 gain, up
// to the groove at 17.2 s.
void PlaceKicks(Bus* b) {
  for (int32_t bar = 0; bar < kBars; ++bar) {
    for (int32_t beat = 0; beat < 4; ++beat) {
      const double t = BarStart(bar) + kBeat * beat;
      const Section s = SectionAt(t);
      bool play = GrooveRuns(s);
      float gain = kKickGain;
      if (s == kBuildUp) {
        // Heartbeat from bar 4, four to the bar from bar 6; the last beat is left out.
        play = (bar >= 4 && bar < 6 && beat % 2 == 0) || (bar >= 6 && !(bar == 7 && beat == 3));
        gain *= 0.75f;
      }
      if (!play) continue;
      Kick(b, t, gain);
      DuckUnderKick(b, t, kDuckDepth);
    }
  }
}

void PlacePads(Bus* b) {
  // Segments between bar lines and section marks, merged while the chord holds.
  std::vector<double> cuts = {0.0};
  for (int32_t bar = 0; bar < kBars; ++bar) cuts.push_back(BarStart(bar));
  for (double end : kSectionEnds) cuts.push_back(end);
  std::sort(cuts.begin(), cuts.end());
  cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
  double segmentStart = 0.0;
  Chord chord = ChordAt(0.0);
  for (size_t i = 1; i < cuts.size(); ++i) {
    const double t = cuts[i];
    // The first cut at or after kOutroStart ends the loop: the open segment's chord is held until
    // kPadOutroEnd instead of to that cut.
    const bool last = t >= kOutroStart;
    // A new set of pad notes starts only where ChordAt changes, so a chord held over bars plays as
    // one set; each set overlaps the next by its release tail.
    if (!last && ChordAt(t) == chord) continue;
    const double end = last ? kPadOutroEnd : t;
    for (int32_t note : kPadVoicing[chord]) PadNote(b, segmentStart, end, note, kPadGain);
    if (last) break;
    segmentStart = t;
    chord = ChordAt(t);
  }
}

// Walks every sixteenth from bar 0 and returns at the first step at or past kMusicSeconds.
void PlaceSteps(Bus* b) {
  for (int32_t bar = 0; bar < kBars; ++bar) {
    for (int32_t step = 0; step < kStepsPerBar; ++step) {
      const double t = BarStart(bar) + kStep * step;
      if (t >= kMusicSeconds) return;
      const Section s = SectionAt(t);
      const Chord chord = ChordAt(t);
      const bool offbeat = step % 4 == 2;

      // Bass.
      if (s == kBuildUp && bar >= 4 && step == 0) {
        // From bar 4 (9.2 s) the build-up gets one note a bar, held 1.9 s; the fan fills the three
        // sixteenths after each beat, leaving the beats to the kicks; the other groove sections
        // play only the offbeat eighth, step 2 of each beat.
        BassNote(b, t, kBar * 0.95, kBassRoot[chord], kBassGain * 0.6f, 0.5);
      } else if (s == kFan && step % 4 != 0) {
        BassNote(b, t, kStep * 0.8, kBassRoot[chord], kBassGain * 0.8f, 0.05);
      } else if (GrooveRuns(s) && s != kFan && offbeat) {
        BassNote(b, t, kStep * 1.7, kBassRoot[chord], kBassGain, 0.08);
      }

      // Hats: sixteenths with the offbeat accented; open on the offbeat when lifted.
      const float hatPan = (step % 2 == 0) ? -0.3f : 0.3f;
      // Offbeat hats at full gain, the rest at 0.45; an open hat is scaled by 0.8 again. From bar
      // 6 (13.2 s) the build-up gets quiet closed eighths.
      if (GrooveRuns(s)) {
        const bool open = offbeat && (s == kLift || s == kDrop || s == kClimax);
        Hat(b, t, kHatGain * (offbeat ? 1.0f : 0.45f) * (open ? 0.8f : 1.0f), open, hatPan);
      } else if (s == kBuildUp && bar >= 6 && step % 2 == 0) {
        Hat(b, t, kHatGain * 0.5f, false, hatPan);
      }

      // Claps on two and four.
      const bool claps = s == kLift || s == kDrop || s == kClimax || (s == kGroove && t >= kClapsJoin);
      // Steps 4 and 12 are beats two and four; the groove gets claps only from 25.2 s, the start
      // of bar 12.
      if (claps && (step == 4 || step == 12)) Clap(b, t, kClapGain);

      // Arpeggio.
      float arpLevel = 0.0f, brightness = 0.0f;
      const int32_t* pattern = kArpRise;
      switch (s) {
        case kBuildUp:
          if (bar >= 2) {
            // x runs from 0 at bar 2 (5.2 s) to 1 at 17.2 s, so the arpeggio grows from 0.5 to 0.9
            // in level and from 0.1 to 0.65 in brightness.
            const float x = static_cast<float>((t - BarStart(2)) / (kSectionEnds[kBuildUp] - BarStart(2)));
            arpLevel = 0.5f + 0.4f * x;
            brightness = 0.1f + 0.55f * x;
          }
          break;
        case kGroove: arpLevel = 0.8f; brightness = 0.6f; break;
        case kLift: arpLevel = 0.75f; brightness = 0.7f; break;
        case kBreak: break;
        case kDrop: arpLevel = 0.8f; brightness = 0.85f; break;
        case kFan:
          arpLevel = 1.0f;
          // Brightness swings between 0.3 and 0.9 every 6 s.
          brightness = static_cast<float>(0.3 + 0.3 * (1.0 + std::sin(kTwoPi * (t - kFanStart) / 6.0)));
          pattern = kArpWeave;
          break;
        case kClimax: arpLevel = 0.8f; brightness = 0.9f; break;
        case kOutro:
          // Eighths thinning out under the last chord.
          if (step % 2 == 0 && t < kOutroStart + 4.0) {
            // Level falls from 0.7 to 0 over the outro's first 4 s; later steps leave arpLevel at
            // 0 and play nothing.
            arpLevel = static_cast<float>(0.7 * (1.0 - (t - kOutroStart) / 4.0));
            brightness = 0.5f;
          }
          break;
      }
      if (arpLevel > 0.0f) {
        const float accent = (step % 4 == 0) ? 1.0f : 0.75f;
        const float pan = (step % 2 == 0) ? -0.35f : 0.35f;
        Pluck(b, t, ArpNote(chord, pattern[step]), kArpGain * arpLevel * accent, brightness, pan,
              s == kFan ? 0.45f : 0.3f);
      }
    }
  }
}

void PlaceAccents(Bus* b) {
  // Hits that mark the scene changes.
  Boom(b, 0.0, kBoomGain);
  Boom(b, kDropStart, kBoomGain);
  Boom(b, kOutroStart, kBoomGain * 0.8f);
  // BarStart(17) is 35.2 s, one beat after the lift mark at 34.7 s, where the melodies start.
  const double crashes[] = {kSectionEnds[kBuildUp], BarStart(17), kDropStart, kFanStart, kClimaxStart, kOutroStart};
  for (double t : crashes) Crash(b, t, kCrashGain);

  // Each riser ends on a mark, loudest there: 13.2 to 17.2 s, 32.2 to 34.7 s, 58.8 to 61.2 s and
  // 91.2 to 95.2 s.
  Riser(b, BarStart(6), kSectionEnds[kBuildUp], kRiserGain);
  Riser(b, BarStart(15) + kBar * 0.5, kSectionEnds[kGroove], kRiserGain * 0.6f);
  Riser(b, kBreakStart, kDropStart, kRiserGain * 0.9f);
  Riser(b, BarStart(45), kClimaxStart, kRiserGain);

  // Snare fills: into the lift, through the break (sixteenths then thirty-seconds), into the climax.
  for (int32_t i = 0; i < 8; ++i) {
    // Each fill ends just before its mark: this one runs from 34.2 to 35.075 s, before bar 17,
    // with gain rising from 0.35 to 0.98 of kSnareGain.
    Snare(b, BarStart(16) + 2.0 * kBeat + kStep * i, kSnareGain * (0.35f + 0.09f * static_cast<float>(i)));
  }
  for (int32_t i = 0; i < 8; ++i) {
    Snare(b, BarStart(29) + kStep * i, kSnareGain * (0.12f + 0.03f * static_cast<float>(i)));
  }
  for (int32_t i = 0; i < 16; ++i) {
    // Thirty-seconds from 60.2 s, the last at 61.1375 s, just before the drop at 61.2 s.
    Snare(b, BarStart(29) + 2.0 * kBeat + 0.5 * kStep * i, kSnareGain * (0.3f + 0.025f * static_cast<float>(i)));
  }
  for (int32_t i = 0; i < 8; ++i) {
    Snare(b, BarStart(46) + 2.0 * kBeat + kStep * i, kSnareGain * (0.35f + 0.09f * static_cast<float>(i)));
  }
}

void PlaceMelodies(Bus* b) {
  // The lift opens with a pickup note on its mark, one beat before bar 17.
  LeadNote(b, kSectionEnds[kGroove], kBeat * 0.95, 64, kLeadGain, -0.1f);
  // The first copy takes 32 beats, 16 s, ending at 51.2 s, BarStart(25), where the second starts.
  PlayMelody(b, kMelodyMain, BarStart(17), kBreakStart, kLeadGain, false);
  // Cut at the break: its note at beat 14.5 starts at 58.45 s and is held only 0.35 s instead of
  // 0.7125 s, and notes from beat 16 on, at 59.2 s, are dropped.
  PlayMelody(b, kMelodyMain, BarStart(25), kBreakStart, kLeadGain, false);
  PlayMelody(b, kMelodyDrop, kDropStart, kFanStart, kLeadGain, false);
  PlayMelody(b, kMelodyMain, kClimaxStart, kOutroStart, kLeadGain, true);
  // Cut at the outro: only the notes before beat 6 (114.2 - 111.2 = 3 s) of this copy play.
  PlayMelody(b, kMelodyMain, kClimaxStart + 8.0 * kBar, kOutroStart, kLeadGain, true);
}

// ---- effects ------------------------------------------------------------------------

// Feedback delay network: eight lines, Householder mixing, damped feedback,
// fed through three diffusing allpasses.
void AddReverb(Bus* b) {
  constexpr int32_t kLines = 8;
  constexpr int32_t kLengths[kLines] = {1693, 1861, 2039, 2213, 2381, 2579, 2749, 2953};
  constexpr int32_t kDiffusers[3] = {347, 229, 113};
  constexpr float kDiffusion = 0.6f;
  constexpr double kDecaySeconds = 2.4; // to -60 dB
  constexpr float kDamping = 0.38f;     // one-pole lowpass coefficient in the loop
  constexpr float kWet = 0.32f;
  constexpr int32_t kPreDelay = 882;    // 20 ms
  std::vector<float> lines[kLines];
  int32_t pos[kLines] = {};
  float lowpass[kLines] = {};
  float feedback[kLines];
  for (int32_t i = 0; i < kLines; ++i) {
    lines[i].assign(static_cast<size_t>(kLengths[i]), 0.0f);
    // After T = 2.4 s a signal has gone round a line of length L about T * rate / L times; with
    // this gain per pass the product is 10^-3, 60 dB down, whatever the line's length.
    feedback[i] = static_cast<float>(std::pow(10.0, -3.0 * kLengths[i] / (kDecaySeconds * kRate)));
  }
  std::vector<float> diffusers[3];
  int32_t dpos[3] = {};
  for (int32_t i = 0; i < 3; ++i) diffusers[i].assign(static_cast<size_t>(kDiffusers[i]), 0.0f);
  for (int64_t i = 0; i < b->frames; ++i) {
    // The send enters 882 samples late, then passes three allpasses of coefficient 0.6 that spread
    // each impulse before it reaches the lines.
    float x = i >= kPreDelay ? b->reverb[i - kPreDelay] : 0.0f;
    for (int32_t d = 0; d < 3; ++d) {
      const float delayed = diffusers[d][dpos[d]];
      const float v = x + kDiffusion * delayed;
      diffusers[d][dpos[d]] = v;
      x = delayed - kDiffusion * v;
      dpos[d] = (dpos[d] + 1) % kDiffusers[d];
    }
    float out[kLines];
    float sum = 0.0f;
    for (int32_t l = 0; l < kLines; ++l) {
      const float o = lines[l][pos[l]];
      // A one-pole lowpass in each loop takes off more highs on every pass; the feedback gain
      // scales after it.
      lowpass[l] += kDamping * (o - lowpass[l]);
      out[l] = lowpass[l] * feedback[l];
      sum += out[l];
    }
    // Householder mixing: each line gets back its own output minus 2/8 of the sum of all eight,
    // plus the diffused input. Even lines feed left, odd lines right.
    const float mix = sum * (2.0f / kLines);
    float left = 0.0f, right = 0.0f;
    for (int32_t l = 0; l < kLines; ++l) {
      lines[l][pos[l]] = out[l] - mix + x;
      pos[l] = (pos[l] + 1) % kLengths[l];
      if (l % 2 == 0) {
        left += out[l];
      } else {
        right += out[l];
      }
    }
    // Only the wet outputs are added; the tail past the last frame is lost.
    b->left[i] += kWet * left;
    b->right[i] += kWet * right;
  }
}

// Ping-pong delay of a dotted eighth: echoes alternate left and right.
void AddDelay(Bus* b) {
  // 0.75 * 0.5 = 0.375 s, a dotted eighth at 120 beats a minute.
  const int32_t length = static_cast<int32_t>(std::llround(0.75 * kBeat * kRate));
  constexpr float kFeedback = 0.42f, kDamping = 0.45f, kWet = 0.55f;
  std::vector<float> left(static_cast<size_t>(length), 0.0f), right(static_cast<size_t>(length), 0.0f);
  int32_t pos = 0;
  float lowpass = 0.0f;
  for (int64_t i = 0; i < b->frames; ++i) {
    const float outL = left[pos], outR = right[pos];
    lowpass += kDamping * (outR - lowpass);
    // The send enters only the left line, left's output moves into the right line, and right's
    // output, lowpassed and scaled by 0.42, goes back to the left: echoes land left at 0.375 s,
    // right at 0.75 s and left again at 1.125 s, quieter.
    left[pos] = b->delay[i] + kFeedback * lowpass;
    right[pos] = outL;
    pos = (pos + 1) % length;
    b->left[i] += kWet * outL;
    b->right[i] += kWet * outR;
  }
}

} // namespace

std::vector<float> RenderMusic() {
  Bus bus;
  bus.frames = FrameAt(kMusicSeconds);
  const size_t n = static_cast<size_t>(bus.frames);
  bus.left.assign(n, 0.0f);
  bus.right.assign(n, 0.0f);
  bus.reverb.assign(n, 0.0f);
  bus.delay.assign(n, 0.0f);
  bus.duck.assign(n, 1.0f);

  // NOTE: kicks first, so the duck curve exists before the pad and bass read it.
  PlaceKicks(&bus);
  PlacePads(&bus);
  PlaceSteps(&bus);
  PlaceMelodies(&bus);
  PlaceAccents(&bus);
  // AddDelay and AddReverb must follow every voice, since each reads its complete send in one
  // pass.
  AddDelay(&bus);
  AddReverb(&bus);

  // Master: drive gently into tanh, fade the last moment, then set the peak.
  constexpr double kDrivePeak = 1.3; // the loudest sample enters tanh at this level
  float peak = 0.0f;
  for (size_t i = 0; i < n; ++i) peak = std::max(peak, std::max(std::fabs(bus.left[i]), std::fabs(bus.right[i])));
  // drive = 1.3 / peak brings the loudest sample to tanh(1.3), about 0.862, before the fade; a
  // silent mix keeps a drive of 1.
  const double drive = peak > 0.0f ? kDrivePeak / peak : 1.0;
  const int64_t fadeStart = FrameAt(kMusicSeconds - kEndFade);
  std::vector<float> out(n * 2);
  double outPeak = 0.0;
  for (size_t i = 0; i < n; ++i) {
    double fade = 1.0;
    if (static_cast<int64_t>(i) > fadeStart) {
      // Linear from 1 at fadeStart towards 0 at the last frame, which keeps 1 / (frames -
      // fadeStart) of its level.
      fade = 1.0 - static_cast<double>(static_cast<int64_t>(i) - fadeStart) / static_cast<double>(bus.frames - fadeStart);
    }
    const double l = std::tanh(drive * bus.left[i]) * fade, r = std::tanh(drive * bus.right[i]) * fade;
    out[2 * i] = static_cast<float>(l);
    out[2 * i + 1] = static_cast<float>(r);
    outPeak = std::max(outPeak, std::max(std::fabs(l), std::fabs(r)));
  }
  // Scaled after tanh and the fade so the loudest output sample is exactly kMusicPeakTarget; the
  // output interleaves left and right.
  const float scale = outPeak > 0.0 ? static_cast<float>(kMusicPeakTarget / outPeak) : 1.0f;
  for (float& v : out) v *= scale;
  return out;
}

// Follows libvorbis's order: setup, three header packets flushed onto pages of their own, audio in
// chunks drained into packets and pages, then an empty write to mark the end and a final flush.
bool WriteOggVorbis(const std::string& path, const std::vector<float>& interleaved, std::string* error) {
  constexpr float kQuality = 0.4f;
  constexpr int kSerial = 0x4b4f5256; // fixed: the same stream bytes on every run
  constexpr int64_t kChunk = 1024;    // frames handed to the encoder at a time
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) {
    *error = "cannot open for writing";
    return false;
  }
  vorbis_info info;
  vorbis_info_init(&info);
  // On refusal the file is closed, already created empty at path.
  if (vorbis_encode_init_vbr(&info, kMusicChannels, kMusicRate, kQuality) != 0) {
    vorbis_info_clear(&info);
    std::fclose(file);
    *error = "vorbis_encode_init_vbr refused the settings";
    return false;
  }
  vorbis_comment comment;
  vorbis_comment_init(&comment);
  vorbis_comment_add_tag(&comment, "TITLE", "Korvessa");
  vorbis_dsp_state dsp;
  vorbis_block block;
  vorbis_analysis_init(&dsp, &info);
  vorbis_block_init(&dsp, &block);
  ogg_stream_state stream;
  ogg_stream_init(&stream, kSerial);

  bool ok = true;
  // Once a write fails, ok stays false and later pages are skipped, but encoding runs on so every
  // libvorbis and libogg structure is still cleared.
  auto writePage = [&](const ogg_page& page) {
    ok = ok && std::fwrite(page.header, 1, static_cast<size_t>(page.header_len), file) ==
                   static_cast<size_t>(page.header_len);
    ok = ok && std::fwrite(page.body, 1, static_cast<size_t>(page.body_len), file) == static_cast<size_t>(page.body_len);
  };

  ogg_packet header, headerComment, headerCode;
  vorbis_analysis_headerout(&dsp, &comment, &header, &headerComment, &headerCode);
  ogg_stream_packetin(&stream, &header);
  ogg_stream_packetin(&stream, &headerComment);
  ogg_stream_packetin(&stream, &headerCode);
  ogg_page page;
  // The headers get pages of their own, as the Vorbis mapping asks.
  while (ogg_stream_flush(&stream, &page) != 0) writePage(page);

  auto drain = [&]() {
    ogg_packet packet;
    // Pulls every block the analysis has ready, then every packet the bitrate manager releases,
    // and writes each page libogg completes.
    while (vorbis_analysis_blockout(&dsp, &block) == 1) {
      vorbis_analysis(&block, nullptr);
      vorbis_bitrate_addblock(&block);
      while (vorbis_bitrate_flushpacket(&dsp, &packet) == 1) {
        ogg_stream_packetin(&stream, &packet);
        while (ogg_stream_pageout(&stream, &page) != 0) writePage(page);
      }
    }
  };

  const int64_t frames = static_cast<int64_t>(interleaved.size()) / kMusicChannels;
  for (int64_t at = 0; at < frames; at += kChunk) {
    const int64_t count = std::min(kChunk, frames - at);
    float** buffer = vorbis_analysis_buffer(&dsp, static_cast<int>(count));
    for (int64_t i = 0; i < count; ++i) {
      // Copies exactly two channels from left-right pairs, RenderMusic's layout.
      buffer[0][i] = interleaved[static_cast<size_t>(2 * (at + i))];
      buffer[1][i] = interleaved[static_cast<size_t>(2 * (at + i) + 1)];
    }
    vorbis_analysis_wrote(&dsp, static_cast<int>(count));
    drain();
  }
  vorbis_analysis_wrote(&dsp, 0); // end of stream
  drain();
  while (ogg_stream_flush(&stream, &page) != 0) writePage(page);

  ogg_stream_clear(&stream);
  vorbis_block_clear(&block);
  vorbis_dsp_clear(&dsp);
  vorbis_comment_clear(&comment);
  vorbis_info_clear(&info);
  if (std::fclose(file) != 0) ok = false;
  if (!ok) *error = "write failed";
  return ok;
}

// Returns the largest absolute sample over every channel of the decoded file, or -1 when it cannot
// be opened or a read fails.
double DecodedPeak(const std::string& path) {
  OggVorbis_File vf;
  if (ov_fopen(path.c_str(), &vf) != 0) return -1.0;
  double peak = 0.0;
  int section = 0;
  for (;;) {
    float** pcm = nullptr;
    const long got = ov_read_float(&vf, &pcm, 4096, &section);
    if (got < 0) {
      peak = -1.0;
      break;
    }
    if (got == 0) break;
    // Channels are read from the current section's info.
    const int channels = ov_info(&vf, -1)->channels;
    for (int c = 0; c < channels; ++c) {
      for (long i = 0; i < got; ++i) peak = std::max(peak, static_cast<double>(std::fabs(pcm[c][i])));
    }
  }
  ov_clear(&vf);
  return peak;
}

// Lossy coding can push decoded peaks above the input's, so the file is decoded after each write;
// if its peak exceeds kMusicPeakLimit the samples are scaled to aim at 0.86 and written again, up
// to four writes.
bool MakeMusic(const std::string& path, std::string* error) {
  constexpr int32_t kAttempts = 4;
  constexpr double kRetryPeak = 0.86; // aim of a rescaled retry, between target and limit
  std::vector<float> music = RenderMusic();
  for (int32_t attempt = 0; attempt < kAttempts; ++attempt) {
    if (!WriteOggVorbis(path, music, error)) return false;
    const double peak = DecodedPeak(path);
    if (peak < 0.0) {
      *error = "the encoded file does not decode";
      return false;
    }
    if (peak <= kMusicPeakLimit) return true;
    // Scales the whole rendering in place, so retries compound: a decoded peak of 0.92 multiplies
    // every sample by 0.86 / 0.92, about 0.935.
    const float scale = static_cast<float>(kRetryPeak / peak);
    for (float& v : music) v *= scale;
  }
  *error = "the decoded peak stays above the limit";
  // The file from the last attempt stays at path.
  return false;
}

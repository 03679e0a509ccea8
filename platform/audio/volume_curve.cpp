#include "platform/audio/volume_curve.h"

#include <cmath>

#include "platform/numbers.h"

namespace {

constexpr double kLevelExponent = 0.10000000149011612;  // 0.1f widened: the power is taken in double
constexpr float kAttenuationRange = -10000.0f;          // hundredths of a decibel at volume 0
constexpr int32_t kSilentAttenuation = -10000;          // this and below: no sound at all
constexpr double kAttenuationPerDecade = 2000.0;        // 20 dB per factor 10, in hundredths of a dB

} // namespace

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

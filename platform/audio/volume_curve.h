// volume_curve: a channel's volume level (0..1) as the mixer applies it,
// shared by every sound output (SDL's device, Web Audio).
//
// The level is raised to the power 0.1 (in double, from the float 0.1),
// turned into an attenuation in hundredths of a decibel worked in single
// precision and truncated toward zero (0 .. -10000), and that into the
// amplitude factor the samples are multiplied by (-10000 and below: silent).
#pragma once
#include <cstdint>

float VolumeForLevel(float level);                   // level clamped to 0..1 (NaN: 0), then level^0.1
int32_t AttenuationForLevel(float level);            // hundredths of a dB, 0 .. -10000
double AmplitudeForAttenuation(int32_t attenuation); // 10^(attenuation / 2000); 0 at -10000, 1 at 0 and above

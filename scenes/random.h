// random: the one random source of the demo, a fixed-start generator.
//
// State is a signed 32-bit integer starting at 4660, stepped as
// state = 48271 * state mod 2147483647 (computed without overflow). A unit draw
// takes two steps and combines bits 2..28 and 3..28 into an exact double in [0, 1).
// Nothing reseeds it during a run, so every run draws the same sequence.
#pragma once
#include <cstdint>

// A double from the smaller of a and b up to, not including, the larger.
double RandomBetween(double a, double b);

// One unit draw in [0, 1).
double RandomUnit();

// Current generator state, and a way back to the start (tests and render mode only).
int32_t RandomState();
void ResetRandom();

// particle_field: clouds of particles flying out from a centre.
//
// A field is seven parallel flat arrays of one length, stepped together in one
// loop; particle i is index i across them. Field 3 keeps offsetX as a float
// (its fraction survives); the other fields keep it as a truncated integer, so
// a field holds exactly one of offsetX / offsetXFloat.
// Numbers: single-precision storage after every step, trigonometry in degrees
// in double precision, truncation toward zero (platform/numbers.h).
// Four fields exist, numbered 1..4 by the scene that steps them:
//   1, 2: ovals at (W/2 + offsetX, H/2 + offsetY), size distance / 13
//   3:    squares about a swinging centre, size distance / 8
//   4:    squares shifted by the wobble, size distance / 5, each turned by
//         the previous particle's distance
// Bad input never reaches the arrays: a number outside 1..4 or a count outside
// 0..2^20 gives an empty field, and Seed/Step refuse a null field or arrays
// shorter than count; each prints one line on stderr.
#pragma once
#include <cstdint>
#include <vector>

struct ParticleField {
  int32_t number = 0; // 1..4: which shape and placement
  int32_t count = 0;
  std::vector<int32_t> angle;     // degrees, 0..359
  std::vector<float> speed;       // pixels per step
  std::vector<int32_t> offsetX;   // pixels (fields 1, 2, 4)
  std::vector<float> offsetXFloat; // pixels (field 3)
  std::vector<int32_t> offsetY;   // pixels
  std::vector<float> distance;    // pixels from the centre, 0..980
  std::vector<int32_t> wobble;    // degrees, -300..300
  std::vector<float> phase;       // degrees
};

// The seven zero-filled arrays for field number 1..4 with count particles.
ParticleField CreateParticleField(int32_t number, int32_t count);
// Random start state: two draws per particle, in index order.
void Seed(ParticleField* field);
// Moves every particle one step and draws it with the 2D layer.
void Step(ParticleField* field);

#include "scenes/particle_field.h"

#include <cstdio>

#include "platform/gfx/draw2d.h"
#include "platform/numbers.h"
#include "scenes/random.h"
#include "scenes/stage.h"

namespace {

constexpr int32_t kFieldCount = 4;            // fields are numbered 1..4
constexpr int32_t kFloatOffsetField = 3;      // the one field whose offsetX keeps its fraction
constexpr int32_t kRotatingField = 4;         // turns each square by the previous distance
constexpr int32_t kMaxParticles = 1 << 20;    // far above the demo's 700; guards the arrays

constexpr float kSeedSpeed = 0.1f;            // pixels per step at seeding
constexpr float kAcceleration = 0.08f;        // pixels per step, per step
constexpr float kAlphaDistance = 180.0f;      // pixels: opaque from here out
constexpr float kGreyDivisor = 3.0f;          // grey = distance / 3, limited to 255 when drawn
constexpr float kPhaseStep = 0.5f;            // degrees per step
constexpr double kWobbleAmplitude = 300.0;    // degrees
constexpr int32_t kWobbleShare = 6;           // offsetX gains wobble / 6 pixels
constexpr float kRestartDistance = 980.0f;    // pixels; restart strictly beyond
constexpr double kDirectionRange = 360.0;     // degrees
constexpr double kStartDistanceRange = 1000.0; // pixels

constexpr float kOvalDivisor = 13.0f;         // fields 1, 2: size = distance / 13
constexpr float kSwingSquareDivisor = 8.0f;   // field 3: size = distance / 8
constexpr float kTurnSquareDivisor = 5.0f;    // field 4: size = distance / 5
constexpr double kSwingRadius = 50.0;         // field 3: pixels the centre swings about

bool ArraysHold(const ParticleField& field) {
  const size_t n = static_cast<size_t>(field.count);
  const size_t offsetXLength =
      field.number == kFloatOffsetField ? field.offsetXFloat.size() : field.offsetX.size();
  return field.angle.size() >= n && field.speed.size() >= n && offsetXLength >= n &&
         field.offsetY.size() >= n && field.distance.size() >= n && field.wobble.size() >= n &&
         field.phase.size() >= n;
}

// One line on stderr for a field that cannot be stepped. The timeline steps
// only the fields start-up made, so a refusal is a programming slip, reported
// on every call.
bool FieldUsable(const ParticleField* field, const char* operation) {
  const char* problem = nullptr;
  if (field == nullptr) {
    problem = "no field given";
  } else if (field->number < 1 || field->number > kFieldCount) {
    problem = "field number is not 1..4";
  } else if (field->count < 0 || field->count > kMaxParticles) {
    problem = "particle count out of range";
  } else if (!ArraysHold(*field)) {
    problem = "arrays shorter than the particle count";
  }
  if (problem == nullptr) return true;
  std::fprintf(stderr, "korvessa: %s: %s\n", operation, problem);
  return false;
}

} // namespace

ParticleField CreateParticleField(int32_t number, int32_t count) {
  ParticleField field;
  if (number < 1 || number > kFieldCount) {
    std::fprintf(stderr, "korvessa: field number %d is not 1..4; no particles made\n", number);
    return field;
  }
  if (count < 0 || count > kMaxParticles) {
    std::fprintf(stderr, "korvessa: particle count %d is not 0..%d; no particles made\n", count,
                 kMaxParticles);
    field.number = number;
    return field;
  }
  const size_t n = static_cast<size_t>(count);
  field.number = number;
  field.count = count;
  // Created in a fixed order: angle, speed, offsetX, offsetY, distance, wobble, phase.
  field.angle.assign(n, 0);
  field.speed.assign(n, 0.0f);
  if (number == kFloatOffsetField) {
    field.offsetXFloat.assign(n, 0.0f);
  } else {
    field.offsetX.assign(n, 0);
  }
  field.offsetY.assign(n, 0);
  field.distance.assign(n, 0.0f);
  field.wobble.assign(n, 0);
  field.phase.assign(n, 0.0f);
  return field;
}

void Seed(ParticleField* field) {
  if (!FieldUsable(field, "Seed")) return;
  for (int32_t i = 0; i < field->count; ++i) {
    field->speed[i] = field->speed[i] + kSeedSpeed;
    // NOTE: direction first, then distance; the start state depends on this order.
    field->angle[i] = Truncate(RandomBetween(kDirectionRange, 0.0));
    field->distance[i] = static_cast<float>(static_cast<double>(field->speed[i]) +
                                            RandomBetween(kStartDistanceRange, 0.0));
  }
}

void Step(ParticleField* field) {
  if (!FieldUsable(field, "Step")) return;
  const int32_t number = field->number;
  int32_t* angle = field->angle.data();
  float* speed = field->speed.data();
  int32_t* offsetX = field->offsetX.data();
  float* offsetXFloat = field->offsetXFloat.data();
  int32_t* offsetY = field->offsetY.data();
  float* distance = field->distance.data();
  int32_t* wobble = field->wobble.data();
  float* phase = field->phase.data();

  for (int32_t i = 0; i < field->count; ++i) {
    // Motion: each particle is finished (drawn included) before the next.
    speed[i] = speed[i] + kAcceleration;
    SetAlpha(distance[i] / kAlphaDistance); // distance before the step; limited to 1 by the layer
    distance[i] = distance[i] + speed[i];

    const double direction = AddWrap(angle[i], wobble[i]); // degrees, previous step's wobble
    const double sideways = SinDeg(direction) * static_cast<double>(distance[i]) +
                            DivInt(wobble[i], kWobbleShare);
    if (number == kFloatOffsetField) {
      offsetXFloat[i] = static_cast<float>(sideways);
    } else {
      offsetX[i] = Truncate(sideways);
    }
    offsetY[i] = Truncate(CosDeg(direction) * static_cast<double>(distance[i]));

    phase[i] = phase[i] + kPhaseStep;
    wobble[i] = Truncate(SinDeg(phase[i]) * kWobbleAmplitude);

    // Restart strictly beyond the limit; the offsets keep this step's position.
    if (distance[i] > kRestartDistance) {
      distance[i] = 0.0f;
      speed[i] = 0.0f;
      angle[i] = Truncate(RandomBetween(kDirectionRange, 0.0));
    }

    const int32_t grey = Truncate(distance[i] / kGreyDivisor); // float division
    SetColor(grey, grey, grey);

    switch (number) {
      case kFloatOffsetField: {
        const double swing = SinDeg(phase[i]);
        const double x = W / 2 + swing * kSwingRadius + offsetXFloat[i];
        const double y = swing * (H / 2) + CosDeg(phase[i]) * kSwingRadius + offsetY[i];
        const float size = distance[i] / kSwingSquareDivisor;
        DrawRect(static_cast<float>(x), static_cast<float>(y), size, size);
        break;
      }
      case kRotatingField: {
        const float size = distance[i] / kTurnSquareDivisor;
        DrawRect(static_cast<float>(AddWrap(AddWrap(W / 2, offsetX[i]), wobble[i])),
                 static_cast<float>(AddWrap(H / 2, offsetY[i])), size, size);
        // NOTE: turns the next particle's square, not this one.
        SetDrawRotation(distance[i]);
        break;
      }
      default: {
        const float size = distance[i] / kOvalDivisor;
        DrawOval(static_cast<float>(AddWrap(W / 2, offsetX[i])),
                 static_cast<float>(AddWrap(H / 2, offsetY[i])), size, size);
        break;
      }
    }
  }
}

// random: the fixed-start generator (see random.h).
//
// Park-Miller "minimal standard" multiplier 48271 modulo 2^31 - 1, stepped with
// Schrage's method so that no intermediate product leaves 32 bits.
#include "scenes/random.h"

namespace {

constexpr int32_t kStartState = 4660;
constexpr int32_t kModulus = 2147483647;   // 2^31 - 1
constexpr int32_t kMultiplier = 48271;
constexpr int32_t kSchrageQuotient = 44488; // kModulus / kMultiplier
constexpr int32_t kSchrageRemainder = 3399; // kModulus % kMultiplier

constexpr int32_t kFirstMask = 536870908;   // bits 2..28
constexpr int32_t kSecondMask = 536870904;  // bits 3..28
constexpr double kSecondScale = 134217728.0; // 2^27: second draw below one unit of the first
constexpr double kUnitScale = 536870912.0;   // 2^29: first draw's range

struct RandomModule {
  int32_t state = kStartState;
};

RandomModule gRandom;

int32_t Step() {
  // state = 48271 * state mod (2^31 - 1), every term below 2^31.
  const int32_t state = gRandom.state;
  int32_t next = (state % kSchrageQuotient) * kMultiplier - (state / kSchrageQuotient) * kSchrageRemainder;
  if (next < 0) next += kModulus;
  gRandom.state = next;
  return next;
}

} // namespace

double RandomUnit() {
  const int32_t m1 = Step() & kFirstMask;
  const int32_t m2 = Step() & kSecondMask;
  // Exact in double: m1 has 27 significant bits, m2 / 2^27 adds 26 more below them.
  return (m1 + m2 / kSecondScale) / kUnitScale;
}

double RandomBetween(double a, double b) {
  const double r = RandomUnit();
  // Unordered (NaN) bounds take the first branch.
  if (!(b > a)) return b + r * (a - b);
  return a + r * (b - a);
}

int32_t RandomState() { return gRandom.state; }

void ResetRandom() { gRandom.state = kStartState; }

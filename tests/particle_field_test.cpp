// Particle field: creation, seeding from the shared random sequence, one step
// by the formulas, the restart rule, truncation toward zero and where the
// shapes land on a real off-screen display.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <cmath>
#include <cstdlib>

#include "platform/gfx/display.h"
#include "platform/gfx/draw2d.h"
#include "scenes/particle_field.h"
#include "scenes/random.h"
#include "tests/support/gl_display.h"
#include "tests/support/new_counter.h"

namespace {

constexpr double kDeg = 0.017453292519943295; // radians per degree, for the test's own sums

// One particle's values before a step.
struct Particle {
  int32_t angle = 0;
  int32_t wobble = 0;
  float speed = 0.0f;
  float distance = 0.0f;
  float phase = 0.0f;
};

void Place(ParticleField* field, int32_t i, const Particle& p) {
  field->angle[i] = p.angle;
  field->wobble[i] = p.wobble;
  field->speed[i] = p.speed;
  field->distance[i] = p.distance;
  field->phase[i] = p.phase;
}

// Field `number` with the one particle `before`, stepped once from a fresh
// random sequence (a restart draws from it).
ParticleField SteppedOnce(int32_t number, const Particle& before) {
  ParticleField field = CreateParticleField(number, 1);
  Place(&field, 0, before);
  ResetRandom();
  Step(&field);
  return field;
}

// ---------------------------------------------------------------- creation

TEST(ParticleFieldCreate, SevenZeroArraysWithTheFloatOffsetOnlyInField3) {
  for (int32_t number = 1; number <= 4; ++number) {
    const ParticleField f = CreateParticleField(number, 7);
    SCOPED_TRACE(number);
    EXPECT_EQ(f.number, number);
    EXPECT_EQ(f.count, 7);
    EXPECT_EQ(f.angle, std::vector<int32_t>(7, 0));
    EXPECT_EQ(f.speed, std::vector<float>(7, 0.0f));
    EXPECT_EQ(f.offsetY, std::vector<int32_t>(7, 0));
    EXPECT_EQ(f.distance, std::vector<float>(7, 0.0f));
    EXPECT_EQ(f.wobble, std::vector<int32_t>(7, 0));
    EXPECT_EQ(f.phase, std::vector<float>(7, 0.0f));
    if (number == 3) {
      EXPECT_EQ(f.offsetXFloat, std::vector<float>(7, 0.0f));
      EXPECT_TRUE(f.offsetX.empty()) << "field 3 keeps offsetX only as a float";
    } else {
      EXPECT_EQ(f.offsetX, std::vector<int32_t>(7, 0));
      EXPECT_TRUE(f.offsetXFloat.empty()) << "fields 1, 2, 4 keep offsetX only as an integer";
    }
  }
}

TEST(ParticleFieldCreate, BadNumberOrCountGivesAnEmptyFieldThatStepsAndSeedsNothing) {
  ResetRandom();
  for (const auto& [number, count] : {std::pair{0, 5}, std::pair{5, 5}, std::pair{1, -3}}) {
    testing::internal::CaptureStderr();
    ParticleField f = CreateParticleField(number, count);
    const std::string message = testing::internal::GetCapturedStderr();
    EXPECT_EQ(message.rfind("korvessa: ", 0), 0u) << "one line, with the program's prefix: " << message;
    EXPECT_EQ(f.count, 0);
    Seed(&f);
    Step(&f);
  }
  EXPECT_EQ(RandomState(), 4660) << "nothing may draw from the generator for an empty field";

  ParticleField shortArrays = CreateParticleField(2, 5);
  shortArrays.angle.resize(3);
  Seed(&shortArrays);
  Step(&shortArrays);
  Step(nullptr);
  EXPECT_EQ(shortArrays.speed, std::vector<float>(5, 0.0f)) << "arrays shorter than count are refused";
  EXPECT_EQ(RandomState(), 4660);
}

// ---------------------------------------------------------------- seeding

TEST(ParticleFieldSeed, FirstParticleTakesTheGeneratorsFirstTwoDraws) {
  ResetRandom();
  ParticleField f = CreateParticleField(1, 400);
  Seed(&f);
  EXPECT_EQ(f.angle[0], 150) << "RandomBetween(360, 0) = 150.83..., truncated";
  // speed 0.1f widened, plus the first RandomBetween(1000, 0), narrowed once.
  EXPECT_EQ(f.distance[0], static_cast<float>(static_cast<double>(0.1f) + 212.56311710331343));
  for (int32_t i = 0; i < f.count; ++i) {
    ASSERT_EQ(f.speed[i], 0.1f);
    ASSERT_GE(f.angle[i], 0);
    ASSERT_LE(f.angle[i], 359);
    ASSERT_GE(f.distance[i], 0.1f);
    ASSERT_LT(f.distance[i], 1000.1f);
    ASSERT_EQ(f.offsetX[i], 0);
    ASSERT_EQ(f.offsetY[i], 0);
    ASSERT_EQ(f.wobble[i], 0);
    ASSERT_EQ(f.phase[i], 0.0f);
  }
}

// The fields are seeded one after another from one sequence: field k's
// particle 0 gets the draws that follow all earlier particles' two each.
TEST(ParticleFieldSeed, DrawOrderContinuesAcrossTheFourFields) {
  ResetRandom();
  ParticleField fields[4] = {CreateParticleField(1, 400), CreateParticleField(2, 400),
                             CreateParticleField(3, 700), CreateParticleField(4, 500)};
  for (ParticleField& f : fields) Seed(&f);
  const int32_t afterSeeding = RandomState();

  struct Expect {
    int32_t field;     // index into fields
    int32_t particle;
    int32_t drawsBefore; // unit draws made before this particle's first
  };
  // Field 4's particle 213 draws a start distance of 0.0076, small enough that
  // widening the float speed 0.1f (not the double 0.1) shows in the stored float.
  const Expect table[] = {{1, 0, 800},    {2, 0, 1600},   {3, 0, 3000},
                          {3, 213, 3426}, {3, 499, 3998}, {0, 399, 798}};
  for (const Expect& e : table) {
    ResetRandom();
    for (int32_t k = 0; k < e.drawsBefore; ++k) RandomBetween(1.0, 0.0);
    const double direction = RandomBetween(360.0, 0.0);
    const double start = RandomBetween(1000.0, 0.0);
    const ParticleField& f = fields[e.field];
    EXPECT_EQ(f.angle[e.particle], static_cast<int32_t>(std::trunc(direction)))
        << "field " << f.number << " particle " << e.particle;
    EXPECT_EQ(f.distance[e.particle], static_cast<float>(static_cast<double>(0.1f) + start))
        << "field " << f.number << " particle " << e.particle;
  }
  ResetRandom();
  for (int32_t k = 0; k < 4000; ++k) RandomBetween(1.0, 0.0);
  EXPECT_EQ(afterSeeding, RandomState()) << "seeding the four fields makes exactly 4000 draws";
}

// ---------------------------------------------------------------- one step

// Values derived by hand from the step's formulas; d = angle + wobble.
struct StepCase {
  int32_t field;
  Particle before;
  int32_t offsetX;   // fields 1, 2, 4
  int32_t offsetY;
  int32_t wobble;    // after the step
  int32_t grey;      // distance after / 3, truncated
};

const StepCase kStepCases[] = {
    // field 1: speed 0.18f + 0.08f = 0.25999999f (a double 0.08 would give 0.26000002f);
    //          d = 18; sin(18)*100.26 - 12/6 = 28.98 -> 28; cos(18)*100.26 = 95.35 -> 95;
    //          phase 10.5: sin*300 = 54.67 -> 54; 100.26 / 3 = 33.42 -> 33
    {1, {30, -12, 0.18f, 100.0f, 10.0f}, 28, 95, 54, 33},
    // field 2: d = 245; sin(245)*402.58 + 45/6 = -357.86 -> -357; cos(245)*402.58 = -170.14 -> -170;
    //          phase 100.5 -> 294.98 -> 294; 402.58 / 3 -> 134
    {2, {200, 45, 2.5f, 400.0f, 100.0f}, -357, -170, 294, 134},
    // field 3: d = 373; sideways = sin(373)*703.08 + 250/6 = 199.1586 (kept as a float);
    //          cos(373)*703.08 = 685.06 -> 685; phase 45.5 -> 213.98 -> 213; 703.08 / 3 -> 234
    {3, {123, 250, 3.0f, 700.0f, 45.0f}, 0, 685, 213, 234},
    // field 4: d = 200; sin(200)*804.08 - 100/6 = -291.01 -> -291; cos(200)*804.08 = -755.59 -> -755;
    //          phase 200.5 -> -105.06 -> -105; 804.08 / 3 = 268.03 -> 268
    {4, {300, -100, 4.0f, 800.0f, 200.0f}, -291, -755, -105, 268},
};

TEST(ParticleFieldStep, OneStepFollowsTheFormulasInEveryField) {
  FreshFrame();
  for (const StepCase& c : kStepCases) {
    SCOPED_TRACE(c.field);
    const ParticleField f = SteppedOnce(c.field, c.before);

    const float speed = c.before.speed + 0.08f;
    const float distance = c.before.distance + speed;
    EXPECT_EQ(f.speed[0], speed);
    EXPECT_EQ(f.distance[0], distance);
    EXPECT_EQ(f.phase[0], c.before.phase + 0.5f);
    EXPECT_EQ(f.angle[0], c.before.angle) << "no restart below 980";
    EXPECT_EQ(f.offsetY[0], c.offsetY);
    EXPECT_EQ(f.wobble[0], c.wobble);
    if (c.field == 3) {
      const double d = c.before.angle + c.before.wobble;
      const double sideways = std::sin(d * kDeg) * distance + 41; // 250 / 6 = 41
      EXPECT_EQ(f.offsetXFloat[0], static_cast<float>(sideways));
      EXPECT_NEAR(f.offsetXFloat[0], 199.1586f, 1e-4f) << "field 3 keeps the fraction";
    } else {
      EXPECT_EQ(f.offsetX[0], c.offsetX);
    }
    const DrawingState& s = CurrentDrawingState();
    EXPECT_EQ(s.color_alpha, c.before.distance / 180.0f) << "alpha from the distance before the step";
    EXPECT_EQ(s.color_red, c.grey);
    EXPECT_EQ(s.color_green, c.grey);
    EXPECT_EQ(s.color_blue, c.grey);
    EXPECT_EQ(RandomState(), 4660) << "a step without restart draws no random number";
    if (c.field == 4) {
      EXPECT_EQ(s.tform_rot, distance) << "field 4 leaves its distance as the rotation";
    } else {
      EXPECT_EQ(s.tform_rot, 0.0f) << "only field 4 turns";
    }
  }
}

// Negative sums truncate toward zero, and the wobble's sixth divides as integers.
struct TruncCase {
  int32_t field;
  Particle before;
  float offsetX;   // compared as float for field 3, as integer otherwise
  int32_t offsetY;
  int32_t wobble;
  const char* what;
};

const TruncCase kTruncCases[] = {
    // d = 1: sin(1)*17.19 - 7/6 = 0.30 - 1 = -0.70 -> 0 (floor would give -1)
    {1, {8, -7, 0.0f, 17.11f, 0.0f}, 0.0f, 17, 2, "sum of -0.7 gives offsetX 0"},
    // d = 1: sin(1)*120.33 - 1 = 1.10 -> 1; with -7/6.0 it would be 0.93 -> 0, with floor -2 it would be 0
    {1, {8, -7, 0.0f, 120.25f, 0.0f}, 1.0f, 120, 2, "wobble -7 contributes -1"},
    // d = 91: cos(91)*40.11 = -0.70 -> 0; phase -0.5: sin*300 = -2.62 -> -2
    {2, {98, -7, 0.0f, 40.03f, -1.0f}, 39.0f, 0, -2, "negative offsetY and wobble toward zero"},
    // field 3 keeps the -0.70 as it is
    {3, {8, -7, 0.0f, 17.11f, 0.0f}, -0.69999313f, 17, 2, "field 3 keeps a negative fraction"},
};

TEST(ParticleFieldStep, NegativeValuesTruncateTowardZero) {
  FreshFrame();
  for (const TruncCase& c : kTruncCases) {
    SCOPED_TRACE(c.what);
    const ParticleField f = SteppedOnce(c.field, c.before);
    if (c.field == 3) {
      EXPECT_NEAR(f.offsetXFloat[0], c.offsetX, 1e-6f);
    } else {
      EXPECT_EQ(f.offsetX[0], static_cast<int32_t>(c.offsetX));
    }
    EXPECT_EQ(f.offsetY[0], c.offsetY);
    EXPECT_EQ(f.wobble[0], c.wobble);
  }
}

// ---------------------------------------------------------------- restart

TEST(ParticleFieldRestart, ExactlyAtTheLimitStaysJustBeyondRestarts) {
  FreshFrame();
  // speed 0.92f + 0.08f = 1.0f exactly; 979 + 1 = 980, 979.01f + 1 = 980.01f.
  ASSERT_EQ(0.92f + 0.08f, 1.0f);
  for (int32_t number = 1; number <= 4; ++number) {
    SCOPED_TRACE(number);
    const ParticleField f = SteppedOnce(number, {90, 0, 0.92f, 979.0f, 0.0f});
    EXPECT_EQ(f.distance[0], 980.0f) << "exactly 980 is not restarted";
    EXPECT_EQ(f.speed[0], 1.0f);
    EXPECT_EQ(f.angle[0], 90);
    EXPECT_EQ(RandomState(), 4660);
    EXPECT_EQ(CurrentDrawingState().color_red, 326) << "grey 980 / 3, limited only when sent";
  }
}

TEST(ParticleFieldRestart, RestartStepDrawsAtTheOldPlaceWithGreyAndSizeZero) {
  FreshFrame();
  ResetRandom();
  const int32_t newAngle = static_cast<int32_t>(std::trunc(RandomBetween(360.0, 0.0)));
  for (int32_t number = 1; number <= 4; ++number) {
    SCOPED_TRACE(number);
    ParticleField f = CreateParticleField(number, 1);
    Place(&f, 0, {90, 0, 0.92f, 979.01f, 0.0f});
    SetDrawRotation(33.0f);
    ResetRandom();
    Step(&f);
    EXPECT_EQ(f.distance[0], 0.0f);
    EXPECT_EQ(f.speed[0], 0.0f);
    EXPECT_EQ(f.angle[0], newAngle) << "a new direction from the shared sequence";
    // The position of this step survives: sin(90) * 980.01 = 980.01.
    if (number == 3) {
      EXPECT_EQ(f.offsetXFloat[0], 980.01f);
    } else {
      EXPECT_EQ(f.offsetX[0], 980);
    }
    EXPECT_EQ(f.offsetY[0], 0);
    EXPECT_EQ(f.wobble[0], 2);
    const DrawingState& s = CurrentDrawingState();
    EXPECT_EQ(s.color_red, 0) << "drawn with grey 0";
    EXPECT_EQ(s.color_alpha, 979.01f / 180.0f) << "alpha from before the restart";
    EXPECT_EQ(s.tform_rot, number == 4 ? 0.0f : 33.0f)
        << "field 4 hands rotation 0 to the next particle; others leave it alone";
  }
}

// ---------------------------------------------------------------- pixels

TEST(ParticleFieldDraw, Field1OvalLandsAtItsOffsetFromTheCentre) {
  FreshFrame();
  ParticleField f = CreateParticleField(1, 1);
  // d = 270: offsetX = -650, offsetY = 0 -> box (70, 450), 50 x 50, grey 216, opaque.
  Place(&f, 0, {270, 0, 0.0f, 649.92f, 0.0f});
  Step(&f);
  ASSERT_EQ(f.offsetX[0], -650);
  EXPECT_EQ(ReadPixel(95, 475), (Rgb{216, 216, 216})) << "the oval's centre";
  EXPECT_EQ(ReadPixel(117, 475), (Rgb{216, 216, 216})) << "near its right end";
  EXPECT_EQ(ReadPixel(72, 452), (Rgb{0, 0, 0})) << "a box corner lies outside an oval";
  EXPECT_EQ(ReadPixel(66, 475), (Rgb{0, 0, 0}));
  EXPECT_EQ(ReadPixel(124, 475), (Rgb{0, 0, 0}));
  EXPECT_EQ(ReadPixel(95, 504), (Rgb{0, 0, 0}));
}

TEST(ParticleFieldDraw, Field3SquareFollowsTheSwingingCentreAndTheScale) {
  FreshFrame();
  SetDrawScale(1.5f, 1.5f); // what scene 3 finds
  ParticleField f = CreateParticleField(3, 1);
  // phase 90: centre (720 + 50, 450); d = 180: offsetY = -400 -> corner (770, 50),
  // side 400 / 8 = 50, scaled to 75; grey 133.
  Place(&f, 0, {180, 0, 0.0f, 399.92f, 89.5f});
  Step(&f);
  const Rgb grey{133, 133, 133};
  EXPECT_EQ(ReadPixel(772, 52), grey);
  EXPECT_EQ(ReadPixel(842, 122), grey) << "scaled from its corner";
  EXPECT_EQ(ReadPixel(767, 75), (Rgb{0, 0, 0}));
  EXPECT_EQ(ReadPixel(795, 47), (Rgb{0, 0, 0}));
  EXPECT_EQ(ReadPixel(848, 75), (Rgb{0, 0, 0}));
  EXPECT_EQ(ReadPixel(795, 128), (Rgb{0, 0, 0}));
}

// Field 4's first square takes the rotation found; each later one the
// distance of the particle before it.
TEST(ParticleFieldDraw, Field4TurnsEachSquareByWhatCameBefore) {
  FreshFrame();
  SetDrawRotation(45.0f);
  ParticleField f = CreateParticleField(4, 2);
  // Particle 0: d = 90, distance 450 -> corner (720 + 450 + 2, 450), side 90, grey 150,
  // turned 45 degrees clockwise about its corner: a diamond below the corner.
  Place(&f, 0, {90, 0, 0.0f, 449.92f, 0.0f});
  // Particle 1: d = 270, distance 500 -> corner (720 - 500 + 2, 450), side 100, grey 166,
  // turned by particle 0's 450 degrees (a quarter turn): it covers x 122..222, y 450..550.
  Place(&f, 1, {270, 0, 0.0f, 499.92f, 0.0f});
  Step(&f);
  const Rgb grey0{150, 150, 150};
  const Rgb grey1{166, 166, 166};
  const Rgb black{0, 0, 0};
  EXPECT_EQ(ReadPixel(1140, 513), grey0) << "left of the corner: only the 45-degree square";
  EXPECT_EQ(ReadPixel(1172, 560), grey0);
  EXPECT_EQ(ReadPixel(1230, 470), black) << "inside the unturned square, outside the diamond";
  EXPECT_EQ(ReadPixel(172, 500), grey1) << "quarter turn: the square lies left of its corner";
  EXPECT_EQ(ReadPixel(125, 547), grey1);
  EXPECT_EQ(ReadPixel(272, 500), black) << "where an unturned square would be";
  EXPECT_EQ(CurrentDrawingState().tform_rot, f.distance[1]);
}

// ---------------------------------------------------------------- allocation

// Counted twice: with drawing suspended, so only the step and the 2D layer's
// bookkeeping run; and drawing for real, after a warm-up step finished by
// glFinish, because Mesa's software renderer compiles its pipeline for a new
// state through operator new (its work, not the step's).
TEST(ParticleFieldStep, AStepAllocatesNothing) {
  EnsureTestDisplay();
  SetBlend(kBlendAlpha);
  const int32_t counts[4] = {400, 400, 700, 500};
  for (const bool drawing : {false, true}) {
    for (int32_t number = 1; number <= 4; ++number) {
      SCOPED_TRACE(testing::Message() << "field " << number << (drawing ? " drawn" : " suspended"));
      ParticleField f = CreateParticleField(number, counts[number - 1]);
      Seed(&f);
      if (drawing) {
        Step(&f);
        glFinish();
      } else {
        SuspendDrawing();
      }
      const long before = NewCalls();
      CountNewCalls(true);
      for (int32_t k = 0; k < 3; ++k) Step(&f);
      CountNewCalls(false);
      const long allocations = NewCalls() - before;
      if (drawing) {
        glFinish();
      } else {
        ResumeDrawing();
      }
      EXPECT_EQ(allocations, 0) << "operator new called during Step";
    }
  }
  ResetRandom();
}

} // namespace

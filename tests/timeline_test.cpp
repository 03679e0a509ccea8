// The scene timeline on the real off-screen display, driven by a scripted clock.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <vector>

#include "demo/startup.h"
#include "demo/timeline.h"
#include "glow/capture.h"
#include "platform/audio/sound.h"
#include "platform/gfx/display.h"
#include "platform/gfx/draw2d.h"
#include "platform/os/clock.h"
#include "scenes/random.h"
#include "scenes/stage.h"
#include "tests/support/gl_display.h"

namespace {

struct FrameRecord {
  int64_t frame;
  int32_t scene;
  float elapsedBefore; // timeline's elapsed when the frame starts (previous frame's)
  DrawingState state;  // drawing state the frame's first content finds
};

enum class RunEnd { Finished, Stopped };

// A run whose clock reading for frame k comes from a function of k.
struct ScriptedRun {
  std::function<int32_t(int64_t)> clockForFrame;
  std::function<bool(int64_t)> stopAtFrame;
  std::vector<FrameRecord> started;
  std::vector<int64_t> presented;
  bool catchUp = false;     // take the steps a late reading missed, as the live run does
  int64_t frameInHand = 0;  // the frame number the clock was read for
};

// The live run's host calls with the script's clock and stop test in place
// of the real clock and window events.
FrameHost ScriptedHost(ScriptedRun* script) {
  FrameHost host;
  host.context = script;
  host.readClock = [](void* context, int64_t frame) {
    auto* s = static_cast<ScriptedRun*>(context);
    s->frameInHand = frame;
    return s->clockForFrame(frame);
  };
  host.stopRequested = [](void* context) {
    auto* s = static_cast<ScriptedRun*>(context);
    return s->stopAtFrame && s->stopAtFrame(s->frameInHand);
  };
  host.catchUp = script->catchUp;
  host.starting = [](void* context, const DemoRun& run) {
    static_cast<ScriptedRun*>(context)->started.push_back(
        FrameRecord{run.frame, run.scene, run.values.elapsed, CurrentDrawingState()});
  };
  host.shown = [](void* context, const DemoRun& run) {
    static_cast<ScriptedRun*>(context)->presented.push_back(run.frame);
  };
  return host;
}

class TimelineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureTestDisplay();
    static bool captureReady = false;
    if (!captureReady) captureReady = InitCaptureTextures(W, H);
    ASSERT_TRUE(captureReady);
    SelectSoundOutput(SoundOutput::Manual);
    StartFreshRun();
  }

  // A run at its start, as start-up leaves it: seeded fields, the music playing.
  void StartFreshRun() {
    run = DemoRun{};
    ResetRandom();
    ResetDrawingState();
    SetBlend(kBlendAlpha);
    SetClsColor(0, 0, 0);
    SetDrawRotation(0.0f);
    const int32_t sizes[4] = {400, 400, 700, 500};
    for (int32_t i = 0; i < 4; ++i) {
      demo.fields[i] = CreateParticleField(i + 1, sizes[i]);
      Seed(&demo.fields[i]);
    }
    music.rate = 44100;
    music.channels = 2;
    music.frames = 44100;
    music.samples.assign(static_cast<size_t>(music.frames * 2), 1000);
    demo.music = &music;
    demo.musicChannel = Play(&music);
    demo.startMark = 5000.0f;
  }

  // The live run's frames, with the scripted clock and stop test.
  RunEnd Run(ScriptedRun* script) {
    const FrameHost host = ScriptedHost(script);
    for (;;) {
      const FrameOutcome outcome = RunFrame(&run, host).outcome;
      if (outcome == FrameOutcome::Stopped) return RunEnd::Stopped;
      if (outcome == FrameOutcome::Ended) return RunEnd::Finished;
    }
  }

  // Clock reading that gives elapsed = ms for a start mark of 5000.
  static int32_t At(int32_t ms) { return 5000 + ms; }

  std::vector<int32_t> ScenesOf(const ScriptedRun& script) {
    std::vector<int32_t> scenes;
    for (const FrameRecord& r : script.started) scenes.push_back(r.scene);
    return scenes;
  }

  DemoRun run;
  DemoResources& demo = run.resources;
  TimelineValues& values = run.values;
  TSound music;
};

TEST_F(TimelineTest, SceneOneDrawsAFrameEvenWhenTheClockIsAlreadyPastItsMark) {
  ScriptedRun script;
  // The first reading is already past scene 1's mark and far into scene 2.
  script.clockForFrame = [](int64_t k) { return At(static_cast<int32_t>(20000 + k * 20000)); };
  EXPECT_EQ(Run(&script), RunEnd::Finished);
  ASSERT_FALSE(script.started.empty());
  EXPECT_EQ(script.started[0].scene, 1) << "the first loop test uses the initial elapsed of 0";
  EXPECT_EQ(script.started.size(), script.presented.size());
}

TEST_F(TimelineTest, TheFramePassingAMarkIsDrawnInItsOwnScene) {
  ScriptedRun script;
  // 17100 ms, then 17300 ms (past 17.2 s), then on.
  const std::vector<int32_t> readings = {17100, 17300, 17400, 140000};
  script.clockForFrame = [&](int64_t k) { return At(readings[std::min<size_t>(k, readings.size() - 1)]); };
  Run(&script);
  ASSERT_GE(script.started.size(), 3u);
  EXPECT_EQ(script.started[0].scene, 1);
  EXPECT_EQ(script.started[1].scene, 1) << "the frame reading 17.3 s still belongs to scene 1";
  EXPECT_EQ(script.started[2].scene, 2) << "scene 2 begins with the following frame";
  EXPECT_EQ(script.presented.size(), script.started.size());
}

TEST_F(TimelineTest, AStalledClockSkipsScenesButTheirEntryStepsStillTakeEffect) {
  ScriptedRun script;
  values.musicVolume = 0.25f;
  // Scene 5 runs two frames, then the clock jumps past scenes 6, 7 and 8.
  script.clockForFrame = [](int64_t k) {
    if (k == 0) return At(62000);  // first frame in scene 1 (test used 0): then scenes 2..4 skip
    if (k <= 2) return At(63000);  // scene 5
    return At(200000);
  };
  EXPECT_EQ(Run(&script), RunEnd::Finished);
  const std::vector<int32_t> expected = {1, 5, 5, 5};
  EXPECT_EQ(ScenesOf(script), expected);
  // Scene 6's entry reset the angle, 7's set alpha 1, 8's the music level.
  EXPECT_EQ(values.figureAngle, 0.0f);
  EXPECT_EQ(CurrentDrawingState().color_alpha, 1.0f);
  EXPECT_EQ(CurrentDrawingState().blend_mode, kBlendAlpha);
  EXPECT_EQ(values.musicVolume, 1.0f);
}

TEST_F(TimelineTest, EscapeIsSeenAtTheNextFrameAndNothingMoreIsPresented) {
  ScriptedRun script;
  script.clockForFrame = [](int64_t k) { return At(static_cast<int32_t>(k * 17)); };
  // A real key event, as the window system would deliver it, before frame 3.
  script.stopAtFrame = [](int64_t k) {
    if (k == 3) {
      SDL_Event down{};
      down.type = SDL_KEYDOWN;
      down.key.keysym.sym = SDLK_ESCAPE;
      down.key.state = SDL_PRESSED;
      SDL_PushEvent(&down);
    }
    return PumpWindowEvents().escapePresses != 0;
  };
  EXPECT_EQ(Run(&script), RunEnd::Stopped);
  EXPECT_EQ(script.presented.size(), 3u) << "frames 0..2 presented, frame 3 ended at its query";
  SDL_Event up{};
  up.type = SDL_KEYUP;
  up.key.keysym.sym = SDLK_ESCAPE;
  SDL_PushEvent(&up);
  PumpWindowEvents();
}

TEST_F(TimelineTest, EachSceneFindsTheDrawingStateItsContentExpects) {
  ScriptedRun script;
  // Two frames per scene, at times inside each scene (after scene 1's picture time).
  const std::vector<int32_t> readings = {9000, 17300, 26000, 34800, 40000, 58900, 59000, 61300,
                                       62000, 79300, 80000, 95300, 96000, 114300, 115000, 129100};
  script.clockForFrame = [&](int64_t k) { return At(readings[std::min<size_t>(k, readings.size() - 1)]); };
  Run(&script);
  auto first = [&](int32_t scene, int32_t nth) -> const FrameRecord* {
    int32_t seen = 0;
    for (const FrameRecord& r : script.started)
      if (r.scene == scene && seen++ == nth) return &r;
    return nullptr;
  };
  for (int32_t scene = 1; scene <= 8; ++scene) ASSERT_NE(first(scene, 1), nullptr) << "scene " << scene;

  // Scene 1: defaults in the first frame; after a frame that drew the picture, scale 1.5, alpha 1.
  EXPECT_EQ(first(1, 0)->state.tform_scale_x, 1.0f);
  EXPECT_EQ(first(1, 0)->state.color_alpha, 1.0f);
  EXPECT_EQ(first(1, 1)->state.tform_scale_x, 1.5f);
  EXPECT_EQ(first(1, 1)->state.color_alpha, 1.0f);
  // Scene 3's field finds the scale 1.5 left by scene 2's picture.
  EXPECT_EQ(first(3, 0)->state.tform_scale_x, 1.5f);
  EXPECT_EQ(first(3, 0)->state.tform_rot, 0.0f);
  // Scene 5: full white, scale 1.5, additive blending (alpha 0.1 is set as the frame starts).
  EXPECT_EQ(first(5, 0)->state.color_red, 256);
  EXPECT_EQ(first(5, 0)->state.tform_scale_x, 1.5f);
  EXPECT_EQ(first(5, 0)->state.blend_mode, kBlendAdditive);
  // Scene 6: white at alpha 0.1 and scale 1.5, alpha blending.
  EXPECT_EQ(first(6, 0)->state.color_red, 256);
  EXPECT_EQ(first(6, 0)->state.color_alpha, 0.1f);
  EXPECT_EQ(first(6, 0)->state.tform_scale_x, 1.5f);
  EXPECT_EQ(first(6, 0)->state.blend_mode, kBlendAlpha);
  // Scene 7: the first frame inherits scale 1.5 and the last bar's rotation, later 1.3 and 0.
  EXPECT_EQ(first(7, 0)->state.tform_scale_x, 1.5f);
  EXPECT_NE(first(7, 0)->state.tform_rot, 0.0f);
  EXPECT_EQ(first(7, 1)->state.tform_scale_x, 1.3f);
  EXPECT_EQ(first(7, 1)->state.tform_rot, 0.0f);
  EXPECT_EQ(first(7, 0)->state.color_alpha, 1.0f);
}

TEST_F(TimelineTest, TheMusicFadesByOneHundredthPerFrameOfTheLastScene) {
  ScriptedRun script;
  // Jump into scene 8 at once, then 60 frames a second until the end.
  script.clockForFrame = [](int64_t k) { return At(static_cast<int32_t>(115000 + k * 1000 / 60)); };
  std::vector<std::pair<float, int32_t>> seen;
  script.stopAtFrame = [&](int64_t) {
    seen.emplace_back(demo.musicChannel->level, demo.musicChannel->attenuation);
    return false;
  };
  values.musicVolume = 0.5f;
  Run(&script);
  // seen[i] is the channel after i frames of scene 8 (seen[0], seen[1] before any scene-8 frame).
  ASSERT_GT(seen.size(), 110u);
  size_t scene8Start = 0;
  while (scene8Start < script.started.size() && script.started[scene8Start].scene != 8) ++scene8Start;
  ASSERT_LT(scene8Start, script.started.size());
  float level = 1.0f;
  for (size_t n = 1; n <= 101; ++n) {
    level = level - 0.01f;
    const auto& [channelLevel, attenuation] = seen[scene8Start + n];
    EXPECT_EQ(channelLevel, level) << "after " << n << " frames";
    EXPECT_EQ(attenuation, AttenuationForLevel(level)) << "after " << n << " frames";
  }
  EXPECT_EQ(seen[scene8Start + 1].second, -10) << "0.99 attenuates by 0.1 dB";
  EXPECT_EQ(seen[scene8Start + 101].second, -10000) << "silent once the level is negative";
}

// The live run's frames with a scripted clock and a machine too slow (or too
// fast) for 60 frames a second: steps taken without drawing, then the frame.
struct SteppedRun {
  std::vector<int64_t> stepsPerFrame;  // steps each drawn frame took, its own included
  int64_t dropped = 0;
  float lastElapsed = 0.0f;
};

class CatchUpTest : public TimelineTest {
 protected:
  void SetUp() override {
    TimelineTest::SetUp();
    demo.startMark = 0.0f;
    SetDrawing(&run, Drawing::Off);  // the steps, not the pictures, are under test
  }
  void TearDown() override { SetDrawing(&run, Drawing::On); }

  // Reading k is the clock for the k-th call, whatever frame the run is at.
  SteppedRun RunWithClock(const std::function<int32_t(int64_t)>& clockForFrame) {
    ScriptedRun script;
    int64_t call = 0;
    script.clockForFrame = [&](int64_t) { return clockForFrame(call++); };
    script.catchUp = true;
    const FrameHost host = ScriptedHost(&script);
    SteppedRun result;
    for (;;) {
      const int64_t before = run.frame;
      const FrameResult frame = RunFrame(&run, host);
      if (frame.outcome != FrameOutcome::Shown) break;
      result.stepsPerFrame.push_back(run.frame - before - frame.caught.dropped);
      result.dropped += frame.caught.dropped;
      result.lastElapsed = frame.elapsed;
    }
    return result;
  }

  static std::vector<int64_t> SceneLengths(const DemoRun& r) {
    std::vector<int64_t> lengths;
    for (int32_t s = 1; s < kSceneCount; ++s) lengths.push_back(r.sceneFirstFrame[s] - r.sceneFirstFrame[s - 1]);
    lengths.push_back(r.frame - r.sceneFirstFrame[kSceneCount - 1]);
    return lengths;
  }
};

TEST_F(CatchUpTest, ASixtyHertzClockTakesOneStepPerFrame) {
  const SteppedRun stepped = RunWithClock([](int64_t k) { return VirtualMillisForFrame(k); });
  ASSERT_EQ(stepped.stepsPerFrame.size(), 7741u) << "frames 0..7740, as the render mode draws";
  for (size_t i = 0; i < stepped.stepsPerFrame.size(); ++i)
    ASSERT_EQ(stepped.stepsPerFrame[i], 1) << "frame " << i;
}

TEST_F(CatchUpTest, FiftyMillisecondFramesTakeThreeStepsAndEndEachSceneInStep) {
  DemoRun reference;
  reference.resources.startMark = 0.0f;
  SetDrawing(&reference, Drawing::Off);
  while (RunFrame(&reference, FrameHost{}).outcome == FrameOutcome::Shown) {  // the 60 Hz run, the values alone
  }
  const SteppedRun stepped = RunWithClock([](int64_t k) { return static_cast<int32_t>(k * 50); });
  ASSERT_GT(stepped.stepsPerFrame.size(), 10u);
  for (size_t i = 2; i < stepped.stepsPerFrame.size(); ++i)
    ASSERT_EQ(stepped.stepsPerFrame[i], 3) << "frame " << i;
  const std::vector<int64_t> expected = SceneLengths(reference);
  const std::vector<int64_t> got = SceneLengths(run);
  for (int32_t s = 0; s < kSceneCount; ++s)
    EXPECT_LE(std::abs(got[s] - expected[s]), 1) << "steps of scene " << s + 1;
}

TEST_F(CatchUpTest, AStallIsCaughtUpInOneFrameAndALongOneAfterASecondOfSteps) {
  // 60 Hz, with a 400 ms stall before frame 100 and a 10 s one before frame 1000.
  const SteppedRun stepped = RunWithClock([](int64_t k) {
    int64_t millis = k * 1000 / 60;
    if (k >= 100) millis += 400;
    if (k >= 1000) millis += 10000;
    return static_cast<int32_t>(millis);
  });
  ASSERT_GT(stepped.stepsPerFrame.size(), 1001u);
  EXPECT_EQ(stepped.stepsPerFrame[99], 1);
  // 400 ms are 24 steps: 23 taken without drawing, the frame draws the 24th
  // (the newest but one: a step behind the clock is let be).
  EXPECT_EQ(stepped.stepsPerFrame[100], 24) << "the stall caught up in one frame";
  EXPECT_EQ(stepped.stepsPerFrame[101], 1) << "in step again";
  EXPECT_EQ(stepped.stepsPerFrame[1000], kMaxCatchUpSteps + 1) << "a second of steps, then the frame's own";
  EXPECT_EQ(stepped.dropped, 600 - kMaxCatchUpSteps) << "the rest of the 10 s let go";
  EXPECT_EQ(stepped.stepsPerFrame[1001], 1);
}

TEST_F(TimelineTest, ARunStartedJustBeforeTheCounterWrapsStillEndsAt129Seconds) {
  // The machine's monotonic clock is 20 s short of 2^31 ms (24.9 days up)
  // when the run starts, half a second after the process did.
  constexpr int64_t kStart = (int64_t{1} << 31) - 20000;
  constexpr int64_t kOrigin = kStart - 500;
  demo.startMark = static_cast<float>(ClockMillisAt(kStart, kOrigin));
  SetDrawing(&run, Drawing::Off);
  ScriptedRun script;
  script.clockForFrame = [](int64_t k) { return ClockMillisAt(kStart + k * 1000 / 60, kOrigin); };
  EXPECT_EQ(Run(&script), RunEnd::Finished);
  SetDrawing(&run, Drawing::On);
  EXPECT_EQ(script.presented.size(), 7741u) << "129 s of 60 Hz frames";
  EXPECT_FLOAT_EQ(SceneTime(values.elapsed), 129.0f);
}

// Catch-up against drawing: a live loop that takes the missed steps without
// drawing must leave everything as a run that draws every one of those steps
// at the same elapsed values. Both start from the same point, reached with
// drawing suspended, and draw (glow included) from there on.
struct ClockScript {
  const char* name;
  int32_t fromMillis;     // both runs step here first, without drawing
  int32_t untilMillis;    // the live run's last reading is before this
  int32_t frameMillis;    // between the live run's readings
  int32_t stallAtMillis;  // one reading comes this much late...
  int32_t stallMillis;    // ...and every later one too; 0 for none
};

void PrintTo(const ClockScript& c, std::ostream* os) { *os << c.name; }

// A step as the live run took it: frame number, the elapsed it was given,
// and whether the live run drew it.
struct TakenStep {
  int64_t frame;
  float elapsed;
  bool drawn;
};

// What the two runs must agree on.
struct RunOutcome {
  int32_t randomState = 0;
  ParticleField fields[kFieldCount];
  TimelineValues values;
  DrawingState drawing;
  float channelLevel = 0.0f;
  int32_t scene = 0;
  int64_t frame = 0;
};

class ClockScriptTest : public TimelineTest, public ::testing::WithParamInterface<ClockScript> {
 protected:
  void StartAt(int32_t millis) {
    StartFreshRun();
    demo.startMark = 0.0f;
    ASSERT_TRUE(SkipToFrame(&run, FramesBeforeMillis(millis)));
  }

  // The live run's frames with the script's clock; returns every step taken.
  std::vector<TakenStep> LiveRun(const ClockScript& c) {
    std::vector<TakenStep> steps;
    int64_t call = 0;
    int64_t reading = 0;
    ScriptedRun script;
    script.clockForFrame = [&](int64_t) {
      reading = c.fromMillis + call++ * c.frameMillis;
      if (c.stallMillis > 0 && reading >= c.stallAtMillis) reading += c.stallMillis;
      return static_cast<int32_t>(reading);
    };
    script.stopAtFrame = [&](int64_t) { return reading >= c.untilMillis; };
    script.catchUp = true;
    const FrameHost host = ScriptedHost(&script);
    for (;;) {
      const int64_t before = run.frame;
      const FrameResult frame = RunFrame(&run, host);
      if (frame.outcome != FrameOutcome::Shown) break;
      // Steps taken without drawing belong to the virtual clock's reading.
      for (int64_t k = before + frame.caught.dropped; k < frame.frame; ++k) {
        steps.push_back(TakenStep{k, static_cast<float>(VirtualMillisForFrame(k)), false});
      }
      steps.push_back(TakenStep{frame.frame, frame.elapsed, true});
    }
    return steps;
  }

  // Every step drawn, at the elapsed the live run gave it (the start mark is 0).
  void DrawEveryStep(const std::vector<TakenStep>& steps) {
    float stepElapsed = 0.0f;
    FrameHost host;
    host.context = &stepElapsed;
    host.readClock = [](void* elapsed, int64_t) { return static_cast<int32_t>(*static_cast<float*>(elapsed)); };
    for (const TakenStep& step : steps) {
      run.frame = step.frame; // a long stall's dropped steps are skipped alike
      stepElapsed = step.elapsed;
      if (RunFrame(&run, host).outcome != FrameOutcome::Shown) break;
    }
  }

  RunOutcome Outcome() {
    RunOutcome outcome;
    outcome.randomState = RandomState();
    for (int32_t i = 0; i < kFieldCount; ++i) outcome.fields[i] = demo.fields[i];
    outcome.values = values;
    outcome.drawing = CurrentDrawingState();
    outcome.channelLevel = demo.musicChannel->level;
    outcome.scene = run.scene;
    outcome.frame = run.frame;
    return outcome;
  }
};

void ExpectSameFields(const ParticleField& got, const ParticleField& want, int32_t number) {
  EXPECT_EQ(got.angle, want.angle) << "field " << number;
  EXPECT_EQ(got.speed, want.speed) << "field " << number;
  EXPECT_EQ(got.offsetX, want.offsetX) << "field " << number;
  EXPECT_EQ(got.offsetXFloat, want.offsetXFloat) << "field " << number;
  EXPECT_EQ(got.offsetY, want.offsetY) << "field " << number;
  EXPECT_EQ(got.distance, want.distance) << "field " << number;
  EXPECT_EQ(got.wobble, want.wobble) << "field " << number;
  EXPECT_EQ(got.phase, want.phase) << "field " << number;
}

void ExpectSameDrawing(const DrawingState& got, const DrawingState& want) {
  EXPECT_EQ(got.color_red, want.color_red);
  EXPECT_EQ(got.color_green, want.color_green);
  EXPECT_EQ(got.color_blue, want.color_blue);
  EXPECT_EQ(got.color_alpha, want.color_alpha);
  EXPECT_EQ(got.clscolor_red, want.clscolor_red);
  EXPECT_EQ(got.clscolor_green, want.clscolor_green);
  EXPECT_EQ(got.clscolor_blue, want.clscolor_blue);
  EXPECT_EQ(got.blend_mode, want.blend_mode);
  EXPECT_EQ(got.tform_rot, want.tform_rot);
  EXPECT_EQ(got.tform_scale_x, want.tform_scale_x);
  EXPECT_EQ(got.tform_scale_y, want.tform_scale_y);
  EXPECT_EQ(got.tform_ix, want.tform_ix);
  EXPECT_EQ(got.tform_iy, want.tform_iy);
  EXPECT_EQ(got.tform_jx, want.tform_jx);
  EXPECT_EQ(got.tform_jy, want.tform_jy);
}

TEST_P(ClockScriptTest, CatchingUpEndsWhereDrawingEveryStepEnds) {
  const ClockScript& c = GetParam();
  StartAt(c.fromMillis);
  const std::vector<TakenStep> steps = LiveRun(c);
  const RunOutcome live = Outcome();
  const auto undrawn = std::count_if(steps.begin(), steps.end(), [](const TakenStep& t) { return !t.drawn; });
  ASSERT_GT(undrawn, 10) << "the script must make the live run catch up";

  StartAt(c.fromMillis);
  DrawEveryStep(steps);
  const RunOutcome drawn = Outcome();

  EXPECT_EQ(live.scene, drawn.scene);
  EXPECT_EQ(live.frame, drawn.frame);
  EXPECT_EQ(live.randomState, drawn.randomState) << "the same restarts drew from the generator";
  for (int32_t i = 0; i < kFieldCount; ++i) ExpectSameFields(live.fields[i], drawn.fields[i], i + 1);
  EXPECT_EQ(live.values.elapsed, drawn.values.elapsed);
  EXPECT_EQ(live.values.fadeLevel, drawn.values.fadeLevel);
  EXPECT_EQ(live.values.swingCounter, drawn.values.swingCounter);
  EXPECT_EQ(live.values.figureAngle, drawn.values.figureAngle);
  EXPECT_EQ(live.values.musicVolume, drawn.values.musicVolume);
  ExpectSameDrawing(live.drawing, drawn.drawing);
  EXPECT_EQ(live.channelLevel, drawn.channelLevel);
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, ClockScriptTest,
    ::testing::Values(
        // 60 Hz readings in scene 1 (its picture and bloom showing), one 400 ms late.
        ClockScript{"StallInScene1", 9300, 10100, 17, 9500, 400},
        // 50 ms frames: three steps a frame, two of them undrawn, over a scene change.
        ClockScript{"FiftyMillisAcrossScene2", 16900, 17500, 50, 0, 0},
        ClockScript{"FiftyMillisAcrossScene6", 78900, 79500, 50, 0, 0},
        ClockScript{"FiftyMillisAcrossScene7", 94900, 95500, 50, 0, 0},
        ClockScript{"FiftyMillisInScene8", 120000, 121000, 50, 0, 0}),
    [](const ::testing::TestParamInfo<ClockScript>& info) { return std::string(info.param.name); });

// Skipping steps the frames without drawing them and hands drawing back as
// the caller had it: on, over a cleared back buffer; or still suspended.
TEST_F(TimelineTest, SkipToFrameStepsWithoutDrawingAndLeavesDrawingAsItFoundIt) {
  SetColor(255, 255, 255);
  DrawRect(0.0f, 0.0f, static_cast<float>(W), static_cast<float>(H));
  ASSERT_EQ(ReadPixel(W / 2, H / 2), (Rgb{255, 255, 255}));
  ASSERT_TRUE(SkipToFrame(&run, 120));
  EXPECT_EQ(run.frame, 120);
  EXPECT_FALSE(DrawingSuspended());
  const std::vector<uint8_t> frame = ReadBackBufferRgb();
  EXPECT_EQ(std::count(frame.begin(), frame.end(), uint8_t{0}), static_cast<std::ptrdiff_t>(frame.size()))
      << "nothing drawn, the back buffer cleared";
  ASSERT_TRUE(SkipToFrame(&run, 60)) << "already past: nothing to do";
  EXPECT_EQ(run.frame, 120);
  SetDrawing(&run, Drawing::Off);
  ASSERT_TRUE(SkipToFrame(&run, 180));
  EXPECT_EQ(run.frame, 180);
  EXPECT_EQ(run.drawing, Drawing::Off) << "the caller's choice stays";
  EXPECT_TRUE(DrawingSuspended());
  EXPECT_FALSE(SkipToFrame(&run, 100000)) << "the last scene ends first";
  SetDrawing(&run, Drawing::On);
}

// Drawing off, the frames of every scene run all their steps (glow effects
// included) and leave the back buffer as it was.
TEST_F(TimelineTest, FramesWithDrawingOffLeaveTheBackBufferAsItWas) {
  demo.startMark = 0.0f;
  SetColor(200, 100, 50);
  DrawRect(100.0f, 100.0f, 300.0f, 200.0f);
  const std::vector<uint8_t> before = ReadBackBufferRgb();
  SetDrawing(&run, Drawing::Off);
  for (const Scene& scene : kScenes) {
    // Half a second before the scene's end: inside it, after scene 1's picture time.
    ASSERT_TRUE(SkipToFrame(&run, FramesBeforeMillis(static_cast<int64_t>(scene.endMark * 1000.0f) - 500)));
    const int64_t at = run.frame;
    for (int32_t i = 0; i < 2; ++i) ASSERT_EQ(RunFrame(&run, FrameHost{}).outcome, FrameOutcome::Shown);
    EXPECT_EQ(run.frame, at + 2);
    EXPECT_EQ(&kScenes[run.scene - 1], &scene);
  }
  SetDrawing(&run, Drawing::On);
  EXPECT_TRUE(ReadBackBufferRgb() == before) << "a frame with drawing off changed the back buffer";
}

// Frames `from`..`from + count - 1` as the render mode draws them (the frames
// before `from` stepped without drawing), each read back after its present.
std::vector<std::vector<uint8_t>> DrawRenderedFrames(DemoRun* run, int64_t from, int64_t count) {
  std::vector<std::vector<uint8_t>> frames;
  EXPECT_TRUE(SkipToFrame(run, from));
  FrameHost host;  // the 60 Hz virtual clock
  host.context = &frames;
  host.shown = [](void* context, const DemoRun&) {
    static_cast<std::vector<std::vector<uint8_t>>*>(context)->push_back(ReadBackBufferRgb());
  };
  for (int64_t i = 0; i < count && RunFrame(run, host).outcome == FrameOutcome::Shown; ++i) {
  }
  return frames;
}

TEST_F(TimelineTest, ARestartedRunDrawsTheFramesOfAFreshOne) {
  demo.startMark = 0.0f;
  // The first frames, and frames of a later scene, which leave the fields
  // moved, the generator drawn from and the capture textures full.
  const auto firstFrames = DrawRenderedFrames(&run, 0, 3);
  const auto laterFrames = DrawRenderedFrames(&run, 3001, 3);
  ASSERT_EQ(firstFrames.size(), 3u);
  ASSERT_EQ(laterFrames.size(), 3u);
  ASSERT_NE(RandomState(), 4660);
  SetColor(200, 40, 40);
  SetBlend(kBlendAdditive);
  ShutdownSound();
  RestartDemo(&run);
  EXPECT_EQ(run.frame, 0);
  EXPECT_EQ(run.scene, 1);
  demo.musicChannel = Play(&music);
  demo.startMark = 0.0f;
  const auto againFirst = DrawRenderedFrames(&run, 0, 3);
  const auto againLater = DrawRenderedFrames(&run, 3001, 3);
  ASSERT_EQ(againFirst.size(), 3u);
  ASSERT_EQ(againLater.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_TRUE(againFirst[i] == firstFrames[i]) << "frame " << i << " differs after the restart";
    EXPECT_TRUE(againLater[i] == laterFrames[i]) << "frame " << 3001 + i << " differs after the restart";
  }
}

TEST(Clock, CountsFromTheStartOfTheProcess) {
  const int32_t now = ClockMillis();
  EXPECT_GE(now, 0);
  EXPECT_LT(now, 10 * 60 * 1000) << "a test process is minutes old at most, whatever the machine's uptime";
  EXPECT_EQ(ClockMillisAt((int64_t{1} << 32) + 5, 0), 5) << "low 32 bits";
  EXPECT_EQ(ClockMillisAt(int64_t{3} << 30, 0), -(int32_t{1} << 30)) << "read as signed";
}

} // namespace

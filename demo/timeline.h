// timeline: the eight scenes, each a loop of frames that runs until the clock
// passes its end mark, and the one frame function every host calls.
//
// A host (the live run, the web page, the render mode, the benchmarks and the
// tests) starts the demo, then calls RunFrame until it stops presenting:
//   clock reading -> stop test -> steps not drawn in time -> loop test and
//   entry steps of a new scene -> the scene's content and glow effects ->
//   Flip(kSyncToDisplay) -> the host's use of the shown frame -> clear,
//   scene 8's fade, next frame number.
// The render mode's clock is the virtual one (VirtualMillisForFrame), so it
// never needs to catch up.
// Scene content advances by fixed amounts per frame; scene changes follow the
// clock, so the scenes keep step with the music. Nothing here reads a clock,
// the keyboard or a file, and nothing allocates.
#pragma once
#include <cstdint>

#include "scenes/particle_field.h"

struct TImage;
struct TSound;
struct TChannel;

constexpr int32_t kSceneCount = 8;
constexpr int32_t kHeldPictureCount = 7;  // "01.png" .. "07.png"
constexpr int32_t kFieldCount = 4;
constexpr int64_t kFramesPerSecond = 60;  // the display rate the per-frame steps are made for

// Everything start-up creates.
struct DemoResources {
  TImage* pictures[kHeldPictureCount] = {};  // by file number; null where a file did not load
  TSound* music = nullptr;
  TChannel* musicChannel = nullptr;
  float startMark = 0.0f;                    // ms clock reading at the music's first audible sample
  ParticleField fields[kFieldCount];         // fields 1..4
};

// Values the scenes advance, with their initial values.
struct TimelineValues {
  float elapsed = 0.0f;      // ms since startMark, as read at the start of the latest frame
  int32_t fadeLevel = 256;   // opening fade grey
  int32_t swingCounter = 0;  // picture swing, degrees
  float figureAngle = 0.0f;  // rings and fan, degrees
  float musicVolume = 1.0f;  // scene 8 fade level
};

// One run of the demo: what start-up made, the timeline values, where the
// timeline is and how many frames it has begun.
// Whether a frame's steps reach the back buffer. Off: every step runs and
// every value advances as in a drawn frame, but 2D drawing only keeps its
// state and no glow effect runs. Skipping and catching up draw with it off.
enum class Drawing { On, Off };

struct DemoRun {
  DemoResources resources;
  TimelineValues values;
  int32_t scene = 1;          // scene of the frame in hand; kSceneCount + 1 once the last has ended
  bool sceneEntered = false;  // the entry steps of `scene` are done
  int64_t frame = 0;          // number of the frame in hand (0 = the first frame of scene 1)
  int64_t sceneFirstFrame[kSceneCount] = {};  // frame number at which each scene was entered
  Drawing drawing = Drawing::On;              // set through SetDrawing
};

// Slots of DemoResources a scene row names.
enum PictureSlot : int32_t {
  kNoPicture = -1,
  kPicture01, kPicture02, kPicture03, kPicture04, kPicture05, kPicture06, kPicture07,
};
enum FieldSlot : int32_t { kNoField = -1, kField1, kField2, kField3, kField4 };

// One glow effect of a scene's frame, with its arguments.
enum class GlowEffect { None, EchoZoom, ClockEchoZoom, HaloBlur, DownsampleGlow };
struct Tint {
  float red = 0.0f, green = 0.0f, blue = 0.0f;  // 0..1, multiplies the effect's copies
};
struct GlowCall {
  GlowEffect effect = GlowEffect::None;       // None ends a scene's list
  Tint tint = {};                             // EchoZoom, ClockEchoZoom, DownsampleGlow
  float depthStep = 0.0f, angleStep = 0.0f;   // EchoZoom (ClockEchoZoom derives both from elapsed)
  bool nearestFilter = false;                 // DownsampleGlow: stretched in flat blocks, not smoothly
  bool restoreFrame = false;                  // DownsampleGlow: added onto the frame, not alone
};
constexpr int32_t kMaxGlowCalls = 3;

// The scene table: everything a scene does, in the order the frame does it.
struct Scene;
using SceneSteps = void (*)(DemoRun* run, const Scene& row);
struct Scene {
  float endMark = 0.0f;                        // s since the start mark: frames run while t < endMark
  // Both run after the frame's clock reading and stop test (see RunFrame):
  void (*entry)(DemoRun* run) = nullptr;       // before the scene's first loop test; may be null
  void (*beforeFrame)() = nullptr;             // first of every frame's drawing; may be null
  SceneSteps steps = nullptr;                  // content and glow, drawn into the back buffer
  void (*afterPresent)(DemoRun* run) = nullptr;  // after the present and the clear; may be null
  FieldSlot field = kNoField;                  // the particle field `steps` moves
  PictureSlot picture = kNoPicture;            // the held picture `steps` shows
  GlowCall glow[kMaxGlowCalls] = {};           // after the field or figures, before the picture
  GlowCall pictureGlow[kMaxGlowCalls] = {};    // after the picture
};
extern const Scene kScenes[kSceneCount];

// What a host gives RunFrame. Each function gets `context`.
struct FrameHost {
  void* context = nullptr;
  // The clock reading for frame `frame` (ms, on the clock the start mark was
  // read from). Null: the 60 Hz virtual clock, VirtualMillisForFrame(frame).
  int32_t (*readClock)(void* context, int64_t frame) = nullptr;
  // Asked right after the clock reading: true ends the run before anything
  // of the frame happens (Escape, a close request, a stop signal). May be null.
  bool (*stopRequested)(void* context) = nullptr;
  // Live hosts take the steps they had no time to draw (CatchUpSteps).
  bool catchUp = false;
  // The frame's scene is settled and its entry steps done; nothing of the
  // frame is drawn yet. May be null.
  void (*starting)(void* context, const DemoRun& run) = nullptr;
  // The frame has been drawn and presented; the back buffer still holds it
  // (the render mode reads it back here). May be null.
  void (*shown)(void* context, const DemoRun& run) = nullptr;
};

// Steps of the run taken without drawing, and let go after a long stall
// (see CatchUpSteps).
struct CatchUp {
  int64_t taken = 0;
  int64_t dropped = 0;
};

enum class FrameOutcome {
  Shown,    // a frame was drawn and presented (drawing off: stepped only)
  Stopped,  // the host's stop test said so; nothing was drawn
  Ended,    // the last scene has ended; nothing was drawn
};
struct FrameResult {
  FrameOutcome outcome = FrameOutcome::Ended;
  int64_t frame = 0;      // the frame shown
  int32_t scene = 0;      // its scene
  float elapsed = 0.0f;   // its elapsed
  CatchUp caught;         // steps taken before it without drawing, and let go
};

// One frame of the run: the clock, the host's stop test, the steps not drawn
// in time (catchUp), the loop test with the elapsed of the most recent frame
// (moving on through the scenes whose marks have passed and carrying out
// each one's entry steps, so a scene reached after its mark draws no frame
// but still takes effect), the scene's content and glow effects drawn with
// this frame's elapsed, Flip(kSyncToDisplay) (not with drawing off), the
// host's `shown`, then the clear and the scene's after-present steps (scene
// 8's fade).
FrameResult RunFrame(DemoRun* run, const FrameHost& host);

// Turns drawing on or off for the frames that follow (see Drawing). Turning
// it on again leaves the back buffer as it was.
void SetDrawing(DemoRun* run, Drawing drawing);

// Skips to `frame`: the frames before it run at the 60 Hz virtual clock's
// readings with drawing off (positions, counters, angles, scene entries and
// the fade advance as in a drawn run), then drawing is on again over a
// cleared back buffer. When the caller has drawing off already, it stays so
// (and nothing is cleared). Every host that starts partway or catches up
// goes through here. False if the last scene ended first.
bool SkipToFrame(DemoRun* run, int64_t frame);

// Machines that draw fewer than 60 frames a second keep the motion in step
// with the music by taking the steps they had no time to draw: step k belongs
// to the virtual clock's reading for frame k. Before a frame drawn at
// `elapsed`, CatchUpSteps takes without drawing every step whose time has
// come and that was not yet taken, but the newest: that one the frame draws.
// One step behind the clock is let be, so a display that keeps up, whose
// readings wobble around a step's time, never skips one. At most a second of
// steps is taken at once; after a longer stall the steps beyond it are
// dropped and the run goes on from the clock.
constexpr int64_t kMaxCatchUpSteps = kFramesPerSecond;
CatchUp CatchUpSteps(DemoRun* run, float elapsed);

// The demo's length in ms: the last scene's end mark. A start point lies before it.
int64_t DemoMillis();
// The last frame of a whole run: the frame whose clock reaches the last end
// mark is still drawn (7740 for 129 s at 60 a second).
int64_t LastFrame();

// Frames of the 60 Hz virtual clock that come before `millis`: those k with
// floor(k * 1000 / 60) < millis.
int64_t FramesBeforeMillis(int64_t millis);

// Elapsed for a clock reading: the difference formed in double, stored as float.
float ElapsedAt(const DemoRun& run, int32_t clockMillis);
// Milliseconds the 60 Hz virtual clock shows at frame k: floor(k * 1000 / 60).
int32_t VirtualMillisForFrame(int64_t frame);
// Seconds of scene time for an elapsed value, as the loop test computes it.
float SceneTime(float elapsed);
// Applies one glow effect of the table at this elapsed; nothing for None.
// Drawing off, the timeline does not call it.
void ApplyGlow(const GlowCall& call, float elapsed);
// Glow calls in the list up to its first None.
int32_t GlowCount(const GlowCall (&list)[kMaxGlowCalls]);

// timeline: the eight scenes, each a loop of frames that runs until the clock
// passes its end mark.
//
// Every frame: read the clock into elapsed (ms since the start mark), ask the
// keyboard for Escape, draw the scene's content and glow effects into the back
// buffer, present, clear. Scene content advances by fixed amounts per frame;
// scene changes follow the clock, so the scenes keep step with the music.
// The clock, the escape test and what happens after each present come from a
// FrameDriver, so the same timeline runs live and in the render mode.
#pragma once
#include <cstdint>

#include "scenes/particle_field.h"

struct TImage;
struct TSound;
struct TChannel;

constexpr int32_t kSceneCount = 8;
// End marks in seconds since the start mark, scenes 1..8.
constexpr float kSceneEndMarks[kSceneCount] = {17.2f, 34.7f, 58.8f, 61.2f, 79.2f, 95.2f, 114.2f, 129.0f};

// Everything start-up creates; owned by the main routine until the process ends.
struct DemoResources {
  TImage* pictures[7] = {};  // "01.png" .. "07.png", by file number
  TSound* music = nullptr;
  TChannel* musicChannel = nullptr;
  float startMark = 0.0f;    // ms clock reading right after the music started
  ParticleField fields[4];   // fields 1..4
};

// Values the scenes advance, with their initial values.
struct TimelineValues {
  float elapsed = 0.0f;      // ms since startMark
  int32_t fadeLevel = 256;   // opening fade grey
  int32_t swingCounter = 0;  // picture swing, degrees
  float figureAngle = 0.0f;  // rings and fan, degrees
  float musicVolume = 1.0f;  // scene 8 fade level
};

struct FrameDriver {
  void* context = nullptr;
  // Called once start-up is complete, before the first frame.
  void (*started)(void* context, DemoResources* demo) = nullptr;
  int32_t (*clockMillis)(void* context) = nullptr;
  // True when the run must end at once (Escape, or a closed desktop window).
  bool (*stopRequested)(void* context) = nullptr;
  // Called first in every frame, before the clock is read, with its number k
  // (0 = the first frame of scene 1; k counts the frames of every scene).
  void (*frameStarting)(void* context, int64_t frame, int32_t scene) = nullptr;
  // Called right after the present; returning false ends the run after this frame.
  bool (*framePresented)(void* context, int64_t frame, int32_t scene) = nullptr;
};

enum class TimelineEnd { Finished, Stopped, FrameLimit };

// Runs scenes 1..8 (their entry steps and frames). Does not close the display.
TimelineEnd RunTimeline(DemoResources* demo, TimelineValues* values, const FrameDriver& driver);

// Seconds of scene time for an elapsed value, as the loop test computes it.
float SceneTime(float elapsed);

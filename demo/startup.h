// startup: the one-time start-up before the timeline, and the end of a run.
//
// StartDemo, in order: select the OpenGL 2D driver, open the display, create
// the capture textures, hide the pointer, load the ten pictures and the music,
// create and seed the four particle fields, set alpha blending and a black
// clear colour. StartMusic then starts the music, takes the start mark and
// picks the run's clock.
// All file reading and allocation happens before the start mark, so loading
// never shifts the scenes against the music. The files decode on two threads
// while the display opens; their pictures, sound and messages are taken in at
// their own steps, so what is printed and made comes in the order above.
#pragma once
#include <cstdint>

#include "demo/timeline.h"
#include "platform/audio/sound.h"
#include "platform/gfx/display.h"

struct StartOptions {
  DisplayKind displayKind = DisplayKind::FullScreen;
  SoundOutput soundOutput = SoundOutput::Device;
  // Handle the window events while the files load, so Escape, a window's
  // close request or a stop signal ends the run at once (live runs).
  bool watchForStop = false;
};

enum class StartResult { Started, Failed, Stopped };

// Picture files in load order; the first seven are held for drawing.
constexpr int32_t kPictureFileCount = 10;
extern const char* const kPictureFiles[kPictureFileCount];
extern const char* const kMusicFile;

// Display size and mode the demo asks for.
constexpr int32_t kDisplayBitsPerPixel = 32;
constexpr int32_t kDisplayHertz = 60;

// Start-up up to the music. Failed (after a message) only when the display
// cannot be opened; missing pictures or music are reported and skipped.
// Stopped when asked to stop while the files load (with watchForStop).
StartResult StartDemo(DemoRun* run, const StartOptions& options);

// The same run again from its first frame, with the pictures and music that
// start-up loaded (a page's "Play again"): the random generator back at its
// start, the fields created and seeded again, the timeline values and drawing
// state as start-up left them. (The capture textures need nothing: every
// effect copies the frame into them before it reads them.) The music is
// started again by StartMusic, after the sound was shut down.
void RestartDemo(DemoRun* run);

// Whether the run is to stop: Escape pressed or a desktop window's close
// requested (events as PumpWindowEvents returned them), or a stop signal.
bool StopRequested(const WindowEvents& events);

// Starts the music `fromMillis` into the run and returns the clock the run
// then reads, with the start mark set so that elapsed = fromMillis when the
// first sample played is heard. Where a device plays the music, that clock is
// the music as heard (the device's position, see SoundOutputHeardMillis), so
// the scenes change on the music whatever stalls the process or the device;
// otherwise it is `clockMillis`, read once here for the mark. A run whose fade
// has begun starts the music at its faded level.
using RunClock = int32_t (*)();
RunClock StartMusic(DemoRun* run, RunClock clockMillis, int32_t fromMillis);

// The end of a run: closes the display (the desktop's mode returns), then
// stops the sound output.
void EndDemo();

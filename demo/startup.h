// startup: the one-time start-up before the timeline, and the main routine.
//
// In order: select the OpenGL 2D driver, open the display, create the capture
// textures, hide the pointer, load the ten pictures and the music, create and
// seed the four particle fields, start the music, take the start mark, set
// alpha blending and a black clear colour. All file reading and allocation
// happens here, before the start mark, so loading never shifts the scenes
// against the music. The files decode on two threads while the display opens;
// their pictures, sound and messages are taken in at their own steps, so what
// is printed and made comes in the order above.
#pragma once
#include <cstdint>

#include "demo/timeline.h"
#include "platform/display.h"
#include "platform/sound.h"

struct StartOptions {
  DisplayKind displayKind = DisplayKind::FullScreen;
  SoundOutput soundOutput = SoundOutput::Device;
  // The clock that gives the start mark (the timeline reads the same one).
  void* clockContext = nullptr;
  int32_t (*clockMillis)(void* context) = nullptr;
};

// Picture files in load order; the first seven are held for drawing.
constexpr int32_t kPictureFileCount = 10;
extern const char* const kPictureFiles[kPictureFileCount];
extern const char* const kMusicFile;

// Display size and mode the demo asks for.
constexpr int32_t kDisplayBitsPerPixel = 32;
constexpr int32_t kDisplayHertz = 60;

// Start-up steps 1..11. Returns false (after a message) only when the display
// cannot be opened; missing pictures or music are reported and skipped.
bool StartDemo(DemoResources* demo, TimelineValues* values, const StartOptions& options);

// The main routine: start-up, then the timeline with the driver, then the
// exit. Runs once; entering it again returns -1 at once. Returns the exit status.
int32_t RunMainRoutine(const StartOptions& options, const FrameDriver& driver);

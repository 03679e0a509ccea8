#include "demo/startup.h"

#include <cstdio>

#include "glow/capture.h"
#include "platform/draw2d.h"
#include "platform/picture.h"
#include "scenes/stage.h"

const char* const kPictureFiles[kPictureFileCount] = {
    "01.png", "02.png", "03.png", "04.png", "05.png", "06.png", "07.png",
    "aa.png", "velmo.png", "fendra.png"};
const char* const kMusicFile = "korvessa.ogg";

namespace {

constexpr int32_t kHeldPictures = 7;
constexpr int32_t kPictureFlagsDefault = -1;
constexpr int32_t kFieldSizes[4] = {400, 400, 700, 500};

} // namespace

bool StartDemo(DemoResources* demo, TimelineValues* values, const StartOptions& options) {
  // 1. OpenGL 2D driver, double-buffered by default.
  SelectGraphicsDriver(kGraphicsDriverGL2D, kDisplayBackBuffer);
  // 3. The display (W and H are fixed constants of the stage).
  SetDisplayKind(options.displayKind);
  if (!OpenDisplay(W, H, kDisplayBitsPerPixel, kDisplayHertz, 0)) {
    std::fprintf(stderr, "korvessa: cannot open a %dx%d display\n", W, H);
    return false;
  }
  // 4. Capture textures, while the context is current and before any drawing.
  if (!InitCaptureTextures(W, H)) return false;
  // 5. The pointer stays hidden until the end (a desktop window keeps it).
  SetMouseVisible(options.displayKind == DisplayKind::Window);
  // 6. Pictures, in order; the last three are read and not used.
  for (int32_t i = 0; i < kPictureFileCount; ++i) {
    TImage* picture = LoadPicture(kPictureFiles[i], kPictureFlagsDefault);
    if (i < kHeldPictures) demo->pictures[i] = picture;
  }
  // 7. Music.
  SelectSoundOutput(options.soundOutput);
  demo->music = LoadSound(kMusicFile, 0);
  // 8. Particle fields, each seeded before the next is created: 4000 draws in order.
  for (int32_t i = 0; i < 4; ++i) {
    demo->fields[i] = CreateParticleField(i + 1, kFieldSizes[i]);
    Seed(&demo->fields[i]);
  }
  // 9. Start the music; 10. the start mark right after it.
  demo->musicChannel = Play(demo->music);
  // The first sample is heard one device buffer after Play: the scenes count
  // from that moment (render modes have no device, so this adds nothing there).
  const int32_t latencyMillis =
      SoundOutputRate() > 0 ? SoundOutputLatencyFrames() * 1000 / SoundOutputRate() : 0;
  demo->startMark = static_cast<float>(options.clockMillis(options.clockContext) + latencyMillis);
  // 11. Alpha blending, black clear colour; the fade starts at full white.
  SetBlend(kBlendAlpha);
  SetClsColor(0, 0, 0);
  values->fadeLevel = 256;
  return true;
}

int32_t RunMainRoutine(const StartOptions& options, const FrameDriver& driver) {
  static bool entered = false;
  if (entered) return -1;
  entered = true;

  static DemoResources demo;
  TimelineValues values; // initial values before start-up's first step
  if (!StartDemo(&demo, &values, options)) return 1;
  if (driver.started != nullptr) driver.started(driver.context, &demo);
  const TimelineEnd end = RunTimeline(&demo, &values, driver);
  // Escape ends at once; the exit handlers close the display and stop the sound.
  if (end != TimelineEnd::Stopped) CloseDisplay();
  return 0;
}

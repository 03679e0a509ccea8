#include "demo/startup.h"

#include <cstdio>
#include <string>
#include <system_error>
#include <thread>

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

// What the two loading threads hand back: each file's result and the lines
// its load would have printed, kept for the main thread to print in order.
struct PictureLoad {
  TImage picture;
  bool ok = false;
  std::string error;
};

struct MusicLoad {
  TSound sound;
  bool ok = false;
  std::string messages;
};

// The held pictures are charged to one memory bound in load order; the ones
// no scene draws are decoded to check them and not kept.
void DecodePictures(PictureLoad* loads) {
  PictureBudget budget;
  for (int32_t i = 0; i < kPictureFileCount; ++i) {
    loads[i].ok = i < kHeldPictures ? DecodePicture(kPictureFiles[i], kPictureFlagsDefault, &loads[i].picture,
                                                    &loads[i].error, &budget)
                                    : CheckPicture(kPictureFiles[i], &loads[i].error);
  }
}

void DecodeMusic(MusicLoad* load) {
  load->ok = DecodeSoundFile(kMusicFile, kMaxSoundBytes, &load->sound, &load->messages);
}

// Starts work on a thread; where none can be made, does it here and now
// (the loads then just run one after another, with the same results).
template <typename Argument>
std::thread StartLoad(void (*work)(Argument*), Argument* argument) {
  try {
    return std::thread(work, argument);
  } catch (const std::system_error&) {
    work(argument);
    return std::thread();
  }
}

void FinishLoad(std::thread* load) {
  if (load->joinable()) load->join();
}

} // namespace

bool StartDemo(DemoResources* demo, TimelineValues* values, const StartOptions& options) {
  // The files decode on two threads while this one opens the display: the
  // music (the longest of all) first, the pictures beside it. They touch no
  // module state and no OpenGL; what they made is taken in, and their messages
  // printed, below at the steps where they load, in the same order.
  PictureLoad pictureLoads[kPictureFileCount];
  MusicLoad musicLoad;
  std::thread music = StartLoad(DecodeMusic, &musicLoad);
  std::thread pictures = StartLoad(DecodePictures, pictureLoads);

  // 1. OpenGL 2D driver, double-buffered by default.
  SelectGraphicsDriver(kGraphicsDriverGL2D, kDisplayBackBuffer);
  // 3. The display (W and H are fixed constants of the stage).
  SetDisplayKind(options.displayKind);
  if (!OpenDisplay(W, H, kDisplayBitsPerPixel, kDisplayHertz, 0)) {
    // OpenDisplay has said why, in one line.
    // The loads are joined and dropped unreported: their steps were never reached.
    FinishLoad(&pictures);
    FinishLoad(&music);
    return false;
  }
  // 4. Capture textures, while the context is current and before any drawing.
  const bool captured = InitCaptureTextures(W, H);
  // 5. The pointer stays hidden until the end (a desktop window keeps it).
  if (captured) SetMouseVisible(options.displayKind == DisplayKind::Window);
  FinishLoad(&pictures);
  FinishLoad(&music);
  if (!captured) return false;
  // 6. Pictures, in order; the last three are read, checked and not kept.
  for (int32_t i = 0; i < kPictureFileCount; ++i) {
    PictureLoad& load = pictureLoads[i];
    if (!load.ok) std::fprintf(stderr, "%s: %s\n", kPictureFiles[i], load.error.c_str());
    if (i < kHeldPictures) demo->pictures[i] = load.ok ? KeepPicture(&load.picture) : nullptr;
  }
  // 7. Music.
  SelectSoundOutput(options.soundOutput);
  std::fputs(musicLoad.messages.c_str(), stderr);
  demo->music = musicLoad.ok ? KeepSound(&musicLoad.sound, 0) : nullptr;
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

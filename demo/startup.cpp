#include "demo/startup.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <system_error>
#include <thread>

#include "demo/file_folder.h"
#include "glow/capture.h"
#include "platform/gfx/draw2d.h"
#include "platform/gfx/picture.h"
#include "platform/os/clock.h"
#include "platform/os/notes_box.h"
#include "platform/os/program_folder.h"
#include "platform/os/signals.h"
#include "scenes/random.h"
#include "scenes/stage.h"

const char* const kPictureFiles[kPictureFileCount] = {
    "01.png", "02.png", "03.png", "04.png", "05.png", "06.png", "07.png",
    "aa.png", "velmo.png", "fendra.png"};
const char* const kMusicFile = "korvessa.ogg";

namespace {

constexpr int32_t kPictureFlagsDefault = -1;
constexpr int32_t kFieldSizes[kFieldCount] = {400, 400, 700, 500};

// What the two loading threads hand back: each file's result and the lines
// its load would have printed, kept for the main thread to print in order.
struct PictureLoad {
  std::string path;
  TImage picture;
  bool ok = false;
  std::string error;
};

struct MusicLoad {
  std::string path;
  TSound sound;
  bool ok = false;
  std::string messages;
};

// The held pictures are charged to one memory bound in load order; the ones
// no scene draws are decoded to check them and not kept.
void DecodePictures(PictureLoad* loads) {
  PictureBudget budget;
  for (int32_t i = 0; i < kPictureFileCount; ++i) {
    const char* path = loads[i].path.c_str();
    loads[i].ok = i < kHeldPictureCount
                      ? DecodePicture(path, kPictureFlagsDefault, &loads[i].picture, &loads[i].error, &budget)
                      : CheckPicture(path, &loads[i].error);
  }
}

void DecodeMusic(MusicLoad* load) {
  load->ok = DecodeSoundFile(load->path.c_str(), kMaxSoundBytes, &load->sound, &load->messages);
}

// Both loads, kept on the heap: when a run is stopped during start-up the
// threads are left to finish on their own, into memory that outlives them.
struct Loads {
  PictureLoad pictures[kPictureFileCount];
  MusicLoad music;
  std::atomic<int32_t> finished{0};
};

template <typename Argument>
void RunLoad(void (*work)(Argument*), Argument* argument, std::atomic<int32_t>* finished) {
  work(argument);
  finished->fetch_add(1);
}

// Starts work on a thread; where none can be made, does it here and now
// (the loads then just run one after another, with the same results).
template <typename Argument>
std::thread StartLoad(void (*work)(Argument*), Argument* argument, std::atomic<int32_t>* finished) {
  try {
    return std::thread(RunLoad<Argument>, work, argument, finished);
  } catch (const std::system_error&) {
    RunLoad(work, argument, finished);
    return std::thread();
  }
}

void FinishLoad(std::thread* load) {
  if (load->joinable()) load->join();
}

// Waits for both loads; with `watch`, handles the window events meanwhile and
// gives up (false) as soon as the run is asked to stop.
bool AwaitLoads(Loads* loads, bool watch) {
  constexpr auto kPoll = std::chrono::milliseconds(10);
  constexpr int32_t kLoadCount = 2;
  while (loads->finished.load() < kLoadCount) {
    if (watch && StopRequested(PumpWindowEvents())) return false;
    std::this_thread::sleep_for(kPoll);
  }
  return true;
}

// The box's text for what the loads could not read: one line a file and the
// folder they were looked for in; "" when every file loaded.
std::string LoadProblems(const Loads& loads, const std::string& folder) {
  std::string lines;
  for (const PictureLoad& load : loads.pictures)
    if (!load.ok) lines += load.path + ": " + load.error + "\n";
  // The music's messages are printed lines, each starting with the program's
  // name; the box, titled with it, lists them without.
  const std::string prefix = "korvessa: ";
  if (!loads.music.ok)
    for (size_t at = 0; at < loads.music.messages.size();) {
      size_t end = loads.music.messages.find('\n', at);
      end = end == std::string::npos ? loads.music.messages.size() : end + 1;
      const size_t skip = loads.music.messages.compare(at, prefix.size(), prefix) == 0 ? prefix.size() : 0;
      lines.append(loads.music.messages, at + skip, end - at - skip);
      at = end;
    }
  if (lines.empty()) return lines;
  std::string where = folder.empty() ? WorkingFolder() : folder;
  if (where.size() > 1 && (where.back() == '/' || where.back() == '\\') && where[where.size() - 2] != ':') where.pop_back();
  return "korvessa plays without these files, looked for in " + where + ":\n\n" + lines;
}

} // namespace

bool StopRequested(const WindowEvents& events) {
  return events.escapePresses != 0 || events.closeRequested || StopSignal() != 0;
}

StartResult StartDemo(DemoRun* run, const StartOptions& options) {
  DemoResources* demo = &run->resources;
  // The files decode on two threads while this one opens the display: the
  // music (the longest of all) first, the pictures beside it. They touch no
  // module state and no OpenGL; what they made is taken in, and their messages
  // printed, below at the steps where they load, in the same order.
  auto loads = std::make_unique<Loads>();
  PictureLoad* pictureLoads = loads->pictures;
  MusicLoad& musicLoad = loads->music;
  const std::string folder = DemoFileFolder();
  for (int32_t i = 0; i < kPictureFileCount; ++i) pictureLoads[i].path = folder + kPictureFiles[i];
  musicLoad.path = folder + kMusicFile;
  std::thread music = StartLoad(DecodeMusic, &musicLoad, &loads->finished);
  std::thread pictures = StartLoad(DecodePictures, pictureLoads, &loads->finished);

  // A run whose lines nobody reads (a double click on Windows) says what is
  // missing or damaged in one box before anything opens, and plays on after it.
  if (NotesNeedABox()) {
    FinishLoad(&pictures);
    FinishLoad(&music);
    ShowNotesBox(LoadProblems(*loads, folder));
  }

  // 1. OpenGL 2D driver, double-buffered by default.
  SelectGraphicsDriver(GraphicsDriver::OpenGL2D, kDisplayBackBuffer);
  // 2. The display (W and H are fixed constants of the stage).
  SetDisplayKind(options.displayKind);
  if (!OpenDisplay(W, H, kDisplayBitsPerPixel, kDisplayHertz, kNoExtraDisplayFlags)) {
    // OpenDisplay has said why, in one line.
    // The loads are joined and dropped unreported: their steps were never reached.
    FinishLoad(&pictures);
    FinishLoad(&music);
    return StartResult::Failed;
  }
  // 3. Capture textures, while the context is current and before any drawing.
  const bool captured = InitCaptureTextures(W, H);
  // 4. The pointer stays hidden until the end (a desktop window keeps it).
  if (captured) SetMouseVisible(options.displayKind == DisplayKind::Window);
  if (!AwaitLoads(loads.get(), options.watchForStop)) {
    // Stopped while loading: the threads finish on their own, into loads left to them.
    pictures.detach();
    music.detach();
    (void)loads.release();
    return StartResult::Stopped;
  }
  FinishLoad(&pictures);
  FinishLoad(&music);
  if (!captured) return StartResult::Failed;
  // 5. Pictures, in order; the last three are read, checked and not kept.
  for (int32_t i = 0; i < kPictureFileCount; ++i) {
    PictureLoad& load = pictureLoads[i];
    if (!load.ok) std::fprintf(stderr, "korvessa: %s: %s\n", load.path.c_str(), load.error.c_str());
    if (i < kHeldPictureCount) demo->pictures[i] = load.ok ? KeepPicture(&load.picture) : nullptr;
  }
  // 6. Music.
  SelectSoundOutput(options.soundOutput);
  std::fputs(musicLoad.messages.c_str(), stderr);
  demo->music = musicLoad.ok ? KeepSound(&musicLoad.sound, 0) : nullptr;
  // 7. Particle fields, each seeded before the next is created: 4000 draws in order.
  for (int32_t i = 0; i < kFieldCount; ++i) {
    demo->fields[i] = CreateParticleField(i + 1, kFieldSizes[i]);
    Seed(&demo->fields[i]);
  }
  // 8. Alpha blending, black clear colour; the fade starts at full white.
  SetBlend(kBlendAlpha);
  SetClsColor(0, 0, 0);
  run->values.fadeLevel = 256;
  return StartResult::Started;
}

void RestartDemo(DemoRun* run) {
  DemoResources* demo = &run->resources;
  ResetRandom();
  ResetDrawingState();
  for (int32_t i = 0; i < kFieldCount; ++i) {
    demo->fields[i] = CreateParticleField(i + 1, kFieldSizes[i]);
    Seed(&demo->fields[i]);
  }
  SetBlend(kBlendAlpha);
  SetClsColor(0, 0, 0);
  demo->musicChannel = nullptr;
  demo->startMark = 0.0f;
  run->values = TimelineValues{};
  run->scene = 1;
  run->sceneEntered = false;
  run->frame = 0;
  for (int64_t& first : run->sceneFirstFrame) first = 0;
}

namespace {

// The music as heard, 0 at its first sample (see SoundOutputHeardMillis).
int32_t HeardMillis() {
  int32_t millis = 0;
  // NOTE: the device stays open until EndDemo, so the monotonic clock never
  // stands in during a run that started on the music.
  return SoundOutputHeardMillis(&millis) ? millis : ClockMillis();
}

} // namespace

RunClock StartMusic(DemoRun* run, RunClock clockMillis, int32_t fromMillis) {
  DemoResources* demo = &run->resources;
  const int64_t firstFrame =
      demo->music != nullptr ? static_cast<int64_t>(fromMillis) * demo->music->rate / 1000 : 0;
  demo->musicChannel = PlayFrom(demo->music, firstFrame, run->values.musicVolume);
  int32_t heard = 0;
  if (SoundOutputHeardMillis(&heard)) {
    // The heard position counts from the first sample, one device buffer after Play.
    demo->startMark = static_cast<float>(-static_cast<int64_t>(fromMillis));
    return HeardMillis;
  }
  // No device (render modes, no sound card, no music): the caller's clock from now.
  demo->startMark = static_cast<float>(static_cast<int64_t>(clockMillis()) - fromMillis);
  return clockMillis;
}

void EndDemo() {
  CloseDisplay();
  ShutdownSound();
}

// Whole runs of the demo, each in a fresh process, beside their floors:
//   Startup        process start to the first frame presented (and finished),
//                  against decoding the same music with `oggdec -o /dev/null`;
//                  the two alternate, one pair per iteration, so the machine's
//                  load touches both alike;
//   WholeDemo      every frame of the timeline in the render mode's setting
//                  (off-screen display, 60 Hz virtual clock, manual sound),
//                  each finished with glFinish, no files written: frames per
//                  second and the peak resident memory of that run;
//   DriverFloor    the peak resident memory of a process that opens the same
//                  display, makes the capture textures and runs every glow
//                  effect and primitive once: the OpenGL driver's share,
//                  without pictures or music.
// The children are this program started again with a --child-... argument; it
// runs the demo's own start-up and timeline (demo/startup.h), so process start
// includes loading the same libraries as korvessa.
//
// The demo's files are read from $KORVESSA_ASSETS, else from the assets folder
// beside this program; oggdec comes from the PATH.
#include <benchmark/benchmark.h>
#include <GL/gl.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "demo/render_mode.h"
#include "demo/startup.h"
#include "glow/capture.h"
#include "glow/effects.h"
#include "platform/display.h"
#include "platform/draw2d.h"
#include "platform/picture.h"
#include "platform/sound.h"
#include "scenes/stage.h"

extern char** environ;

namespace {

constexpr int32_t kStartupPairs = 10;       // start-ups and oggdec runs, alternating

int64_t MonotonicNanos() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

std::filesystem::path AssetFolder() {
  if (const char* given = std::getenv("KORVESSA_ASSETS")) return given;
  std::error_code error;
  return std::filesystem::read_symlink("/proc/self/exe", error).parent_path() / "assets";
}

std::string SelfPath() {
  std::error_code error;
  return std::filesystem::read_symlink("/proc/self/exe", error).string();
}

int64_t PeakResidentKb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// ---------------------------------------------------------------- children
//
// Each prints one line of "name value" pairs on stdout and ends with _exit, so
// nothing after the measurement (the exit handlers, the driver's teardown)
// runs in the time or the memory.

void PrepareChild() {
  setenv("SDL_VIDEODRIVER", "offscreen", 0);
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  if (chdir(AssetFolder().c_str()) != 0) {
    std::fprintf(stderr, "run_bench: cannot enter the asset folder %s\n", AssetFolder().c_str());
    _exit(3);
  }
}

StartOptions RenderStartOptions(int32_t (*clock)(void*), void* context) {
  StartOptions options;
  options.displayKind = DisplayKind::Offscreen;
  options.soundOutput = SoundOutput::Manual;
  options.clockContext = context;
  options.clockMillis = clock;
  return options;
}

struct ChildRun {
  int64_t frame = 0;
  int64_t startedNanos = 0; // start-up complete (the start mark is taken)
  int64_t firstFrameNanos = 0;
  TSound* music = nullptr;
};

int32_t ChildClock(void* context) { return VirtualMillisForFrame(static_cast<ChildRun*>(context)->frame); }

void ChildStarted(void* context, DemoResources* demo) {
  auto* run = static_cast<ChildRun*>(context);
  run->startedNanos = MonotonicNanos();
  run->music = demo->music;
}

void ChildFrameStarting(void* context, int64_t frame, int32_t) {
  auto* run = static_cast<ChildRun*>(context);
  run->frame = frame;
  if (frame == 0) run->firstFrameNanos = MonotonicNanos();
}

bool FirstFramePresented(void* context, int64_t, int32_t) {
  glFinish(); // presented and drawn
  std::printf("started_ns %lld first_present_ns %lld\n",
              static_cast<long long>(static_cast<ChildRun*>(context)->startedNanos),
              static_cast<long long>(MonotonicNanos()));
  std::fflush(stdout);
  _exit(0);
}

int ChildFirstFrame() {
  PrepareChild();
  static ChildRun run;
  FrameDriver driver;
  driver.context = &run;
  driver.started = ChildStarted;
  driver.clockMillis = ChildClock;
  driver.frameStarting = ChildFrameStarting;
  driver.framePresented = FirstFramePresented;
  RunMainRoutine(RenderStartOptions(ChildClock, &run), driver);
  return 2; // the first frame ends the process; reaching here means it never came
}

bool FullRunPresented(void*, int64_t, int32_t) {
  glFinish();
  return true;
}

int ChildFullRun() {
  PrepareChild();
  static ChildRun run;
  FrameDriver driver;
  driver.context = &run;
  driver.started = ChildStarted;
  driver.clockMillis = ChildClock;
  driver.frameStarting = ChildFrameStarting;
  driver.framePresented = FullRunPresented;
  const int32_t status = RunMainRoutine(RenderStartOptions(ChildClock, &run), driver);
  const int64_t end = MonotonicNanos();
  const int64_t musicBytes = run.music != nullptr ? static_cast<int64_t>(run.music->samples.size() * sizeof(int16_t)) : 0;
  std::printf("status %d frames %lld frame_ns %lld peak_kb %lld music_bytes %lld\n", status,
              static_cast<long long>(run.frame + 1), static_cast<long long>(end - run.firstFrameNanos),
              static_cast<long long>(PeakResidentKb()), static_cast<long long>(musicBytes));
  std::fflush(stdout);
  _exit(0);
}

int ChildDriverFloor() {
  PrepareChild();
  SetDisplayKind(DisplayKind::Offscreen);
  SelectGraphicsDriver(kGraphicsDriverGL2D, kDisplayBackBuffer);
  if (!OpenDisplay(W, H, kDisplayBitsPerPixel, kDisplayHertz, 0) || !InitCaptureTextures(W, H)) _exit(3);
  // Every kind of drawing the demo does once, so the driver has made what it keeps.
  for (const int32_t mode : {kBlendAlpha, kBlendLight}) {
    SetBlend(mode);
    SetAlpha(0.5f);
    DrawOval(100.0f, 100.0f, 60.0f, 60.0f);
    SetDrawRotation(30.0f);
    DrawRect(300.0f, 300.0f, 80.0f, 80.0f);
    SetDrawRotation(0.0f);
    HaloBlur();
    EchoZoom(0.5f, 0.4f, 0.4f, 0.2f, 0.3f);
    DownsampleGlow(40.0f, 0, 1, 0.5f, 0.5f, 0.5f);
    DownsampleGlow(40.0f, 1, 1, 0.5f, 0.5f, 0.5f);
    Flip(-1);
    Cls();
  }
  glFinish();
  std::printf("peak_kb %lld\n", static_cast<long long>(PeakResidentKb()));
  std::fflush(stdout);
  _exit(0);
}

// ---------------------------------------------------------------- parent

struct ChildResult {
  bool ok = false;
  std::string output;
};

// Starts argv with stdout into a pipe; waits for it. started gets the time
// right before the process is created.
ChildResult RunProcess(const std::vector<std::string>& args, int64_t* started, bool quiet = false) {
  ChildResult result;
  int out[2];
  if (pipe(out) != 0) return result;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  posix_spawn_file_actions_addclose(&actions, out[1]);
  if (quiet) posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  *started = MonotonicNanos();
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  if (spawned == 0) {
    char buffer[512];
    ssize_t got = 0;
    while ((got = read(out[0], buffer, sizeof buffer)) > 0) result.output.append(buffer, static_cast<size_t>(got));
    int status = 0;
    waitpid(pid, &status, 0);
    result.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  close(out[0]);
  return result;
}

// Value after "name " in a child's line; -1 when absent.
double Field(const std::string& line, const std::string& name) {
  const std::string key = name + " ";
  size_t at = 0;
  while ((at = line.find(key, at)) != std::string::npos) {
    if (at == 0 || line[at - 1] == ' ') return std::atof(line.c_str() + at + key.size());
    at += key.size();
  }
  return -1.0;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  if (n == 0) return 0.0;
  return n % 2 == 1 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

// Bytes of the ten pictures as the demo holds them: masking makes every
// picture without alpha RGBA, so four bytes a pixel.
int64_t DecodedPictureBytes() {
  int64_t total = 0;
  for (const char* name : kPictureFiles) {
    DecodedPicture picture;
    std::string error;
    if (DecodePng((AssetFolder() / name).c_str(), &picture, &error))
      total += int64_t{picture.width} * picture.height * 4;
  }
  return total;
}

void BM_Startup(benchmark::State& state) {
  const std::string ogg = (AssetFolder() / kMusicFile).string();
  std::vector<double> demo, floor, loaded;
  for (auto _ : state) {
    int64_t started = 0;
    const ChildResult oggdec = RunProcess({"oggdec", "-Q", "-o", "/dev/null", ogg}, &started);
    const double oggdecSeconds = static_cast<double>(MonotonicNanos() - started) * 1e-9;
    const ChildResult child = RunProcess({SelfPath(), "--child-first-frame"}, &started);
    const double present = Field(child.output, "first_present_ns");
    const double startMark = Field(child.output, "started_ns");
    if (!oggdec.ok || !child.ok || present < 0.0) {
      state.SkipWithError(!oggdec.ok ? "oggdec did not run (vorbis-tools)" : "the demo did not present a frame");
      return;
    }
    const double demoSeconds = (present - static_cast<double>(started)) * 1e-9;
    state.SetIterationTime(demoSeconds);
    demo.push_back(demoSeconds);
    loaded.push_back((startMark - static_cast<double>(started)) * 1e-9);
    floor.push_back(oggdecSeconds);
  }
  const double demoMedian = Median(demo), floorMedian = Median(floor);
  state.counters["demo_ms"] = demoMedian * 1e3;
  state.counters["oggdec_ms"] = floorMedian * 1e3;
  state.counters["loaded_ms"] = Median(loaded) * 1e3; // process start to the start mark
  state.counters["ratio"] = demoMedian / floorMedian;
  std::vector<double> ratios;
  for (size_t i = 0; i < demo.size(); ++i) ratios.push_back(demo[i] / floor[i]);
  state.counters["pair_ratio_median"] = Median(ratios);
}

void BM_WholeDemo(benchmark::State& state) {
  for (auto _ : state) {
    int64_t started = 0;
    const ChildResult child = RunProcess({SelfPath(), "--child-full-run"}, &started);
    const double frames = Field(child.output, "frames");
    const double frameNanos = Field(child.output, "frame_ns");
    if (!child.ok || frames <= 0.0 || frameNanos <= 0.0 || Field(child.output, "status") != 0.0) {
      state.SkipWithError("the whole run did not finish");
      return;
    }
    state.SetIterationTime(frameNanos * 1e-9);
    const double musicBytes = Field(child.output, "music_bytes");
    const double pictureBytes = static_cast<double>(DecodedPictureBytes());
    const double peakBytes = Field(child.output, "peak_kb") * 1024.0;
    state.counters["frames"] = frames;
    state.counters["fps"] = frames / (frameNanos * 1e-9);
    state.counters["peak_MiB"] = peakBytes / 1048576.0;
    state.counters["music_MiB"] = musicBytes / 1048576.0;
    state.counters["pictures_MiB"] = pictureBytes / 1048576.0;
    state.counters["peak_ratio"] = peakBytes / (musicBytes + pictureBytes);
  }
}

void BM_DriverFloor(benchmark::State& state) {
  for (auto _ : state) {
    int64_t started = 0;
    const ChildResult child = RunProcess({SelfPath(), "--child-driver-floor"}, &started);
    const double peakKb = Field(child.output, "peak_kb");
    if (!child.ok || peakKb <= 0.0) {
      state.SkipWithError("the driver floor process failed");
      return;
    }
    state.SetIterationTime(static_cast<double>(MonotonicNanos() - started) * 1e-9);
    state.counters["peak_MiB"] = peakKb / 1024.0;
  }
}

} // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--child-first-frame") == 0) return ChildFirstFrame();
  if (argc == 2 && std::strcmp(argv[1], "--child-full-run") == 0) return ChildFullRun();
  if (argc == 2 && std::strcmp(argv[1], "--child-driver-floor") == 0) return ChildDriverFloor();
  benchmark::RegisterBenchmark("Startup", BM_Startup)
      ->Iterations(kStartupPairs)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("DriverFloor", BM_DriverFloor)
      ->Iterations(1)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("WholeDemo", BM_WholeDemo)
      ->Iterations(1)
      ->UseManualTime()
      ->Unit(benchmark::kSecond);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

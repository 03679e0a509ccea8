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
//   Export         `korvessa --render FILE --frames A:B` in every export mode
//                  (.mp4, .mp4 at 3840x2160, lossless .mkv, .webm) beside the
//                  same range rendered with nothing written (a child like
//                  WholeDemo's), rendered and read back, written as PNG files
//                  (`--render DIR`), and ffmpeg alone encoding the same raw
//                  frames from a file with each mode's video settings; with
//                  each process's CPU time (ffmpeg's counted in korvessa's).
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
#include "demo/video_export.h"
#include "glow/capture.h"
#include "glow/effects.h"
#include "platform/audio/sound.h"
#include "platform/gfx/display.h"
#include "platform/gfx/draw2d.h"
#include "platform/gfx/picture.h"
#include "scenes/stage.h"

extern char** environ;

namespace {

constexpr int32_t kStartupPairs = 10;       // start-ups and oggdec runs, alternating
// Export range: five seconds from the one-minute mark (frames before it are
// stepped without OpenGL work, as the render mode does).
constexpr int64_t kExportFirst = 3600;
constexpr int64_t kExportLast = 3899;
constexpr int32_t kFrameBytes = W * H * 3;  // one RGB frame as read back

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

// Works in the given folder, else in the asset folder.
void PrepareChild(const char* folder = nullptr) {
  setenv("SDL_VIDEODRIVER", "offscreen", 0);
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  const std::string where = folder != nullptr ? std::string(folder) : AssetFolder().string();
  if (chdir(where.c_str()) != 0) {
    std::fprintf(stderr, "run_bench: cannot enter the folder %s\n", where.c_str());
    _exit(3);
  }
}

int32_t ZeroClock() { return 0; }

// Start-up as the render mode does it: off-screen display, manual sound, the
// virtual clock reading 0 at the start mark. Exits the child when it fails.
void StartRenderRun(DemoRun* run) {
  StartOptions options;
  options.displayKind = DisplayKind::Offscreen;
  options.soundOutput = SoundOutput::Manual;
  if (StartDemo(run, options) != StartResult::Started) _exit(1);
  StartMusic(run, ZeroClock, 0);
}

// After each present: the drawing finished, so the time taken is the frame's.
void FinishDrawing(void*, const DemoRun&) { glFinish(); }

int ChildFirstFrame(const char* folder) {
  PrepareChild(folder);
  DemoRun run;
  StartRenderRun(&run);
  const int64_t startedNanos = MonotonicNanos();
  FrameHost host;  // the 60 Hz virtual clock
  host.shown = FinishDrawing;
  if (RunFrame(&run, host).outcome != FrameOutcome::Shown) return 2;  // presented and drawn
  std::printf("started_ns %lld first_present_ns %lld\n", static_cast<long long>(startedNanos),
              static_cast<long long>(MonotonicNanos()));
  std::fflush(stdout);
  _exit(0);
}

int ChildFullRun() {
  PrepareChild();
  DemoRun run;
  StartRenderRun(&run);
  int64_t sceneFrames[kSceneCount] = {};
  const int64_t firstFrameNanos = MonotonicNanos();
  FrameHost host;  // the 60 Hz virtual clock
  host.context = sceneFrames;
  host.shown = [](void* counts, const DemoRun& at) {
    glFinish();
    ++static_cast<int64_t*>(counts)[at.scene - 1];
  };
  while (RunFrame(&run, host).outcome == FrameOutcome::Shown) {
  }
  CloseDisplay();
  const int64_t end = MonotonicNanos();
  const TSound* music = run.resources.music;
  const int64_t musicBytes = music != nullptr ? static_cast<int64_t>(music->samples.size() * sizeof(int16_t)) : 0;
  std::printf("status %d frames %lld frame_ns %lld peak_kb %lld music_bytes %lld", 0,
              static_cast<long long>(run.frame), static_cast<long long>(end - firstFrameNanos),
              static_cast<long long>(PeakResidentKb()), static_cast<long long>(musicBytes));
  for (int32_t scene = 1; scene <= kSceneCount; ++scene)
    std::printf(" scene%d %lld", scene, static_cast<long long>(sceneFrames[scene - 1]));
  std::printf("\n");
  std::fflush(stdout);
  _exit(0);
}

// Frames A..B in the render mode's setting; what happens to each frame after
// its present is the mode: "none" (glFinish only), "readback" (read into
// memory and dropped) or a file name (read back and appended to it raw).
int ChildRange(const char* firstText, const char* lastText, const char* mode) {
  PrepareChild();
  const int64_t first = std::atoll(firstText);
  const int64_t last = std::atoll(lastText);
  const bool readBack = std::strcmp(mode, "none") != 0;
  std::vector<uint8_t> pixels(kFrameBytes);
  FILE* raw = nullptr;
  if (readBack && std::strcmp(mode, "readback") != 0) {
    raw = std::fopen(mode, "wb");
    if (raw == nullptr) {
      std::fprintf(stderr, "run_bench: cannot create %s\n", mode);
      _exit(3);
    }
  }
  DemoRun run;
  StartRenderRun(&run);
  SkipToFrame(&run, first);
  struct RangeHost {
    bool readBack;
    std::vector<uint8_t>* pixels;
    FILE* raw;
  } range{readBack, &pixels, raw};
  FrameHost host;  // the 60 Hz virtual clock
  host.context = &range;
  host.shown = [](void* context, const DemoRun&) {
    const RangeHost& r = *static_cast<RangeHost*>(context);
    if (!r.readBack) {
      glFinish();
      return;
    }
    ReadBackBuffer(r.pixels->data());
    if (r.raw != nullptr && std::fwrite(r.pixels->data(), 1, r.pixels->size(), r.raw) != r.pixels->size()) {
      std::fprintf(stderr, "run_bench: cannot write the raw frames\n");
      _exit(3);
    }
  };
  while (run.frame <= last && RunFrame(&run, host).outcome == FrameOutcome::Shown) {
  }
  CloseDisplay();
  if (raw != nullptr && std::fclose(raw) != 0) _exit(3);
  std::printf("status %d\n", 0);
  std::fflush(stdout);
  _exit(0);
}

int ChildDriverFloor() {
  PrepareChild();
  SetDisplayKind(DisplayKind::Offscreen);
  SelectGraphicsDriver(GraphicsDriver::OpenGL2D, kDisplayBackBuffer);
  if (!OpenDisplay(W, H, kDisplayBitsPerPixel, kDisplayHertz, kNoExtraDisplayFlags) || !InitCaptureTextures(W, H)) {
    _exit(3);
  }
  // Every kind of drawing the demo does once, so the driver has made what it keeps.
  for (const int32_t mode : {kBlendAlpha, kBlendAdditive}) {
    SetBlend(mode);
    SetAlpha(0.5f);
    DrawOval(100.0f, 100.0f, 60.0f, 60.0f);
    SetDrawRotation(30.0f);
    DrawRect(300.0f, 300.0f, 80.0f, 80.0f);
    SetDrawRotation(0.0f);
    HaloBlur();
    EchoZoom(0.5f, 0.4f, 0.4f, 0.2f, 0.3f);
    DownsampleGlow(40.0f, false, true, 0.5f, 0.5f, 0.5f);
    DownsampleGlow(40.0f, true, true, 0.5f, 0.5f, 0.5f);
    Flip(kSyncToDisplay);
    Cls();
  }
  glFinish();
  // The renderer's name last: it runs to the end of the line.
  const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  std::printf("peak_kb %lld renderer %s\n", static_cast<long long>(PeakResidentKb()),
              renderer != nullptr ? renderer : "unknown");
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
ChildResult RunProcess(const std::vector<std::string>& args, int64_t* started, bool quiet = false,
                       const char* folder = nullptr, double* cpuSeconds = nullptr) {
  ChildResult result;
  int out[2];
  if (pipe(out) != 0) return result;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  posix_spawn_file_actions_addclose(&actions, out[1]);
  if (quiet) posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  if (folder != nullptr) posix_spawn_file_actions_addchdir_np(&actions, folder);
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
    rusage usage{};
    wait4(pid, &status, 0, &usage); // the child's own time and its waited-for children's
    result.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (cpuSeconds != nullptr) {
      *cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                    static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
    }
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

// Bytes of the ten pictures as the demo holds them (masking makes every
// picture without alpha RGBA, so four bytes a pixel), and of the textures the
// driver makes for the seven that are drawn (power-of-two sides, RGBA).
void PictureBytes(int64_t* decoded, int64_t* textures) {
  *decoded = 0;
  *textures = 0;
  constexpr int32_t kHeld = 7;
  for (int32_t i = 0; i < kPictureFileCount; ++i) {
    DecodedPicture picture;
    std::string error;
    if (!DecodePng((AssetFolder() / kPictureFiles[i]).c_str(), &picture, &error)) continue;
    *decoded += int64_t{picture.width} * picture.height * 4;
    if (i < kHeld) *textures += int64_t{PowerOfTwoAtLeast(picture.width)} * PowerOfTwoAtLeast(picture.height) * 4;
  }
}

// One start-up to the first frame; false if it did not get there.
bool TimeFirstFrame(const std::vector<std::string>& args, bool quiet, double* toFrame, double* toStartMark) {
  int64_t started = 0;
  const ChildResult child = RunProcess(args, &started, quiet);
  const double present = Field(child.output, "first_present_ns");
  const double startMark = Field(child.output, "started_ns");
  if (!child.ok || present < 0.0 || startMark < 0.0) return false;
  *toFrame = (present - static_cast<double>(started)) * 1e-9;
  *toStartMark = (startMark - static_cast<double>(started)) * 1e-9;
  return true;
}

// Per iteration, in turn: oggdec on the music; the demo's start-up; the same
// start-up in an empty folder (no pictures, no music: the process, the
// display, the capture textures and frame 0's OpenGL work, which the demo
// cannot present sooner than the music decode allows).
void BM_Startup(benchmark::State& state) {
  const std::string ogg = (AssetFolder() / kMusicFile).string();
  const std::filesystem::path empty = std::filesystem::temp_directory_path() / ("korvessa-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(empty);
  std::vector<double> demo, loaded, oggdec, bare, bareLoaded, ratios;
  for (auto _ : state) {
    int64_t started = 0;
    const ChildResult decoded = RunProcess({"oggdec", "-Q", "-o", "/dev/null", ogg}, &started);
    const double oggdecSeconds = static_cast<double>(MonotonicNanos() - started) * 1e-9;
    double toFrame = 0.0, toStartMark = 0.0, bareToFrame = 0.0, bareToStartMark = 0.0;
    const bool ran = TimeFirstFrame({SelfPath(), "--child-first-frame"}, false, &toFrame, &toStartMark) &&
                     TimeFirstFrame({SelfPath(), "--child-first-frame", empty.string()}, true, &bareToFrame,
                                    &bareToStartMark);
    if (!decoded.ok || !ran) {
      state.SkipWithError(!decoded.ok ? "oggdec did not run (vorbis-tools)" : "the demo did not present a frame");
      break;
    }
    state.SetIterationTime(toFrame);
    demo.push_back(toFrame);
    loaded.push_back(toStartMark);
    oggdec.push_back(oggdecSeconds);
    bare.push_back(bareToFrame);
    bareLoaded.push_back(bareToStartMark);
    ratios.push_back(toFrame / oggdecSeconds);
  }
  std::filesystem::remove_all(empty);
  if (demo.empty()) return;
  const double demoMedian = Median(demo), oggdecMedian = Median(oggdec);
  // The first frame cannot start before the music is decoded (the start mark
  // follows it), nor before the display is up; its own OpenGL work follows.
  const double firstFrame = Median(bare) - Median(bareLoaded);
  const double floor = std::max(oggdecMedian, Median(bareLoaded)) + firstFrame;
  state.counters["demo_ms"] = demoMedian * 1e3;
  state.counters["loaded_ms"] = Median(loaded) * 1e3;      // to the start mark
  state.counters["oggdec_ms"] = oggdecMedian * 1e3;
  state.counters["bare_ms"] = Median(bare) * 1e3;          // no files: to the first frame
  state.counters["bare_loaded_ms"] = Median(bareLoaded) * 1e3;
  state.counters["frame0_ms"] = firstFrame * 1e3;          // frame 0's own work
  state.counters["floor_ms"] = floor * 1e3;
  state.counters["ratio_oggdec"] = Median(ratios);         // median of the pairs
  state.counters["ratio_floor"] = demoMedian / floor;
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
    int64_t decoded = 0, textures = 0;
    PictureBytes(&decoded, &textures);
    const double pictureBytes = static_cast<double>(decoded);
    const double peakBytes = Field(child.output, "peak_kb") * 1024.0;
    state.counters["frames"] = frames;
    state.counters["fps"] = frames / (frameNanos * 1e-9);
    state.counters["peak_MiB"] = peakBytes / 1048576.0;
    state.counters["music_MiB"] = musicBytes / 1048576.0;
    state.counters["pictures_MiB"] = pictureBytes / 1048576.0;
    state.counters["textures_MiB"] = static_cast<double>(textures) / 1048576.0;
    for (int32_t scene = 1; scene <= kSceneCount; ++scene) {
      const std::string name = "scene" + std::to_string(scene);
      state.counters[name + "_frames"] = Field(child.output, name);
    }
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
    const size_t named = child.output.find("renderer ");
    if (named != std::string::npos) {
      std::string renderer = child.output.substr(named + 9);
      while (!renderer.empty() && (renderer.back() == '\n' || renderer.back() == ' ')) renderer.pop_back();
      state.SetLabel(renderer);
    }
  }
}

// Wall and CPU seconds of one process run to its end; false if it failed.
bool TimeProcess(const std::vector<std::string>& args, const char* folder, double* wall, double* cpu) {
  int64_t started = 0;
  const ChildResult child = RunProcess(args, &started, true, folder, cpu);
  *wall = static_cast<double>(MonotonicNanos() - started) * 1e-9;
  return child.ok;
}

// The export modes measured, each a target and its options; ffmpeg alone gets
// the same encoder settings (demo/video_export.cpp) on the raw frames.
struct ExportMode {
  const char* name;
  const char* file;
  std::vector<std::string> options;
  VideoFormat format;
};

std::vector<ExportMode> ExportModes() {
  VideoFormat base;
  base.sourceWidth = W;
  base.sourceHeight = H;
  base.width = W;
  base.height = H;
  VideoFormat uhd = base;
  uhd.width = 3840;
  uhd.height = 2160;
  VideoFormat lossless = base;
  lossless.lossless = true;
  return {{"mp4", "export.mp4", {}, base},
          {"mp4_2160p", "export-2160p.mp4", {"--size", "3840x2160"}, uhd},
          {"mkv_lossless", "export.mkv", {"--lossless"}, lossless},
          {"webm", "export.webm", {}, base}};
}

void BM_Export(benchmark::State& state) {
  const std::string korvessa = (std::filesystem::path(SelfPath()).parent_path() / "korvessa").string();
  const std::string assets = AssetFolder().string();
  const std::filesystem::path work = std::filesystem::temp_directory_path() / ("korvessa-export-" + std::to_string(getpid()));
  std::filesystem::create_directories(work);
  const std::string first = std::to_string(kExportFirst), last = std::to_string(kExportLast);
  const std::string range = first + ":" + last;
  const std::string raw = (work / "frames.rgb").string();
  const std::string size = std::to_string(W) + "x" + std::to_string(H);
  const std::vector<ExportMode> modes = ExportModes();
  double renderWall = 0, renderCpu = 0, readWall = 0, readCpu = 0;
  double pngWall = 0, pngCpu = 0, rawWall = 0, rawCpu = 0;
  std::vector<double> exportWall(modes.size()), exportCpu(modes.size()), aloneWall(modes.size()),
      aloneCpu(modes.size());
  for (auto _ : state) {
    bool ran =
        TimeProcess({SelfPath(), "--child-range", first, last, "none"}, nullptr, &renderWall, &renderCpu) &&
        TimeProcess({SelfPath(), "--child-range", first, last, "readback"}, nullptr, &readWall, &readCpu) &&
        TimeProcess({korvessa, "--render", (work / "png").string(), "--frames", range}, assets.c_str(), &pngWall,
                    &pngCpu) &&
        TimeProcess({SelfPath(), "--child-range", first, last, raw}, nullptr, &rawWall, &rawCpu);
    for (size_t m = 0; ran && m < modes.size(); ++m) {
      const ExportMode& mode = modes[m];
      const std::string extension = std::filesystem::path(mode.file).extension().string();
      std::vector<std::string> exportArgs = {korvessa, "--render", (work / mode.file).string(), "--frames", range};
      exportArgs.insert(exportArgs.end(), mode.options.begin(), mode.options.end());
      // ffmpeg alone: the raw frames from a file, the export's video settings, no sound.
      std::vector<std::string> alone = {"ffmpeg", "-hide_banner", "-nostdin", "-loglevel", "error", "-y",
                                        "-f", "rawvideo", "-pix_fmt", "rgb24", "-s", size, "-framerate", "60",
                                        "-i", raw};
      const std::vector<std::string> settings = VideoEncoderArguments(mode.format, extension);
      alone.insert(alone.end(), settings.begin(), settings.end());
      alone.insert(alone.end(), {"-an", "file:" + (work / ("alone" + extension)).string()});
      ran = TimeProcess(exportArgs, assets.c_str(), &exportWall[m], &exportCpu[m]) &&
            TimeProcess(alone, nullptr, &aloneWall[m], &aloneCpu[m]);
    }
    std::filesystem::remove(raw);
    if (!ran) {
      state.SkipWithError("a run of the export range failed (korvessa, ffmpeg or a child)");
      break;
    }
    state.SetIterationTime(exportWall[0]);
  }
  std::error_code ignored;
  std::filesystem::remove_all(work, ignored);
  const double cores = static_cast<double>(std::max(1L, sysconf(_SC_NPROCESSORS_ONLN)));
  state.counters["frames"] = static_cast<double>(kExportLast - kExportFirst + 1);
  state.counters["first_frame"] = static_cast<double>(kExportFirst);
  state.counters["render_s"] = renderWall;
  state.counters["render_cpu_s"] = renderCpu;
  state.counters["readback_s"] = readWall;
  state.counters["png_s"] = pngWall;
  state.counters["png_cpu_s"] = pngCpu;
  state.counters["cores"] = cores;
  state.counters["ratio_png_render"] = pngWall / renderWall;
  for (size_t m = 0; m < modes.size(); ++m) {
    const std::string prefix = std::string(modes[m].name) + "_";
    // Rendering and encoding share the cores: the export cannot end before the
    // render alone does, nor before both processes' CPU time spread over all cores.
    const double floor = std::max(renderWall, (renderCpu + aloneCpu[m]) / cores);
    state.counters[prefix + "export_s"] = exportWall[m];
    state.counters[prefix + "export_cpu_s"] = exportCpu[m];
    state.counters[prefix + "ffmpeg_alone_s"] = aloneWall[m];
    state.counters[prefix + "ffmpeg_alone_cpu_s"] = aloneCpu[m];
    state.counters[prefix + "floor_s"] = floor;
    state.counters[prefix + "ratio_render"] = exportWall[m] / renderWall;
    state.counters[prefix + "ratio_floor"] = exportWall[m] / floor;
  }
}

} // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "--child-first-frame") == 0) return ChildFirstFrame(argc > 2 ? argv[2] : nullptr);
  if (argc == 2 && std::strcmp(argv[1], "--child-full-run") == 0) return ChildFullRun();
  if (argc == 2 && std::strcmp(argv[1], "--child-driver-floor") == 0) return ChildDriverFloor();
  if (argc == 5 && std::strcmp(argv[1], "--child-range") == 0) return ChildRange(argv[2], argv[3], argv[4]);
  // Each one measures its own iterations, hence manual time for all.
  struct Bench {
    const char* name;
    void (*run)(benchmark::State&);
    int32_t iterations;
    benchmark::TimeUnit unit;
  };
  const Bench benches[] = {
      {"Startup", BM_Startup, kStartupPairs, benchmark::kMillisecond},
      {"DriverFloor", BM_DriverFloor, 1, benchmark::kMillisecond},
      {"WholeDemo", BM_WholeDemo, 1, benchmark::kSecond},
      {"Export", BM_Export, 1, benchmark::kSecond},
  };
  for (const Bench& bench : benches)
    benchmark::RegisterBenchmark(bench.name, bench.run)->Iterations(bench.iterations)->UseManualTime()->Unit(bench.unit);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

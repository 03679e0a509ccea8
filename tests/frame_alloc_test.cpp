// The frame loop after start-up: no heap allocation, no file opened.
//
// The whole demo starts as the render mode starts it (off-screen display,
// manual sound, the real pictures and music), then a driver moves its clock
// through every scene and, after a few warm-up frames in each, counts across a
// span of frames:
// - with drawing on: every operator new and every file opened. Our code
//   allocates only through C++ containers, so operator new sees all of it,
//   while the OpenGL driver's own malloc calls (llvmpipe bins each frame's
//   triangles in memory of its own) stay out of the count;
// - with 2D drawing suspended, so no OpenGL call is made at all: every malloc,
//   calloc and realloc too, whoever makes it.
// The warm-up frames are where a picture's texture is made at its first draw
// and where the driver compiles its pipelines for a new state; both belong to
// the scene's first frames, not to the loop.
//
// Counting is done by this program's own definitions of the allocation and
// file-opening entry points, which forward to the C library's (operator new's
// come from tests/support/new_counter).
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <new>
#include <string>
#include <vector>

#include "demo/render_mode.h"
#include "demo/startup.h"
#include "platform/gfx/display.h"
#include "platform/gfx/draw2d.h"
#include "tests/support/new_counter.h"

// ---------------------------------------------------------------- counting

namespace {

struct Counts {
  long news = 0;   // operator new / new[]
  long mallocs = 0; // malloc, calloc, realloc
  long opens = 0;  // fopen, open, openat (and their 64-bit names)
};

std::atomic<bool> gCountMalloc{false};
std::atomic<bool> gCountOpens{false};
std::atomic<long> gMallocs{0}, gOpens{0};

Counts Snapshot() { return Counts{NewCalls(), gMallocs.load(), gOpens.load()}; }

template <typename F>
F Next(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

} // namespace

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* pointer, size_t size);

void* malloc(size_t size) {
  if (gCountMalloc.load(std::memory_order_relaxed)) gMallocs.fetch_add(1);
  return __libc_malloc(size);
}

void* calloc(size_t count, size_t size) {
  if (gCountMalloc.load(std::memory_order_relaxed)) gMallocs.fetch_add(1);
  return __libc_calloc(count, size);
}

void* realloc(void* pointer, size_t size) {
  if (gCountMalloc.load(std::memory_order_relaxed)) gMallocs.fetch_add(1);
  return __libc_realloc(pointer, size);
}

FILE* fopen(const char* path, const char* mode) {
  static const auto real = Next<FILE* (*)(const char*, const char*)>("fopen");
  if (gCountOpens.load(std::memory_order_relaxed)) gOpens.fetch_add(1);
  return real(path, mode);
}

FILE* fopen64(const char* path, const char* mode) {
  static const auto real = Next<FILE* (*)(const char*, const char*)>("fopen64");
  if (gCountOpens.load(std::memory_order_relaxed)) gOpens.fetch_add(1);
  return real(path, mode);
}

// The mode argument is there only when the flags create a file.
#define KORVESSA_FORWARD_OPEN(name, ...)                                          \
  static const auto real = Next<int (*)(__VA_ARGS__, int, ...)>(name);            \
  if (gCountOpens.load(std::memory_order_relaxed)) gOpens.fetch_add(1);          \
  unsigned mode = 0;                                                              \
  if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {              \
    va_list args;                                                                 \
    va_start(args, flags);                                                        \
    mode = va_arg(args, unsigned);                                                \
    va_end(args);                                                                 \
  }

int open(const char* path, int flags, ...) {
  KORVESSA_FORWARD_OPEN("open", const char*)
  return real(path, flags, mode);
}

int open64(const char* path, int flags, ...) {
  KORVESSA_FORWARD_OPEN("open64", const char*)
  return real(path, flags, mode);
}

int openat(int dir, const char* path, int flags, ...) {
  KORVESSA_FORWARD_OPEN("openat", int, const char*)
  return real(dir, path, flags, mode);
}

int openat64(int dir, const char* path, int flags, ...) {
  KORVESSA_FORWARD_OPEN("openat64", int, const char*)
  return real(dir, path, flags, mode);
}
#undef KORVESSA_FORWARD_OPEN
} // extern "C"


namespace {

// ---------------------------------------------------------------- the run

constexpr int32_t kWarmFrames = 3;    // per stage, before counting
constexpr int32_t kCountedFrames = 5; // per span

// Clock readings (ms since the start mark) that put the timeline in each
// scene, and in scenes 1 and 2 both before and after their picture appears.
constexpr int32_t kStageMillis[] = {1000, 10000, 20000, 30000, 50000, 60000, 70000, 90000, 100000, 125000};
constexpr int32_t kStages = static_cast<int32_t>(std::size(kStageMillis));

enum class Phase { Warm, Drawing, Suspended };

struct Span {
  int32_t stage = 0;
  int32_t scene = 0;
  bool suspended = false;
  Counts counted;
};

struct Script {
  int32_t stage = 0;
  Phase phase = Phase::Warm;
  int32_t framesInPhase = 0;
  int32_t scene = 0;
  Counts before;
  std::vector<Span> spans; // reserved up front: nothing grows while counting
  bool done = false;
};

Script gScript;

int32_t ZeroClock() { return 0; }

void StartCounting(bool everything) {
  gScript.before = Snapshot();
  gCountOpens = true;
  CountNewCalls(true);
  gCountMalloc = everything;
}

void StopCounting(bool suspended) {
  gCountOpens = false;
  CountNewCalls(false);
  gCountMalloc = false;
  const Counts now = Snapshot();
  Span span;
  span.stage = gScript.stage;
  span.scene = gScript.scene;
  span.suspended = suspended;
  span.counted = Counts{now.news - gScript.before.news, now.mallocs - gScript.before.mallocs,
                        now.opens - gScript.before.opens};
  gScript.spans.push_back(span);
}

// Moves the script on before every frame, so a span covers whole frames:
// clock, scene steps, present, clear and the scene-8 volume step.
void AdvanceScript(DemoRun* run) {
  Script& s = gScript;
  const int32_t scene = run->scene;
  ++s.framesInPhase;
  switch (s.phase) {
    case Phase::Warm:
      if (s.framesInPhase > kWarmFrames) {
        glFinish(); // the warm-up's driver work done before counting starts
        s.scene = scene;
        s.phase = Phase::Drawing;
        s.framesInPhase = 1;
        StartCounting(false);
      }
      break;
    case Phase::Drawing:
      if (s.framesInPhase > kCountedFrames) {
        StopCounting(false);
        glFinish();
        SetDrawing(run, Drawing::Off);
        s.phase = Phase::Suspended;
        s.framesInPhase = 1;
        StartCounting(true);
      }
      break;
    case Phase::Suspended:
      if (s.framesInPhase > kCountedFrames) {
        StopCounting(true);
        SetDrawing(run, Drawing::On);
        Cls();
        s.phase = Phase::Warm;
        s.framesInPhase = 1;
        if (++s.stage == kStages) {
          s.stage = kStages - 1;
          s.done = true;
        }
      }
      break;
  }
}

std::filesystem::path AssetFolder() { return KORVESSA_ASSET_DIR; }

TEST(FrameLoop, AllocatesNothingAndOpensNoFileAfterStartUp) {
  ASSERT_TRUE(std::filesystem::exists(AssetFolder() / kMusicFile))
      << "the demo's files are made by the build's assets target into " << AssetFolder();
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(AssetFolder());
  gScript.spans.reserve(2 * kStages);

  DemoRun run;
  StartOptions start;
  start.displayKind = DisplayKind::Offscreen;
  start.soundOutput = SoundOutput::Manual;
  const bool started = StartDemo(&run, start) == StartResult::Started;
  int32_t status = started ? 0 : 1;
  if (started) {
    StartMusic(&run, ZeroClock, 0);
    // The host's loop, the clock held at each stage's reading.
    FrameHost host;
    host.readClock = [](void*, int64_t) { return kStageMillis[gScript.stage]; };
    for (;;) {
      AdvanceScript(&run);
      if (gScript.done || RunFrame(&run, host).outcome != FrameOutcome::Shown) break;
    }
    CloseDisplay();
  }
  std::filesystem::current_path(previous);

  ASSERT_EQ(status, 0) << "the demo must start on the off-screen display";
  ASSERT_EQ(gScript.spans.size(), static_cast<size_t>(2 * kStages)) << "every stage counted twice";
  std::vector<bool> scenesSeen(kSceneCount + 1, false);
  for (const Span& span : gScript.spans) {
    SCOPED_TRACE(testing::Message() << "scene " << span.scene << " at " << kStageMillis[span.stage] << " ms, "
                                    << (span.suspended ? "drawing suspended" : "drawing"));
    EXPECT_EQ(span.counted.news, 0) << "operator new called in " << kCountedFrames << " frames";
    EXPECT_EQ(span.counted.opens, 0) << "a file opened in " << kCountedFrames << " frames";
    if (span.suspended) {
      EXPECT_EQ(span.counted.mallocs, 0) << "malloc called with no OpenGL work";
    }
    scenesSeen[static_cast<size_t>(span.scene)] = true;
  }
  for (int32_t scene = 1; scene <= kSceneCount; ++scene) EXPECT_TRUE(scenesSeen[scene]) << "scene " << scene;
}

} // namespace

// korvessa: a self-running audiovisual demo.
//
// Without arguments it plays full screen from the pictures and music in the
// working directory. --window plays in a desktop window; --render writes the
// frames and the soundtrack to files instead of showing them.
#include <cstdio>
#include <cstring>
#include <string>

#include "demo/render_mode.h"
#include "demo/startup.h"
#include "platform/clock.h"
#include "platform/keyboard.h"

namespace {

constexpr int32_t kUsageError = 2;

const char* const kUsage =
    "usage: korvessa [--window | --render DIR [--frames FIRST:LAST]]\n"
    "  (no arguments)   play the demo full screen from the files in the working directory\n"
    "  --window         play it in a desktop window; closing the window ends it\n"
    "  --stats          on exit, print the frames presented and their rate on stderr\n"
    "  --render DIR     render off-screen with a 60 Hz virtual clock: DIR/frame-NNNNN.png\n"
    "                   for every frame and DIR/audio.wav with the music as played\n"
    "  --frames A:B     with --render: only frames A to B (frame 0 is the first)\n"
    "  --help           show this text\n"
    "Escape ends the demo.\n";

struct LiveState {
  bool window = false;
  int64_t framesPresented = 0;
  int32_t firstPresentMillis = 0;
  int32_t lastPresentMillis = 0;
};

int32_t LiveClock(void*) { return ClockMillis(); }

bool LiveStopRequested(void* context) {
  const auto* state = static_cast<LiveState*>(context);
  const bool escape = KeyPresses(kKeyEscape) != 0; // also processes the window events
  return escape || (state->window && CloseRequested());
}

bool LivePresented(void* context, int64_t, int32_t) {
  auto* state = static_cast<LiveState*>(context);
  const int32_t now = ClockMillis();
  if (state->framesPresented == 0) state->firstPresentMillis = now;
  state->lastPresentMillis = now;
  ++state->framesPresented;
  return true;
}

int32_t RunLive(bool window, bool stats) {
  static LiveState state;
  state.window = window;
  StartOptions start;
  start.displayKind = window ? DisplayKind::Window : DisplayKind::FullScreen;
  start.clockMillis = LiveClock;
  FrameDriver driver;
  driver.context = &state;
  driver.clockMillis = LiveClock;
  driver.stopRequested = LiveStopRequested;
  driver.framePresented = LivePresented;
  const int32_t status = RunMainRoutine(start, driver);
  if (stats) {
    // Rate over the presents after the first, which may wait for the display to settle.
    const double seconds = (state.lastPresentMillis - state.firstPresentMillis) / 1000.0;
    const double rate = seconds > 0.0 ? static_cast<double>(state.framesPresented - 1) / seconds : 0.0;
    std::fprintf(stderr, "korvessa: %lld frames presented, %.1f per second\n",
                 static_cast<long long>(state.framesPresented), rate);
  }
  return status;
}

int32_t UsageError(const char* message, const char* argument) {
  std::fprintf(stderr, "korvessa: %s '%s' (try --help)\n", message, argument);
  return kUsageError;
}

} // namespace

int main(int argc, char** argv) {
  bool window = false;
  bool stats = false;
  bool render = false;
  RenderOptions renderOptions;
  bool framesGiven = false;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (std::strcmp(arg, "--window") == 0) {
      window = true;
    } else if (std::strcmp(arg, "--stats") == 0) {
      stats = true;
    } else if (std::strcmp(arg, "--render") == 0) {
      if (i + 1 >= argc) return UsageError("missing folder after", arg);
      render = true;
      renderOptions.directory = argv[++i];
    } else if (std::strcmp(arg, "--frames") == 0) {
      if (i + 1 >= argc) return UsageError("missing FIRST:LAST after", arg);
      if (!ParseFrameRange(argv[i + 1], &renderOptions.firstFrame, &renderOptions.lastFrame))
        return UsageError("bad frame range", argv[i + 1]);
      framesGiven = true;
      ++i;
    } else {
      return UsageError("unknown argument", arg);
    }
  }
  if (framesGiven && !render) return UsageError("--frames needs", "--render");
  if (render && window) return UsageError("--window cannot be combined with", "--render");
  if (render) return RunRenderMode(renderOptions);
  if (render && stats) return UsageError("--stats cannot be combined with", "--render");
  return RunLive(window, stats);
}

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
#include "demo/video_export.h"
#include "platform/clock.h"
#include "platform/keyboard.h"

namespace {

constexpr int32_t kUsageError = 2;

const char* const kUsage =
    "usage: korvessa [--window | --render DIR|FILE [--frames FIRST:LAST] [--size WxH] [--lossless]]\n"
    "  (no arguments)   play the demo full screen from the files in the working directory\n"
    "  --window         play it in a desktop window; closing the window ends it\n"
    "  --stats          on exit, print the frames presented and their rate on stderr\n"
    "  --render DIR     render off-screen with a 60 Hz virtual clock: DIR/frame-NNNNN.png\n"
    "                   for every frame and DIR/audio.wav with the music as played\n"
    "  --render FILE    with FILE ending in .mp4, .mkv or .webm: encode the same frames and\n"
    "                   sound with ffmpeg into that file (H.264/AAC, or VP9/Opus for .webm,\n"
    "                   BT.709 colours), read it back with ffprobe and print a summary\n"
    "  --frames A:B     with --render: only frames A to B (frame 0 is the first)\n"
    "  --size WxH       with a video file: frames of W x H (even, 16x16 to 7680x4320), the\n"
    "                   picture scaled to fit with black bars; default 1440x900\n"
    "  --lossless       with a .mkv file: a lossless master (FFV1 RGB and FLAC) holding\n"
    "                   exactly the PNG frames' pixels and the audio.wav samples\n"
    "  --help           show this text\n"
    "Escape ends the demo.\n"
    "Upload:  korvessa --render demo.mp4 --size 3840x2160\n"
    "Archive: korvessa --render demo.mkv --lossless\n";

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
    } else if (std::strcmp(arg, "--size") == 0) {
      if (i + 1 >= argc) return UsageError("missing WxH after", arg);
      if (!ParseVideoSize(argv[i + 1], &renderOptions.videoWidth, &renderOptions.videoHeight))
        return UsageError("bad video size (even WxH, 16x16 to 7680x4320)", argv[i + 1]);
      ++i;
    } else if (std::strcmp(arg, "--lossless") == 0) {
      renderOptions.lossless = true;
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
  // Video-only options: PNG frames are the demo's own pixels, the master is Matroska.
  const bool toVideo = render && IsVideoPath(renderOptions.directory);
  const char* target = render ? renderOptions.directory.c_str() : "(none)";
  if (renderOptions.videoWidth > 0 && !toVideo) return UsageError("--size needs --render with a video file, not", target);
  if (renderOptions.lossless && !(render && IsMkvPath(renderOptions.directory)))
    return UsageError("--lossless needs --render with a .mkv file, not", target);
  if (renderOptions.lossless && renderOptions.videoWidth > 0)
    return UsageError("--size cannot be combined with", "--lossless");
  if (render && window) return UsageError("--window cannot be combined with", "--render");
  if (render) return RunRenderMode(renderOptions);
  if (render && stats) return UsageError("--stats cannot be combined with", "--render");
  return RunLive(window, stats);
}

// korvessa: a self-running audiovisual demo.
//
// Without arguments it plays full screen from the pictures and music in the
// working directory. --window plays in a desktop window; --render writes the
// frames and the soundtrack to files instead of showing them.
#include <cstdio>
#include <cstring>
#include <string>

#include "demo/live_run.h"
#include "demo/render_mode.h"
#include "demo/video_export.h"
#include "platform/display.h"
#include "platform/signals.h"

namespace {

constexpr int32_t kUsageError = 2;

const char* const kUsage =
    "usage: korvessa [--window] [--from SECONDS] [--stats]\n"
    "       korvessa --render DIR|FILE.mp4|FILE.mkv|FILE.webm [--frames FIRST:LAST]\n"
    "                [--size WxH] [--lossless]\n"
    "Plays the demo from the pictures and music in the working directory (or,\n"
    "when it has none of them, beside the program).\n"
    "  (no arguments)   play the demo full screen\n"    "  --window         play it in a desktop window; closing the window ends it\n"
    "  --from SECONDS   start playing that far into the demo (0 up to 129, e.g. 61.2)\n"
    "  --stats          on exit, print the frames presented and the animation steps\n"
    "                   taken, with their rates, on stderr\n"
    "  --render DIR     render off-screen with a 60 Hz virtual clock: DIR/frame-NNNNN.png\n"
    "                   for every frame and DIR/audio.wav with the music as played\n"
    "  --render FILE    with FILE ending in .mp4, .mkv or .webm: encode the same frames and\n"
    "                   sound with ffmpeg into that file (H.264/AAC, or VP9/Opus for .webm,\n"
    "                   BT.709 colours), read it back with ffprobe and print a summary\n"
    "  --frames A:B     with --render: only frames A to B (0 to 7740, 60 a second)\n"
    "  --size WxH       with a video file: frames of W x H (even, 16x16 to 7680x4320), the\n"
    "                   picture scaled to fit with black bars; default 1440x900\n"
    "  --lossless       with a .mkv file: a lossless master (FFV1 RGB and FLAC) holding\n"
    "                   exactly the PNG frames' pixels and the audio.wav samples\n"
    "  --renderer NAME  draw with gl1 (OpenGL 1.x, the default) or gles2 (OpenGL ES 2.0,\n"
    "                   the renderer of the web version)\n"
    "  --version        print the version\n"
    "  --help           show this text\n"
    "Escape ends the demo; so do Ctrl-C and kill (status 128 + the signal).\n"
    "Upload:  korvessa --render demo.mp4 --size 3840x2160\n"
    "Archive: korvessa --render demo.mkv --lossless\n";
// The demo's length in ms: a start point must lie before it.
constexpr int32_t kDemoMillis = 129000;

// "SECONDS" as a plain decimal number (digits, optionally a point and more
// digits) to whole milliseconds, further digits dropped. False for anything else.
bool ParseSeconds(const char* text, int32_t* millis) {
  int64_t whole = 0;
  int32_t fraction = 0;
  int32_t fractionDigits = 0;
  int32_t digits = 0;
  const char* at = text;
  for (; *at >= '0' && *at <= '9'; ++at, ++digits) {
    whole = whole * 10 + (*at - '0');
    if (whole > kDemoMillis) return false;
  }
  if (*at == '.') {
    for (++at; *at >= '0' && *at <= '9'; ++at, ++digits) {
      if (fractionDigits < 3) {
        fraction = fraction * 10 + (*at - '0');
        ++fractionDigits;
      }
    }
  }
  if (*at != '\0' || digits == 0) return false;
  for (; fractionDigits < 3; ++fractionDigits) fraction *= 10;
  const int64_t total = whole * 1000 + fraction;
  if (total >= kDemoMillis) return false;
  *millis = static_cast<int32_t>(total);
  return true;
}

int32_t UsageError(const char* message, const char* argument) {
  std::fprintf(stderr, "korvessa: %s '%s' (try --help)\n", message, argument);
  return kUsageError;
}

} // namespace

int main(int argc, char** argv) {
  LiveOptions live;
  bool fromGiven = false;
  bool stats = false;
  bool render = false;
  RenderOptions renderOptions;
  bool framesGiven = false;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (std::strcmp(arg, "--version") == 0) {
      std::printf("korvessa %s\n", KORVESSA_VERSION);
      return 0;
    } else if (std::strcmp(arg, "--window") == 0) {
      live.window = true;
    } else if (std::strcmp(arg, "--from") == 0) {
      if (i + 1 >= argc) return UsageError("missing SECONDS after", arg);
      if (!ParseSeconds(argv[i + 1], &live.fromMillis))
        return UsageError("--from needs seconds from 0 up to (not including) 129, not", argv[i + 1]);
      fromGiven = true;
      ++i;
    } else if (std::strcmp(arg, "--renderer") == 0) {
      if (i + 1 >= argc) return UsageError("missing NAME after", arg);
      RendererKind kind = RendererKind::Gl1;
      if (!RendererKindFromName(argv[i + 1], &kind)) return UsageError("--renderer needs gl1 or gles2, not", argv[i + 1]);
      SelectRenderer(kind);
      ++i;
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
        return UsageError("--frames needs FIRST:LAST with 0 <= FIRST <= LAST <= 7740, not", argv[i + 1]);
      framesGiven = true;
      ++i;
    } else {
      return UsageError("unknown argument", arg);
    }
  }
  if (framesGiven && !render) return UsageError("--frames needs", "--render");
  if (render && live.window) return UsageError("--window cannot be combined with", "--render");
  if (render && fromGiven) return UsageError("--from cannot be combined with", "--render");
  // Video-only options: PNG frames are the demo's own pixels, the master is Matroska.
  const bool toVideo = render && IsVideoPath(renderOptions.directory);
  const char* target = render ? renderOptions.directory.c_str() : "(none)";
  if (renderOptions.videoWidth > 0 && !toVideo) return UsageError("--size needs --render with a video file, not", target);
  if (renderOptions.lossless && !(render && IsMkvPath(renderOptions.directory)))
    return UsageError("--lossless needs --render with a .mkv file, not", target);
  if (renderOptions.lossless && renderOptions.videoWidth > 0)
    return UsageError("--size cannot be combined with", "--lossless");
  if (render && stats) return UsageError("--stats cannot be combined with", "--render");
  if (render && IsOtherVideoPath(renderOptions.directory))
    return UsageError("video export writes .mp4, .mkv or .webm, not", renderOptions.directory.c_str());
  InstallStopSignals();
  if (render) return RunRenderMode(renderOptions);
  live.stats = stats;
  return RunLive(live);
}

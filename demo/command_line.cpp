/*
 * Turns the program's arguments into one CommandLine and builds the --help text, both from the
 * kOptions table. ParseCommandLine looks each argument up by exact name. It sets flag options at
 * once and passes the following argument of a valued option to ParseValue, which sends it to the
 * parser for seconds, display numbers, frame ranges, sizes or renderer names. A per-option "given"
 * array records what appeared, and CheckCombinations rejects options that do not go together
 * before the action becomes Render. Every refusal goes through UsageError, which fills the
 * one-line error and returns false, so callers can return its result directly.
 */
#include "demo/command_line.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "demo/number_text.h"
#include "demo/timeline.h"
#include "demo/video_format.h"
#include "platform/os/stop_keys.h"

namespace {

// The upper bound for --display; the lower bound of 1 is checked separately in ParseDisplayNumber.
constexpr int64_t kMaxDisplayNumber = 99;

// Count is not an option: it sizes the given array in ParseCommandLine, so any new id must go
// before it.
enum class OptionId { Window, From, Stats, Display, KeepMode, Render, Frames, Size, Lossless, Renderer, Version, Help, Count };

// One row per spelling; "-h" and "--help" share the Help id, and "-h" stays out of --help through
// its null help.
struct Option {
  const char* name;
  OptionId id;
  const char* valueWord;  // what a missing value is called ("missing SECONDS after"); null: takes none
  const char* badValue;   // the line for a value that does not parse
  const char* help;       // its lines of --help; null: not listed
};

// The options, in the order --help lists them. A value goes in the next argument.
const Option kOptions[] = {
    {"--window", OptionId::Window, nullptr, nullptr,
     "  --window         play it in a desktop window; closing the window ends it\n"},
    {"--from", OptionId::From, "SECONDS", "--from needs seconds from 0 up to (not including) 129, not",
     "  --from SECONDS   start playing that far into the demo (0 up to 129, e.g. 61.2)\n"},
    {"--display", OptionId::Display, "N", "--display needs a display number from 1, not",
     "  --display N      play on display N (1 the first, as the system's settings count\n"
     "                   them); default the primary display\n"},
    {"--keep-mode", OptionId::KeepMode, nullptr, nullptr,
     "  --keep-mode      full screen in the display's current mode, the 1440x900 picture\n"
     "                   scaled to fit with black bars, in place of switching to 1440x900\n"},
    {"--stats", OptionId::Stats, nullptr, nullptr,
     "  --stats          on exit, print the frames presented and the animation steps\n"
     "                   taken, with their rates, and how far apart picture and music\n"
     "                   came, on stderr\n"},
    {"--render", OptionId::Render, "folder or video file", "--render needs a folder or a video file name, not",
     "  --render DIR     render off-screen with a 60 Hz virtual clock: DIR/frame-NNNNN.png\n"
     "                   for every frame and DIR/audio.wav with the music as played\n"
     "  --render FILE    with FILE ending in .mp4, .mkv or .webm: encode the same frames and\n"
     "                   sound with ffmpeg into that file (H.264/AAC, or VP9/Opus for .webm,\n"
     "                   BT.709 colours), read it back with ffprobe and print a summary\n"},
    {"--frames", OptionId::Frames, "FIRST:LAST", "--frames needs FIRST:LAST with 0 <= FIRST <= LAST <= 7740, not",
     "  --frames A:B     with --render: only frames A to B (0 to 7740, 60 a second)\n"},
    {"--size", OptionId::Size, "WxH", "--size needs an even WxH from 16x16 to 7680x4320, not",
     "  --size WxH       with a video file: frames of W x H (even, 16x16 to 7680x4320), the\n"
     "                   picture scaled to fit with black bars; default 1440x900\n"},
    {"--lossless", OptionId::Lossless, nullptr, nullptr,
     "  --lossless       with a .mkv file: a lossless master (FFV1 RGB and FLAC) holding\n"
     "                   exactly the PNG frames' pixels and the audio.wav samples\n"},
    {"--renderer", OptionId::Renderer, "NAME", "--renderer needs gl1 or gles2, not",
     "  --renderer NAME  draw with gl1 (OpenGL 1.x) or gles2 (OpenGL ES 2.0, the renderer\n"
     "                   of the web version); by default gl1, or gles2 where no desktop\n"
     "                   OpenGL context can be made\n"},
    {"--version", OptionId::Version, nullptr, nullptr, "  --version        print the version\n"},
    {"--help", OptionId::Help, nullptr, nullptr, "  --help           show this text\n"},
    {"-h", OptionId::Help, nullptr, nullptr, nullptr},
};

// HelpText puts this first, before the table's help lines.
const char* const kUsageHead =
    "usage: korvessa [--window | --keep-mode] [--display N] [--from SECONDS] [--stats]\n"
    "       korvessa --render DIR|FILE.mp4|FILE.mkv|FILE.webm [--frames FIRST:LAST]\n"
    "                [--size WxH] [--lossless]\n"
    "Plays the demo from the pictures and music in the working directory (or,\n"
    "when it has none of them, beside the program).\n"
    "  (no arguments)   play the demo full screen\n";
// HelpText appends this after the stop-keys line, so the examples close the help.
const char* const kUsageTail =
    "Upload:  korvessa --render demo.mp4 --size 3840x2160\n"
    "Archive: korvessa --render demo.mkv --lossless\n";

// Exact, case-sensitive match over the whole table, so "--win" or "--from=5" is not found and is
// reported as an unknown argument.
const Option* FindOption(const char* name) {
  for (const Option& option : kOptions)
    if (std::strcmp(option.name, name) == 0) return &option;
  return nullptr;
}

// For example, message "--frames needs" and argument "--render" give "korvessa: --frames needs
// '--render' (try --help)".
bool UsageError(std::string* error, const std::string& message, const std::string& argument) {
  *error = "korvessa: " + message + " '" + argument + "' (try --help)";
  return false;
}

// A display number: 1 up to kMaxDisplayNumber; whether that display is there
// is known only once the display system answers.
bool ParseDisplayNumber(const std::string& text, int32_t* number) {
  int64_t value = 0;
  // ParseDecimal allows 0 up to 99; the value < 1 test then refuses "0" in the same way as "100".
  if (!ParseDecimal(text, 0, kMaxDisplayNumber, &value) || value < 1) return false;
  *number = static_cast<int32_t>(value);
  return true;
}

// Two whole numbers around one separator, each at most limit.
bool ParsePair(const std::string& text, const char* separators, int64_t limit, int64_t* first, int64_t* second) {
  // Splits at the first separator only, so in "1:2:3" the second part "2:3" must parse as one
  // number.
  const size_t split = text.find_first_of(separators);
  if (split == std::string::npos) return false;
  return ParseDecimal(text.substr(0, split), 0, limit, first) && ParseDecimal(text.substr(split + 1), 0, limit, second);
}

// "FIRST:LAST" with 0 <= FIRST <= LAST <= LastFrame().
bool ParseFrameRange(const std::string& text, int64_t* first, int64_t* last) {
  int64_t a = 0, b = 0;
  // Both ends are already bounded by LastFrame(); b < a rejects reversed ranges, while "5:5" is a
  // single frame.
  if (!ParsePair(text, ":", LastFrame(), &a, &b) || b < a) return false;
  *first = a;
  *last = b;
  return true;
}

// "WxH" (or "WXH"), both even, within the export's limits.
bool ParseVideoSize(const std::string& text, int32_t* width, int32_t* height) {
  int64_t w = 0, h = 0;
  // Both sides are bounded by kMaxVideoWidth here, so the height needs its own kMaxVideoHeight
  // test on the next line.
  if (!ParsePair(text, "xX", kMaxVideoWidth, &w, &h)) return false;
  if (w < kMinVideoSide || h < kMinVideoSide || h > kMaxVideoHeight) return false;
  // Odd sides are refused, so "1921x1080" fails here.
  if (w % 2 != 0 || h % 2 != 0) return false;
  *width = static_cast<int32_t>(w);
  *height = static_cast<int32_t>(h);
  return true;
}

// Writes into command as it parses. Flag ids never reach this switch; they fall to default and
// return false.
bool ParseValue(OptionId id, const std::string& value, CommandLine* command) {
  switch (id) {
    case OptionId::From: return ParseSeconds(value, &command->live.fromMillis);
    case OptionId::Display: return ParseDisplayNumber(value, &command->live.displayNumber);
    case OptionId::Render:  // given again, the last one counts
      // IsVideoPath picks the field: "out.mp4" sets videoFile and clears directory, "frames" does
      // the reverse, so a second --render fully replaces the first.
      command->render.videoFile = IsVideoPath(value) ? value : "";
      command->render.directory = IsVideoPath(value) ? "" : value;
      // An empty argument is refused, even though both fields were already written.
      return !value.empty();
    case OptionId::Frames: return ParseFrameRange(value, &command->render.firstFrame, &command->render.lastFrame);
    case OptionId::Size: return ParseVideoSize(value, &command->render.videoWidth, &command->render.videoHeight);
    case OptionId::Renderer:
      // Set before the name is checked; a bad name fails the whole parse anyway.
      command->rendererNamed = true;
      return RendererKindFromName(value.c_str(), &command->renderer);
    default: return false;
  }
}

// Which options go together, checked in this order (the first that fails is
// the one reported).
bool CheckCombinations(const CommandLine& command, const bool* given, std::string* error) {
  // given is indexed by OptionId, as ParseCommandLine filled it.
  auto has = [given](OptionId id) { return given[static_cast<int32_t>(id)]; };
  const RenderOptions& render = command.render;
  const bool rendering = has(OptionId::Render);
  if (has(OptionId::Frames) && !rendering) return UsageError(error, "--frames needs", "--render");
  if (rendering && has(OptionId::Window)) return UsageError(error, "--window cannot be combined with", "--render");
  if (rendering && has(OptionId::From)) return UsageError(error, "--from cannot be combined with", "--render");
  if (rendering && has(OptionId::Display)) return UsageError(error, "--display cannot be combined with", "--render");
  if (rendering && has(OptionId::KeepMode)) return UsageError(error, "--keep-mode cannot be combined with", "--render");
  if (has(OptionId::Window) && has(OptionId::KeepMode))
    return UsageError(error, "--keep-mode (full screen) cannot be combined with", "--window");
  // Video-only options: PNG frames are the demo's own pixels, the master is Matroska.
  const std::string target = !rendering ? "(none)" : render.videoFile.empty() ? render.directory : render.videoFile;
  if (has(OptionId::Size) && render.videoFile.empty())
    return UsageError(error, "--size needs --render with a video file, not", target);
  // Reads the lossless flag that ParseCommandLine set, not the given array.
  if (render.lossless && !IsMkvPath(render.videoFile))
    return UsageError(error, "--lossless needs --render with a .mkv file, not", target);
  if (render.lossless && has(OptionId::Size)) return UsageError(error, "--size cannot be combined with", "--lossless");
  // stats lives in the live options and is read from the command, not from given.
  if (rendering && command.live.stats) return UsageError(error, "--stats cannot be combined with", "--render");
  // A target that IsVideoPath did not take as a video file but IsOtherVideoPath matches is refused
  // instead of becoming a PNG folder.
  if (rendering && IsOtherVideoPath(render.directory))
    return UsageError(error, "video export writes .mp4, .mkv or .webm, not", render.directory);
  return true;
}

} // namespace

// Starts from defaults, so nothing from an earlier call or an earlier value survives.
bool ParseCommandLine(int argc, const char* const* argv, CommandLine* command, std::string* error) {
  *command = CommandLine{};
  bool given[static_cast<int32_t>(OptionId::Count)] = {};
  for (int i = 1; i < argc; ++i) {
    const Option* option = FindOption(argv[i]);
    if (option == nullptr) return UsageError(error, "unknown argument", argv[i]);
    given[static_cast<int32_t>(option->id)] = true;
    switch (option->id) {
      // Returns before CheckCombinations, so "--render x --window --help" still prints the help.
      case OptionId::Help: command->action = CommandAction::Help; return true;
      case OptionId::Version: command->action = CommandAction::Version; return true;
      // Flag options take no value; continue skips the value step below.
      case OptionId::Window: command->live.window = true; continue;
      case OptionId::Stats: command->live.stats = true; continue;
      case OptionId::KeepMode: command->live.keepMode = true; continue;
      case OptionId::Lossless: command->render.lossless = true; continue;
      default: break;
    }
    // Only options with a valueWord get here. A trailing "--from" gives "korvessa: missing SECONDS
    // after '--from' (try --help)".
    if (i + 1 >= argc) return UsageError(error, std::string("missing ") + option->valueWord + " after", argv[i]);
    // Consumes the value, so it is not looked up as an option: "--render --window" renders into a
    // folder named "--window".
    ++i;
    if (!ParseValue(option->id, argv[i], command)) return UsageError(error, option->badValue, argv[i]);
  }
  if (!CheckCombinations(*command, given, error)) return false;
  // Without --render the action stays Play, from the reset above.
  if (given[static_cast<int32_t>(OptionId::Render)]) command->action = CommandAction::Render;
  return true;
}

std::string HelpText() {
  std::string text = kUsageHead;
  // Lines follow the table's order.
  for (const Option& option : kOptions)
    if (option.help != nullptr) text += option.help;
  return text + StopKeysHelpLine() + kUsageTail;
}

int32_t PrintToStdout(const std::string& text) {
  // Cleared so that a failure which leaves errno unset is reported as "write error", not with a
  // stale reason.
  errno = 0;
  // A short write and a failed flush both count as failure; flushing here surfaces buffered errors
  // now rather than at exit.
  const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0;
  if (written) return 0;
  const int32_t reason = errno;
  std::fprintf(stderr, "korvessa: cannot write to the standard output: %s\n",
               reason != 0 ? std::strerror(reason) : "write error");
  return 1;
}

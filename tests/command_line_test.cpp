// The command line: a table of accepted and refused command lines read in
// process, then a few runs of the real binary for what only it shows (the
// status, the one line on stderr, nothing made, the help and version written).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "demo/command_line.h"
#include "demo/timeline.h"
#include "tests/support/binary_run.h"
#include "tests/support/test_files.h"

namespace {

// Puts the program name in argv[0] so the options start at argv[1], as they would in main. The
// local vector lives for the whole call, so argv.data() stays valid while ParseCommandLine reads
// it.
bool Parse(const std::vector<const char*>& arguments, CommandLine* command, std::string* error) {
  std::vector<const char*> argv = {"korvessa"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return ParseCommandLine(static_cast<int>(argv.size()), argv.data(), command, error);
}

// The arguments as a shell would show them.
std::string Shown(const std::vector<const char*>& arguments) {
  // Each argument is wrapped in single quotes so that empty or space-holding values stay visible
  // in failure messages; {"--from", ""} shows as korvessa '--from' ''.
  std::string line = "korvessa";
  for (const char* argument : arguments) line += std::string(" '") + argument + "'";
  return line;
}

// The action, then every field that differs from its default, in one comparable line.
std::string Describe(const CommandLine& c) {
  // The table is indexed by the action's integer value, so its order must match the order of the
  // action enumerators.
  static const char* const kActions[] = {"play", "render", "help", "version"};
  // A default-constructed CommandLine supplies the reference values, so only what a parse changed
  // is printed; "--from 0" leaves fromMillis at its default and describes as plain "play".
  const CommandLine defaults;
  const RenderOptions& r = c.render;
  std::string text = kActions[static_cast<int>(c.action)];
  if (c.live.window) text += " window";
  if (c.live.stats) text += " stats";
  if (c.live.displayNumber != defaults.live.displayNumber) text += " display=" + std::to_string(c.live.displayNumber);
  if (c.live.keepMode) text += " keep-mode";
  if (c.live.fromMillis != defaults.live.fromMillis) text += " from=" + std::to_string(c.live.fromMillis);
  if (r.directory != defaults.render.directory) text += " target=" + r.directory;
  if (r.videoFile != defaults.render.videoFile) text += " video=" + r.videoFile;
  // Both frame ends print as one pair when either differs from its default, so "--frames 0:7740"
  // adds nothing while "7740:7740" prints frames=7740:7740.
  if (r.firstFrame != defaults.render.firstFrame || r.lastFrame != defaults.render.lastFrame)
    text += " frames=" + std::to_string(r.firstFrame) + ":" + std::to_string(r.lastFrame);
  if (r.videoWidth != defaults.render.videoWidth || r.videoHeight != defaults.render.videoHeight)
    text += " size=" + std::to_string(r.videoWidth) + "x" + std::to_string(r.videoHeight);
  if (r.lossless) text += " lossless";
  // The renderer is printed when rendererNamed is set, not when it differs from a default, so
  // naming a renderer always shows: "--renderer gl1" describes as "play renderer=gl1".
  if (c.rendererNamed) text += c.renderer == RendererKind::Gles2 ? " renderer=gles2" : " renderer=gl1";
  return text;
}

// One command line that must parse, with the Describe() text it must give.
struct AcceptedCase {
  std::vector<const char*> arguments;
  const char* parsed;  // Describe() of the result
};

// The word order in each expected text is Describe's order, not the argument order. The table pins
// these rules: a repeated option keeps its last value, seconds are cut down to whole milliseconds
// (128.99999 gives 128999), and --help or --version stop the reading, so later arguments are
// ignored while earlier ones still count.
TEST(CommandLine, AcceptsWhatCanWork) {
  const AcceptedCase cases[] = {
      {{}, "play"},
      {{"--window", "--from", "61.2", "--stats"}, "play window stats from=61200"},
      {{"--from", "0"}, "play"},
      {{"--from", "128.999"}, "play from=128999"},
      {{"--from", "128.99999"}, "play from=128999"},
      {{"--from", "007.50"}, "play from=7500"},
      {{"--from", "5", "--from", "6"}, "play from=6000"},
      {{"--render", "out"}, "render target=out"},
      {{"--frames", "00040:00041", "--render", "out"}, "render target=out frames=40:41"},
      {{"--render", "out", "--frames", "0:7740"}, "render target=out"},
      {{"--render", "out", "--frames", "7740:7740"}, "render target=out frames=7740:7740"},
      {{"--render", "a.mp4", "--size", "3840X2160"}, "render video=a.mp4 size=3840x2160"},
      {{"--render", "A.WEBM", "--size", "16x16"}, "render video=A.WEBM size=16x16"},
      {{"--render", "a.mkv", "--size", "7680x4320"}, "render video=a.mkv size=7680x4320"},
      {{"--lossless", "--render", "a.mkv"}, "render video=a.mkv lossless"},
      {{"--render", "a.mp4", "--render", "out"}, "render target=out"},
      {{"--render", "out", "--render", "b.webm"}, "render video=b.webm"},
      {{"--renderer", "gles2"}, "play renderer=gles2"},
      {{"--renderer", "gles2", "--renderer", "gl1", "--window"}, "play window renderer=gl1"},
      {{"--renderer", "gl1"}, "play renderer=gl1"},
      {{"--display", "2", "--keep-mode"}, "play display=2 keep-mode"},
      {{"--display", "01", "--window"}, "play window display=1"},
      {{"--display", "99", "--display", "3"}, "play display=3"},
      {{"--render", "out", "--renderer", "gles2"}, "render target=out renderer=gles2"},
      // --help and --version end the reading where they stand.
      {{"--help", "--fly"}, "help"},
      {{"-h"}, "help"},
      {{"--frames", "1:2", "--version"}, "version frames=1:2"},
  };
  for (const AcceptedCase& c : cases) {
    CommandLine command;
    std::string error;
    const std::string line = Shown(c.arguments);
    // ASSERT rather than EXPECT ends the test at the first refusal, showing the quoted line and
    // the parser's own message.
    ASSERT_TRUE(Parse(c.arguments, &command, &error)) << line << ": " << error;
    EXPECT_EQ(Describe(command), c.parsed) << line;
  }
}

// One command line that must be refused, with the core of the message expected for it.
struct RefusedCase {
  std::vector<const char*> arguments;
  std::string says;  // the line between "korvessa: " and " (try --help)"
};

// The cases come from two sources: every bad value of a value-taking option paired with that
// option's message, then written-out cases for unknown arguments, missing values and forbidden
// combinations. Each must fail and leave error as "korvessa: " + says + " (try --help)".
TEST(CommandLine, RefusesWithOneLine) {
  // These message heads end in an open quote; the loop below appends the bad value and the closing
  // quote, so "abc" yields "...not 'abc'".
  const std::string from = "--from needs seconds from 0 up to (not including) 129, not '";
  const std::string frames = "--frames needs FIRST:LAST with 0 <= FIRST <= LAST <= 7740, not '";
  const std::string size = "--size needs an even WxH from 16x16 to 7680x4320, not '";
  const std::string renderer = "--renderer needs gl1 or gles2, not '";
  const std::string display = "--display needs a display number from 1, not '";
  // message refers to one of the strings above, which are declared earlier in this scope and so
  // outlive groups.
  struct Group {
    const std::string& message;
    const char* option;
    std::vector<const char*> before;  // arguments that make the option's value the only fault
    std::vector<const char*> values;
  };
  // --frames and --size are refused on their own for other reasons ("--frames needs '--render'"),
  // which would hide the value check, so their before arguments supply a render target; --size
  // gets a video file because a folder is refused too.
  const Group groups[] = {
      {from, "--from", {}, {"abc", "-5", "200", "129", "129.0", "", "1e2", " 5", "+5", "5 ", "0x10", ".5", "5.",
                            "1.2.3", "1,5", "-0", "99999999999999999999999", "12.3e1", "nan", "inf"}},
      {frames, "--frames", {"--render", "out"},
       {"7000:7741", "9000:9001", "9:3", "", "4", "4:", ":4", " 1:2", "+1:2", "1: 2", "1 :2", "1:2 ", "-0:3",
        "0:-3", "0x10:20", "1:0x20", "1.5:2", "1:2:3", "a:b", "1:2x", "0:99999999999999999999"}},
      {size, "--size", {"--render", "a.mp4"},
       {"0x10", " 640x480", "640x480 ", "640x+480", "+640x480", "640x-480", "0x280x200", "1921x1080", "1920x1079",
        "14x16", "16x14", "7682x4320", "7680x4322", "1920", "x1080", "1920x", "1920x1080x2", "", "640.0x480",
        "640*480"}},
      {renderer, "--renderer", {}, {"gl3", "GLES2", "", "gles", "gles2 ", "opengl"}},
      {display, "--display", {}, {"0", "100", "-1", "+2", "", "2.0", " 2", "two", "1,2", "0x1"}},
  };
  std::vector<RefusedCase> cases;
  for (const Group& group : groups) {
    for (const char* value : group.values) {
      std::vector<const char*> arguments = group.before;
      arguments.push_back(group.option);
      arguments.push_back(value);
      // For --frames with "9:3" this gives {"--render", "out", "--frames", "9:3"}, expecting the
      // frames head followed by 9:3'.
      cases.push_back({arguments, group.message + value + "'"});
    }
  }
  // Order matters here: {"--fly", "--help"} is refused because the unknown argument comes before
  // --help, unlike the accepted {"--help", "--fly"}. Where a line breaks two rules, as --window
  // with out.avi, the expected text fixes which one is reported.
  const RefusedCase others[] = {
      {{"--fast"}, "unknown argument '--fast'"},
      {{"--window", "-window"}, "unknown argument '-window'"},
      {{"--fly", "--help"}, "unknown argument '--fly'"},
      {{"--from"}, "missing SECONDS after '--from'"},
      {{"--render"}, "missing folder or video file after '--render'"},
      {{"--render", ""}, "--render needs a folder or a video file name, not ''"},
      {{"--render", "", "--frames", "0:1"}, "--render needs a folder or a video file name, not ''"},
      {{"--render", "out", "--frames"}, "missing FIRST:LAST after '--frames'"},
      {{"--render", "a.mp4", "--size"}, "missing WxH after '--size'"},
      {{"--from", "10", "--render", "out"}, "--from cannot be combined with '--render'"},
      {{"--from", "0", "--render", "out"}, "--from cannot be combined with '--render'"},
      {{"--stats", "--render", "out"}, "--stats cannot be combined with '--render'"},
      {{"--window", "--render", "out"}, "--window cannot be combined with '--render'"},
      {{"--frames", "0:1"}, "--frames needs '--render'"},
      {{"--display"}, "missing N after '--display'"},
      {{"--display", "2", "--render", "out"}, "--display cannot be combined with '--render'"},
      {{"--keep-mode", "--render", "out"}, "--keep-mode cannot be combined with '--render'"},
      {{"--keep-mode", "--window"}, "--keep-mode (full screen) cannot be combined with '--window'"},
      {{"--frames", "0:1", "--window", "--render", "out.avi"}, "--window cannot be combined with '--render'"},
      {{"--size", "640x480"}, "--size needs --render with a video file, not '(none)'"},
      {{"--render", "out", "--size", "640x480"}, "--size needs --render with a video file, not 'out'"},
      {{"--lossless", "--render", "a.mp4"}, "--lossless needs --render with a .mkv file, not 'a.mp4'"},
      {{"--lossless"}, "--lossless needs --render with a .mkv file, not '(none)'"},
      {{"--render", "a.mkv", "--lossless", "--size", "640x480"}, "--size cannot be combined with '--lossless'"},
      {{"--render", "out.avi"}, "video export writes .mp4, .mkv or .webm, not 'out.avi'"},
      {{"--render", "clips/Out.MOV"}, "video export writes .mp4, .mkv or .webm, not 'clips/Out.MOV'"},
      {{"--render", "out.gif"}, "video export writes .mp4, .mkv or .webm, not 'out.gif'"},
      {{"--render", "out.ogv"}, "video export writes .mp4, .mkv or .webm, not 'out.ogv'"},
  };
  cases.insert(cases.end(), std::begin(others), std::end(others));
  for (const RefusedCase& c : cases) {
    CommandLine command;
    std::string error;
    const std::string line = Shown(c.arguments);
    // On a wrong acceptance, Describe shows what the line was parsed into.
    EXPECT_FALSE(Parse(c.arguments, &command, &error)) << line << " was accepted: " << Describe(command);
    // EXPECT keeps the loop going, so every wrong message is reported in one run.
    EXPECT_EQ(error, "korvessa: " + c.says + " (try --help)") << line;
  }
}

// The texts give the length and the last frame in words; the scene table
// decides them.
TEST(CommandLine, TheLimitsInItsWordsAreTheSceneTables) {
  // The refusal messages spell out 129 seconds and frame 7740; these checks tie those words to
  // DemoMillis and LastFrame, so a change to the timeline fails here as well.
  EXPECT_EQ(DemoMillis(), 129000);
  EXPECT_EQ(LastFrame(), 7740);
  // Together with the next check, 7740 is the first frame whose time reaches 129000 ms, which is
  // why it is the highest frame --frames accepts.
  EXPECT_EQ(VirtualMillisForFrame(LastFrame()), DemoMillis()) << "the last frame reaches the last mark";
  EXPECT_LT(VirtualMillisForFrame(LastFrame() - 1), DemoMillis());
}

// Only the presence of each text in HelpText is checked, not its order or the words around it.
TEST(CommandLine, HelpListsEveryOption) {
  const std::string help = HelpText();
  for (const char* option : {"--window", "--from SECONDS", "--stats", "--render DIR", "FILE.mp4", ".webm",
                             "--frames", "--size WxH", "--lossless", "--renderer NAME", "--display N", "--keep-mode", "--version", "--help"})
    EXPECT_NE(help.find(option), std::string::npos) << option << " in: " << help;
  // The binary test compares stdout with HelpText exactly, so this newline is part of what --help
  // prints.
  EXPECT_EQ(help.back(), '\n');
}

// The real binary: status 2 and the one line, before anything is made.
TEST(Binary, RefusesWithStatusTwoAndOneLineBeforeAnythingIsMade) {
  // The runs happen inside this empty folder, so the is_empty check at the end sees anything a
  // refused run created.
  const ScopedFolder folder("command-line");
  // These are shell words: the quotes keep " 5" and "+1:2" as single arguments with the space or
  // sign inside, so each line is refused only for its value.
  for (const char* arguments : {"--from ' 5'", "--render out --frames '+1:2'", "--render out.mp4 --size 640x+480"}) {
    std::string output;
    EXPECT_EQ(RunShell(KorvessaIn(folder.path, arguments), &output), 2) << arguments << ": " << output;
    // The only newline being the last character means the output is exactly one line, ending in a
    // newline.
    EXPECT_EQ(output.find('\n'), output.size() - 1) << "exactly one line: " << output;
    EXPECT_NE(output.find("(try --help)"), std::string::npos) << output;
  }
  EXPECT_TRUE(std::filesystem::is_empty(folder.path)) << "nothing made";
}

TEST(Binary, PrintsTheHelpAndTheBuildsVersion) {
  const ScopedFolder folder("command-line");
  std::string output;
  // Help must exit with status 0 and print exactly HelpText, nothing more.
  EXPECT_EQ(RunShell(KorvessaIn(folder.path, "--help"), &output), 0);
  EXPECT_EQ(output, HelpText());
  EXPECT_EQ(RunShell(KorvessaIn(folder.path, "--version"), &output), 0);
  // The version line is the program name, the KORVESSA_VERSION string and a newline.
  EXPECT_EQ(output, std::string("korvessa ") + KORVESSA_VERSION + "\n");
}

// Help or version that cannot be written is a failure, said on stderr.
TEST(Binary, HelpOrVersionOntoAFullOrClosedOutputFails) {
  const ScopedFolder folder("command-line");
  // Writes to /dev/full fail with no space left, and ">&-" runs the binary with stdout closed; in
  // each case the binary must exit with status 1 rather than 0.
  for (const char* redirect : {"--help >/dev/full", "--version >/dev/full", "--help >&-", "--version >&-"}) {
    std::string output;
    // The braces keep stderr on the pipe while stdout goes where the case says.
    EXPECT_EQ(RunShell("{ " + KorvessaIn(folder.path, redirect) + "; }", &output), 1) << redirect << ": " << output;
    // As with refusals, the failure is reported as exactly one line.
    EXPECT_EQ(output.find('\n'), output.size() - 1) << redirect << ": exactly one line: " << output;
    EXPECT_NE(output.find("cannot write to the standard output"), std::string::npos) << redirect << ": " << output;
  }
}

} // namespace

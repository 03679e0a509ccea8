// The command line: a table of accepted and refused command lines read in
// process, then a few runs of the real binary for what only it shows (the
// status, the one line on stderr, nothing made, the help and version written).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "demo/command_line.h"
#include "tests/support/binary_run.h"
#include "tests/support/test_files.h"

namespace {

bool Parse(const std::vector<const char*>& arguments, CommandLine* command, std::string* error) {
  std::vector<const char*> argv = {"korvessa"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return ParseCommandLine(static_cast<int>(argv.size()), argv.data(), command, error);
}

// Every field of the parsed command line, in one comparable line.
std::string Describe(const CommandLine& c) {
  static const char* const kActions[] = {"play", "render", "help", "version"};
  const RenderOptions& r = c.render;
  return std::string(kActions[static_cast<int>(c.action)]) + " window=" + std::to_string(c.live.window) +
         " stats=" + std::to_string(c.live.stats) + " from=" + std::to_string(c.live.fromMillis) + " target='" +
         r.directory + "' frames=" + std::to_string(r.firstFrame) + ":" + std::to_string(r.lastFrame) +
         " size=" + std::to_string(r.videoWidth) + "x" + std::to_string(r.videoHeight) +
         " lossless=" + std::to_string(r.lossless);
}

struct AcceptedCase {
  std::vector<const char*> arguments;
  const char* parsed;  // Describe() of the result
};

TEST(CommandLine, AcceptsWhatCanWork) {
  const AcceptedCase cases[] = {
      {{}, "play window=0 stats=0 from=0 target='' frames=0:-1 size=0x0 lossless=0"},
      {{"--window", "--from", "61.2", "--stats"}, "play window=1 stats=1 from=61200 target='' frames=0:-1 size=0x0 lossless=0"},
      {{"--from", "0"}, "play window=0 stats=0 from=0 target='' frames=0:-1 size=0x0 lossless=0"},
      {{"--from", "128.999"}, "play window=0 stats=0 from=128999 target='' frames=0:-1 size=0x0 lossless=0"},
      {{"--from", "128.99999"}, "play window=0 stats=0 from=128999 target='' frames=0:-1 size=0x0 lossless=0"},
      {{"--from", "007.50"}, "play window=0 stats=0 from=7500 target='' frames=0:-1 size=0x0 lossless=0"},
      {{"--from", "5", "--from", "6"}, "play window=0 stats=0 from=6000 target='' frames=0:-1 size=0x0 lossless=0"},
      {{"--render", "out"}, "render window=0 stats=0 from=0 target='out' frames=0:-1 size=0x0 lossless=0"},
      {{"--frames", "00040:00041", "--render", "out"},
       "render window=0 stats=0 from=0 target='out' frames=40:41 size=0x0 lossless=0"},
      {{"--render", "out", "--frames", "0:7740"}, "render window=0 stats=0 from=0 target='out' frames=0:7740 size=0x0 lossless=0"},
      {{"--render", "out", "--frames", "7740:7740"},
       "render window=0 stats=0 from=0 target='out' frames=7740:7740 size=0x0 lossless=0"},
      {{"--render", "a.mp4", "--size", "3840X2160"},
       "render window=0 stats=0 from=0 target='a.mp4' frames=0:-1 size=3840x2160 lossless=0"},
      {{"--render", "A.WEBM", "--size", "16x16"}, "render window=0 stats=0 from=0 target='A.WEBM' frames=0:-1 size=16x16 lossless=0"},
      {{"--render", "a.mkv", "--size", "7680x4320"},
       "render window=0 stats=0 from=0 target='a.mkv' frames=0:-1 size=7680x4320 lossless=0"},
      {{"--lossless", "--render", "a.mkv"}, "render window=0 stats=0 from=0 target='a.mkv' frames=0:-1 size=0x0 lossless=1"},
      // --help and --version end the reading where they stand.
      {{"--help", "--fly"}, "help window=0 stats=0 from=0 target='' frames=0:-1 size=0x0 lossless=0"},
      {{"-h"}, "help window=0 stats=0 from=0 target='' frames=0:-1 size=0x0 lossless=0"},
      {{"--frames", "1:2", "--version"}, "version window=0 stats=0 from=0 target='' frames=1:2 size=0x0 lossless=0"},
  };
  for (const AcceptedCase& c : cases) {
    CommandLine command;
    std::string error;
    std::string line;
    for (const char* argument : c.arguments) line += std::string(" '") + argument + "'";
    ASSERT_TRUE(Parse(c.arguments, &command, &error)) << line << ": " << error;
    EXPECT_EQ(Describe(command), c.parsed) << line;
  }
}

struct RefusedCase {
  std::vector<const char*> arguments;
  std::string says;  // the whole line
};

TEST(CommandLine, RefusesWithOneLine) {
  const std::string from = "korvessa: --from needs seconds from 0 up to (not including) 129, not '";
  const std::string frames = "korvessa: --frames needs FIRST:LAST with 0 <= FIRST <= LAST <= 7740, not '";
  const std::string size = "korvessa: bad video size (even WxH, 16x16 to 7680x4320) '";
  const std::string end = "' (try --help)";
  struct Group {
    const std::string& message;
    const char* option;
    std::vector<const char*> before;  // arguments that make the option's value the only fault
    std::vector<const char*> values;
  };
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
  };
  std::vector<RefusedCase> cases;
  for (const Group& group : groups) {
    for (const char* value : group.values) {
      std::vector<const char*> arguments = group.before;
      arguments.push_back(group.option);
      arguments.push_back(value);
      cases.push_back({arguments, group.message + value + end});
    }
  }
  const RefusedCase others[] = {
      {{"--fast"}, "korvessa: unknown argument '--fast' (try --help)"},
      {{"--window", "-window"}, "korvessa: unknown argument '-window' (try --help)"},
      {{"--fly", "--help"}, "korvessa: unknown argument '--fly' (try --help)"},
      {{"--from"}, "korvessa: missing SECONDS after '--from' (try --help)"},
      {{"--render"}, "korvessa: missing folder after '--render' (try --help)"},
      {{"--render", "out", "--frames"}, "korvessa: missing FIRST:LAST after '--frames' (try --help)"},
      {{"--render", "a.mp4", "--size"}, "korvessa: missing WxH after '--size' (try --help)"},
      {{"--from", "10", "--render", "out"}, "korvessa: --from cannot be combined with '--render' (try --help)"},
      {{"--from", "0", "--render", "out"}, "korvessa: --from cannot be combined with '--render' (try --help)"},
      {{"--stats", "--render", "out"}, "korvessa: --stats cannot be combined with '--render' (try --help)"},
      {{"--window", "--render", "out"}, "korvessa: --window cannot be combined with '--render' (try --help)"},
      {{"--frames", "0:1"}, "korvessa: --frames needs '--render' (try --help)"},
      {{"--frames", "0:1", "--window", "--render", "out.avi"}, "korvessa: --window cannot be combined with '--render' (try --help)"},
      {{"--size", "640x480"}, "korvessa: --size needs --render with a video file, not '(none)' (try --help)"},
      {{"--render", "out", "--size", "640x480"}, "korvessa: --size needs --render with a video file, not 'out' (try --help)"},
      {{"--lossless", "--render", "a.mp4"}, "korvessa: --lossless needs --render with a .mkv file, not 'a.mp4' (try --help)"},
      {{"--lossless"}, "korvessa: --lossless needs --render with a .mkv file, not '(none)' (try --help)"},
      {{"--render", "a.mkv", "--lossless", "--size", "640x480"}, "korvessa: --size cannot be combined with '--lossless' (try --help)"},
      {{"--render", "out.avi"}, "korvessa: video export writes .mp4, .mkv or .webm, not 'out.avi' (try --help)"},
      {{"--render", "clips/Out.MOV"}, "korvessa: video export writes .mp4, .mkv or .webm, not 'clips/Out.MOV' (try --help)"},
      {{"--render", "out.gif"}, "korvessa: video export writes .mp4, .mkv or .webm, not 'out.gif' (try --help)"},
      {{"--render", "out.ogv"}, "korvessa: video export writes .mp4, .mkv or .webm, not 'out.ogv' (try --help)"},
  };
  cases.insert(cases.end(), std::begin(others), std::end(others));
  for (const RefusedCase& c : cases) {
    CommandLine command;
    std::string error;
    std::string line;
    for (const char* argument : c.arguments) line += std::string(" '") + argument + "'";
    EXPECT_FALSE(Parse(c.arguments, &command, &error)) << line << " was accepted: " << Describe(command);
    EXPECT_EQ(error, c.says) << line;
  }
}

TEST(CommandLine, HelpListsEveryOption) {
  const std::string help = HelpText();
  for (const char* option : {"--window", "--from SECONDS", "--stats", "--render DIR", "FILE.mp4", ".webm",
                             "--frames", "--size WxH", "--lossless", "--version", "--help"})
    EXPECT_NE(help.find(option), std::string::npos) << option << " in: " << help;
  EXPECT_EQ(help.back(), '\n');
}

// The real binary: status 2 and the one line, before anything is made.
TEST(Binary, RefusesWithStatusTwoAndOneLineBeforeAnythingIsMade) {
  const ScopedFolder folder("command-line");
  for (const char* arguments : {"--from ' 5'", "--render out --frames '+1:2'", "--render out.mp4 --size 640x+480"}) {
    std::string output;
    EXPECT_EQ(RunShell(KorvessaIn(folder.path, arguments), &output), 2) << arguments << ": " << output;
    EXPECT_EQ(output.find('\n'), output.size() - 1) << "exactly one line: " << output;
    EXPECT_NE(output.find("(try --help)"), std::string::npos) << output;
  }
  EXPECT_TRUE(std::filesystem::is_empty(folder.path)) << "nothing made";
}

TEST(Binary, PrintsTheHelpAndTheBuildsVersion) {
  const ScopedFolder folder("command-line");
  std::string output;
  EXPECT_EQ(RunShell(KorvessaIn(folder.path, "--help"), &output), 0);
  EXPECT_EQ(output, HelpText());
  EXPECT_EQ(RunShell(KorvessaIn(folder.path, "--version"), &output), 0);
  EXPECT_EQ(output, std::string("korvessa ") + KORVESSA_VERSION + "\n");
}

// Help or version that cannot be written is a failure, said on stderr.
TEST(Binary, HelpOrVersionOntoAFullOrClosedOutputFails) {
  const ScopedFolder folder("command-line");
  for (const char* redirect : {"--help >/dev/full", "--version >/dev/full", "--help >&-", "--version >&-"}) {
    std::string output;
    // The braces keep stderr on the pipe while stdout goes where the case says.
    EXPECT_EQ(RunShell("{ " + KorvessaIn(folder.path, redirect) + "; }", &output), 1) << redirect << ": " << output;
    EXPECT_EQ(output.find('\n'), output.size() - 1) << redirect << ": exactly one line: " << output;
    EXPECT_NE(output.find("cannot write to the standard output"), std::string::npos) << redirect << ": " << output;
  }
}

} // namespace

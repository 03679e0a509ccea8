// The real binary's command line: what it accepts, and one line with status 2
// for what it does not, before anything is opened or rendered.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/binary_run.h"

namespace {

std::string Korvessa() { return std::string("'") + KORVESSA_BINARY + "'"; }

struct UsageCase {
  const char* name;
  const char* arguments;
  const char* says;  // part of the one line it prints
};

class UsageErrors : public ::testing::TestWithParam<UsageCase> {};

TEST_P(UsageErrors, OneLineAndStatusTwo) {
  const UsageCase c = GetParam();
  std::string output;
  const int32_t status = RunShell("cd /nonexistent-korvessa 2>/dev/null; SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy " +
                                      Korvessa() + " " + c.arguments,
                                  &output);
  EXPECT_EQ(status, 2) << output;
  EXPECT_NE(output.find(c.says), std::string::npos) << output;
  EXPECT_EQ(output.find('\n'), output.size() - 1) << "exactly one line: " << output;
}

INSTANTIATE_TEST_SUITE_P(
    CommandLine, UsageErrors,
    ::testing::Values(UsageCase{"FromWord", "--from abc", "--from needs seconds"},
                      UsageCase{"FromNegative", "--from -5", "--from needs seconds"},
                      UsageCase{"FromPastTheEnd", "--from 200", "--from needs seconds"},
                      UsageCase{"FromTheEndItself", "--from 129", "--from needs seconds"},
                      UsageCase{"FromEmpty", "--from ''", "--from needs seconds"},
                      UsageCase{"FromMissing", "--from", "missing SECONDS"},
                      UsageCase{"FromExponent", "--from 1e2", "--from needs seconds"},
                      UsageCase{"FromWithRender", "--from 10 --render out", "--from cannot be combined"},
                      UsageCase{"StatsWithRender", "--stats --render out", "--stats cannot be combined"},
                      UsageCase{"WindowWithRender", "--window --render out", "--window cannot be combined"},
                      UsageCase{"FramesWithoutRender", "--frames 0:1", "--frames needs"},
                      UsageCase{"FramesPastTheEnd", "--render out --frames 7000:7741", "LAST <= 7740"},
                      UsageCase{"FramesStartingPastTheEnd", "--render out --frames 9000:9001", "LAST <= 7740"},
                      UsageCase{"FramesBackwards", "--render out --frames 9:3", "FIRST <= LAST"},
                      UsageCase{"Avi", "--render out.avi", "writes .mp4, .mkv or .webm"},
                      UsageCase{"Mov", "--render clips/Out.MOV", "writes .mp4, .mkv or .webm"},
                      UsageCase{"Gif", "--render out.gif", "writes .mp4, .mkv or .webm"},
                      UsageCase{"Ogv", "--render out.ogv", "writes .mp4, .mkv or .webm"},
                      UsageCase{"Unknown", "--fast", "unknown argument"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Help, ListsEveryOption) {
  std::string output;
  EXPECT_EQ(RunShell(Korvessa() + " --help", &output), 0);
  for (const char* option : {"--window", "--from SECONDS", "--stats", "--render DIR", "FILE.mp4", ".webm",
                             "--frames", "--version"})
    EXPECT_NE(output.find(option), std::string::npos) << option << " in: " << output;
}

TEST(Version, PrintsTheBuildsVersion) {
  std::string output;
  EXPECT_EQ(RunShell(Korvessa() + " --version", &output), 0);
  EXPECT_EQ(output, std::string("korvessa ") + KORVESSA_VERSION + "\n");
}

} // namespace

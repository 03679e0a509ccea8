// The real binary in real windows on an X server (Xvfb), driven by xdotool:
// letterboxed full screen, the pace of presents, closing a desktop window,
// running without an audio device, and a real mode switch on Xorg.
#include <gtest/gtest.h>

#include <SDL.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/audio/sound.h"
#include "platform/gfx/display.h"
#include "platform/gfx/draw2d.h"
#include "scenes/stage.h"
#include "tests/support/binary_run.h"
#include "tests/support/recorded_audio.h"
#include "tests/support/test_files.h"

namespace fs = std::filesystem;

namespace {

bool HaveXvfb() { return RunShell("command -v Xvfb && command -v xdotool && command -v ffmpeg") == 0; }

// "with_xvfb.sh WxH": runs what follows under its own Xvfb screen of that size.
std::string WithXvfb(int32_t width, int32_t height) {
  return std::string("bash '") + KORVESSA_SOURCE_DIR + "/tests/tools/with_xvfb.sh' " + std::to_string(width) + "x" +
         std::to_string(height);
}

// Shell functions for the scripts below, which wait for what the run shows
// rather than for a fixed time. Both give up early once $pid has ended.
//   await_pictures N: takes screenshots until N of them have each differed
//     from the one before, 120 s at most, and says pictures_seen=K. A change
//     is a present after the call; the second such present comes from a loop
//     pass that began after the call, so it read the window events sent before.
//   await_sound FILE BYTES: waits until the audio driver's FILE holds BYTES
//     from its first sound on (the silence of a paused device is zero bytes),
//     that is until the run's music clock has gone that far, 120 s at most,
//     and says sound_bytes=K.
const char* const kAwaitFunctions = R"(
await_pictures() {
  local previous= current seen=0 deadline=$((SECONDS + 120))
  while [ "$seen" -lt "$1" ] && [ "$SECONDS" -lt "$deadline" ] && kill -0 "$pid" 2>/dev/null; do
    current=$(ffmpeg -v error -f x11grab -video_size "$SCREEN_SIZE" -i "$DISPLAY" -frames:v 1 -f rawvideo - | md5sum)
    [ -n "$previous" ] && [ "$current" != "$previous" ] && seen=$((seen + 1))
    previous=$current
  done
  echo "pictures_seen=$seen"
}
await_sound() {
  local first sound=0
  for _ in $(seq 1200); do
    # "FILE /dev/zero differ: byte N, line L" ("char N" in older versions)
    first=$(LC_ALL=C cmp "$1" /dev/zero 2>/dev/null | sed -n 's/.* differ: [a-z]* \([0-9]*\),.*/\1/p')
    [ -n "$first" ] && sound=$(( $(stat -c %s "$1") - first + 1 ))
    [ "$sound" -ge "$2" ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  echo "sound_bytes=$sound"
}
)";

// Runs a bash script under a fresh Xvfb screen of width x height, in the demo's
// folder, with $KORVESSA set to the binary, $SCREEN_SIZE to "WIDTHxHEIGHT" and
// the functions above. Returns the script's output.
std::string UnderXvfb(int32_t width, int32_t height, const std::string& script, const std::string& env = "") {
  const fs::path file = SharedDemoFolder() / "script.sh";
  std::ofstream(file) << "set -u\ncd '" << SharedDemoFolder().string() << "'\nKORVESSA='" << KORVESSA_BINARY << "'\n"
                      << "SCREEN_SIZE=" << width << "x" << height << "\n"
                      << kAwaitFunctions << script;
  std::string output;
  RunShell("env -u SDL_VIDEODRIVER SDL_AUDIODRIVER=dummy " + env + " " + WithXvfb(width, height) + " bash '" +
               file.string() + "'",
           &output);
  return output;
}

// Bytes a second the audio driver writes for the demo's music: its rate and
// channels, 16-bit samples. 0 when the music cannot be decoded.
int64_t MusicBytesPerSecond() {
  static const int64_t bytes = []() -> int64_t {
    TSound music;
    std::string messages;
    if (!DecodeSoundFile((SharedDemoFolder() / "korvessa.ogg").c_str(), kMaxSoundBytes, &music, &messages)) return 0;
    return static_cast<int64_t>(music.rate) * music.channels * 2;
  }();
  return bytes;
}

// A live run with --stats on a 1920x1080 screen, ended with Escape once its
// music has played `seconds` (the disk driver's file tells, so loading time
// does not count). Checks that it ended cleanly after that span; returns its
// output. The sound file is named after the test: tests run side by side in
// the shared demo folder.
std::string RunForMusicSeconds(const std::string& arguments, int32_t seconds) {
  const int64_t bytes = seconds * MusicBytesPerSecond();
  const std::string sound = std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + ".raw";
  const std::string output = UnderXvfb(1920, 1080,
                                       "\"$KORVESSA\" --stats " + arguments + " & pid=$!\n"
                                       "await_sound " + sound + " " + std::to_string(bytes) + "\n"
                                       "xdotool key Escape\n"
                                       "wait $pid; echo status=$?\n"
                                       "rm -f " + sound + "\n",
                                       "SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=" + sound);
  EXPECT_EQ(ValueAfter(output, "status"), 0) << output;
  EXPECT_GE(ValueAfter(output, "sound_bytes"), bytes) << "the span was measured: " << output;
  return output;
}

// Largest channel value in a rectangle of an RGB screenshot.
int32_t Brightest(const std::vector<uint8_t>& shot, int32_t width, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  int32_t best = 0;
  for (int32_t y = y0; y < y1; ++y)
    for (int32_t x = x0; x < x1; ++x)
      for (int32_t c = 0; c < 3; ++c) best = std::max<int32_t>(best, shot[(static_cast<size_t>(y) * width + x) * 3 + c]);
  return best;
}

struct ScreenCase {
  int32_t width, height;
  int32_t bar; // expected black bar width left and right, pixels
};

class LetterboxedFullScreen : public ::testing::TestWithParam<ScreenCase> {};

TEST_P(LetterboxedFullScreen, TheFrameIsScaledToFitAndCentredNotCropped) {
  if (!HaveXvfb()) GTEST_SKIP() << "needs Xvfb, xdotool and ffmpeg";
  const ScreenCase screen = GetParam();
  const std::string size = std::to_string(screen.width) + "x" + std::to_string(screen.height);
  const std::string output = UnderXvfb(screen.width, screen.height,
                                       "\"$KORVESSA\" & pid=$!\n"
                                       + kAwaitWindow + " >/dev/null\n"
                                       // Screenshots until the particles have spread to the frame's
                                       // corners (bottom-right pixel of the frame lit), 60 s at most.
                                       "for i in $(seq 120); do\n"
                                       "  ffmpeg -v error -y -f x11grab -video_size " + size +
                                           " -i \"$DISPLAY\" -frames:v 1 -f rawvideo -pix_fmt rgb24 shot.rgb\n"
                                           "  [ \"$(od -An -tu1 -j $(( (" + std::to_string(screen.height - 1) +
                                           " * " + std::to_string(screen.width) + " + " +
                                           std::to_string(screen.width - screen.bar - 1) +
                                           ") * 3 )) -N3 shot.rgb | tr -d ' ')\" != 000 ] && break\n"
                                           "  sleep 0.5\n"
                                           "done\n"
                                           "xdotool key Escape\n"
                                           "wait $pid; echo status=$?\n");
  EXPECT_EQ(ValueAfter(output, "status"), 0) << output;
  const std::vector<uint8_t> shot = ReadFileBytes(SharedDemoFolder() / "shot.rgb");
  ASSERT_EQ(shot.size(), static_cast<size_t>(screen.width) * screen.height * 3) << output;
  const int32_t w = screen.width, h = screen.height, bar = screen.bar;
  if (bar > 0) {
    EXPECT_EQ(Brightest(shot, w, 0, 0, bar - 2, h), 0) << "left bar black";
    EXPECT_EQ(Brightest(shot, w, w - bar + 2, 0, w, h), 0) << "right bar black";
  }
  // Scene 1 fills the whole frame with particles and echoes: content reaches
  // every edge of the scaled frame, so nothing is cropped or shifted.
  const int32_t strip = 48;
  EXPECT_GT(Brightest(shot, w, bar, 0, bar + strip, h), 40) << "content at the frame's left edge";
  EXPECT_GT(Brightest(shot, w, w - bar - strip, 0, w - bar, h), 40) << "content at the frame's right edge";
  EXPECT_GT(Brightest(shot, w, bar, 0, w - bar, strip), 40) << "content at the top";
  EXPECT_GT(Brightest(shot, w, bar, h - strip, w - bar, h), 40) << "content at the bottom";
}

// 1920x1080: 1440x900 scales by 1.2 to 1728x1080, bars of 96; 1280x800 has the frame's own shape.
INSTANTIATE_TEST_SUITE_P(Screens, LetterboxedFullScreen,
                         ::testing::Values(ScreenCase{1920, 1080, 96}, ScreenCase{1280, 800, 0}),
                         [](const auto& info) {
                           return std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
                         });

TEST(LivePace, TheTimelineStepsNoFasterThanSixtyFramesASecond) {
  if (!HaveXvfb()) GTEST_SKIP() << "needs Xvfb and xdotool";
  ASSERT_GT(MusicBytesPerSecond(), 0);
  // The span measured: three seconds of the run's music, however long loading took.
  const std::string output = RunForMusicSeconds("", 3);
  const LiveStats stats = ReadLiveStats(output);
  // A busy machine makes presents slow, never fast: only the upper bound is
  // asserted, over at least two presents (a rate was measured at all).
  ASSERT_GE(stats.frames, 2) << output;
  const double rate = stats.framesPerSecond;
  EXPECT_GT(rate, 0.0) << output;
  EXPECT_LE(rate, 62.0) << "never faster than 60 frames a second: " << output;
}

// Under the X server itself (the test re-runs in Xvfb): with nothing to draw,
// presents come no faster than 60 a second, not at the speed of the software
// renderer. How much slower a busy machine makes them is not asserted.
TEST(LivePace, EmptyPresentsAreHeldToSixtyASecond) {
  if (std::getenv("KORVESSA_UNDER_XVFB") == nullptr) {
    if (!HaveXvfb()) GTEST_SKIP() << "needs Xvfb";
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    std::string output;
    const int32_t status =
        RunShell("env -u SDL_VIDEODRIVER SDL_AUDIODRIVER=dummy KORVESSA_UNDER_XVFB=1 " + WithXvfb(1920, 1080) +
                     " '" + self + "' --gtest_filter=LivePace.EmptyPresentsAreHeldToSixtyASecond",
                 &output);
    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << "ran under Xvfb: " << output;
    return;
  }
  SetDisplayKind(DisplayKind::FullScreen);
  SelectGraphicsDriver(GraphicsDriver::OpenGL2D, kDisplayBackBuffer);
  ASSERT_TRUE(OpenDisplay(W, H, 32, 60, 0));
  // Present k comes no earlier than k sixtieths of a second after the first
  // was asked for: a busy machine makes presents late, never early, so this
  // holds under any load.
  using Clock = std::chrono::steady_clock;
  constexpr int32_t kPresents = 120;
  constexpr double kPeriodMs = 1000.0 / 60.0;
  constexpr double kSlotToleranceMs = 0.5;  // the grid counts in the performance counter's ticks
  std::vector<double> presentedMs;
  const Clock::time_point start = Clock::now();
  for (int32_t k = 0; k <= kPresents; ++k) {
    Cls();
    Flip(kSyncToDisplay);
    presentedMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  CloseDisplay();
  for (int32_t k = 1; k <= kPresents; ++k) {
    EXPECT_GE(presentedMs[k], k * kPeriodMs - kSlotToleranceMs) << "present " << k << " came before its slot";
  }
}

TEST(DesktopWindow, ACloseRequestEndsTheRunWithStatusZeroButNotInFullScreen) {
  if (!HaveXvfb()) GTEST_SKIP() << "needs Xvfb and xdotool";
  const std::string closer = SEND_CLOSE_REQUEST;
  const std::string window = UnderXvfb(1920, 1080,
                                       "\"$KORVESSA\" --window & pid=$!\n"
                                       "id=$(" + kAwaitWindow + " | head -1)\n"
                                       "geometry=$(xdotool getwindowgeometry $id | grep Geometry)\n"
                                       "echo \"$geometry\"\n"
                                       "'" + closer + "' $id\n"
                                       "wait $pid; echo status=$?\n");
  EXPECT_EQ(ValueAfter(window, "status"), 0) << window;
  EXPECT_NE(window.find("Geometry: 1440x900"), std::string::npos) << "fits a 1920x1080 desktop: " << window;

  const std::string full = UnderXvfb(1280, 800,
                                     "\"$KORVESSA\" & pid=$!\n"
                                     "id=$(" + kAwaitWindow + " | head -1)\n"
                                     "'" + closer + "' $id\n"
                                     // Two presents later the request has been read, and acted on were it not ignored.
                                     "await_pictures 2\n"
                                     "kill -0 $pid && echo running=1\n"
                                     "xdotool key Escape\n"
                                     "wait $pid; echo status=$?\n");
  EXPECT_EQ(ValueAfter(full, "pictures_seen"), 2) << "the run went on presenting: " << full;
  EXPECT_EQ(ValueAfter(full, "running"), 1) << "full screen ignores a close request: " << full;
  EXPECT_EQ(ValueAfter(full, "status"), 0) << full;
}

TEST(NoAudioDevice, TheDemoRunsSilentlyAndEndsNormally) {
  if (!HaveXvfb()) GTEST_SKIP() << "needs Xvfb and xdotool";
  const std::string output = UnderXvfb(1280, 800,
                                       "\"$KORVESSA\" 2>stderr.txt & pid=$!\n"
                                       // The note comes when the music would start, after loading.
                                       "for i in $(seq 300); do grep -q 'running silently' stderr.txt && break; "
                                       "sleep 0.1; done\n"
                                       "cat stderr.txt\n"
                                       "kill -0 $pid && echo running=1\n"
                                       "xdotool key Escape\n"
                                       "wait $pid; echo status=$?\n",
                                       "SDL_AUDIODRIVER=nonexistent");
  EXPECT_EQ(ValueAfter(output, "running"), 1) << output;
  EXPECT_EQ(ValueAfter(output, "status"), 0) << output;
  EXPECT_NE(output.find("running silently"), std::string::npos) << output;
}

// A start point: the frames before it are stepped, the music starts there.
TEST(StartPoint, TheLastSecondsPlayAndTheRunEndsByItself) {
  if (!HaveXvfb()) GTEST_SKIP() << "needs Xvfb";
  const std::string output = UnderXvfb(1280, 800,
                                       "timeout 60 \"$KORVESSA\" --window --from 127.5 --stats\n"
                                       "echo status=$?\n");
  EXPECT_EQ(ValueAfter(output, "status"), 0) << "ends at 129 s without Escape: " << output;
  const LiveStats stats = ReadLiveStats(output);
  ASSERT_GE(stats.frames, 0) << output;
  EXPECT_GT(stats.frames, 0) << "the last scene was drawn: " << output;
}

TEST(StartPoint, TheMusicStartsFromTheSameSecond) {
  if (!HaveXvfb()) GTEST_SKIP() << "needs Xvfb and xdotool";
  TSound music;
  std::string messages;
  ASSERT_TRUE(DecodeSoundFile((SharedDemoFolder() / "korvessa.ogg").c_str(), kMaxSoundBytes, &music, &messages))
      << messages;
  // The disk driver writes what the device plays, after the silence it wrote
  // while the device was still paused: two seconds of file hold a second of
  // music however the threads ran.
  const int64_t secondBytes = static_cast<int64_t>(music.rate) * music.channels * 2;
  const std::string output = UnderXvfb(1280, 800,
                                       "\"$KORVESSA\" --window --from 100 & pid=$!\n"
                                       "for i in $(seq 600); do\n"
                                       "  [ \"$(stat -c %s played.raw 2>/dev/null || echo 0)\" -ge " +
                                           std::to_string(2 * secondBytes) + " ] && break; sleep 0.1\n"
                                       "done\n"
                                       "xdotool key Escape\n"
                                       "wait $pid; echo status=$?\n",
                                       "SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=played.raw");
  EXPECT_EQ(ValueAfter(output, "status"), 0) << output;
  const std::vector<int16_t> played = ReadRecordedSamples(SharedDemoFolder() / "played.raw");
  fs::remove(SharedDemoFolder() / "played.raw");
  const size_t values = static_cast<size_t>(secondBytes / 2);
  ASSERT_GE(played.size(), 2 * values) << output;
  // Where the music's second 100 begins in the recording (its first tenth of
  // a second found), then sample for sample from there (the fade has not begun).
  const size_t from = static_cast<size_t>(100) * music.rate * music.channels;
  ASSERT_LE(from + values, music.samples.size());
  const size_t at = FindRecordedSamples(played, music.samples, from, values / 10, music.channels);
  ASSERT_NE(at, SIZE_MAX) << "the music's second 100 is in the recording";
  ASSERT_LE(at + values, played.size()) << "a whole second recorded after the start, which came at value " << at;
  EXPECT_TRUE(std::all_of(played.begin(), played.begin() + static_cast<std::ptrdiff_t>(at),
                          [](int16_t sample) { return sample == 0; }))
      << "nothing but silence before the music's start, at value " << at;
  size_t differing = 0;
  for (size_t i = 0; i < values; ++i) {
    if (played[at + i] != music.samples[from + i]) ++differing;
  }
  EXPECT_EQ(differing, 0u) << "the first second played is the music's second 100";
}

// The music is the run's clock: a run stopped (SIGSTOP, as Ctrl-Z does) and
// continued picks up where its music stopped, so it still plays the music to
// the end with the picture beside it, however long it was stopped.
TEST(StartPoint, ARunStoppedAndContinuedKeepsPictureAndMusicTogether) {
  if (!HaveXvfb()) GTEST_SKIP() << "needs Xvfb";
  TSound music;
  std::string messages;
  ASSERT_TRUE(DecodeSoundFile((SharedDemoFolder() / "korvessa.ogg").c_str(), kMaxSoundBytes, &music, &messages))
      << messages;
  constexpr int32_t kFromSeconds = 113;  // scene 7's music, at full level, then scene 8 to the end at 129 s
  constexpr double kRunSeconds = 129.0 - kFromSeconds;
  constexpr int32_t kStoppedSeconds = 4;
  const int64_t secondBytes = static_cast<int64_t>(music.rate) * music.channels * 2;
  // Stopped once the music has played a while (the file grows from the start of the music on).
  const std::string output = UnderXvfb(1280, 800,
                                       "timeout 120 \"$KORVESSA\" --window --stats --from " +
                                           std::to_string(kFromSeconds) + " 2>stats.txt & pid=$!\n"
                                       "for i in $(seq 600); do\n"
                                       "  [ \"$(stat -c %s stopped.raw 2>/dev/null || echo 0)\" -ge " +
                                           std::to_string(2 * secondBytes) + " ] && break; sleep 0.1\n"
                                       "done\n"
                                       // the demo itself, not the timeout around it
                                       "demo=$(cat /proc/$pid/task/$pid/children)\n"
                                       "kill -STOP $demo; sleep " + std::to_string(kStoppedSeconds) +
                                           "; kill -CONT $demo\n"
                                       "wait $pid; echo status=$?\n"
                                       "cat stats.txt; rm -f stats.txt\n",
                                       "SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=stopped.raw");
  EXPECT_EQ(ValueAfter(output, "status"), 0) << "ends by itself: " << output;
  const std::vector<int16_t> played = ReadRecordedSamples(SharedDemoFolder() / "stopped.raw");
  fs::remove(SharedDemoFolder() / "stopped.raw");
  const size_t from = static_cast<size_t>(kFromSeconds) * music.rate * music.channels;
  const size_t at = FindRecordedSamples(played, music.samples, from, music.rate / 10 * music.channels, music.channels);
  ASSERT_NE(at, SIZE_MAX) << "the music from its second " << kFromSeconds << " is in the recording: " << output;
  // The run ends when the music reaches 129 s: a frame later at most, and the
  // device's buffers played out as it closes.
  const double recordedSeconds = static_cast<double>(played.size() - at) / (music.rate * music.channels);
  EXPECT_GE(recordedSeconds, kRunSeconds - 0.1) << "the music played to the end of the run: " << output;
  EXPECT_LE(recordedSeconds, kRunSeconds + 1.0) << output;
  const LiveStats stats = ReadLiveStats(output);
  ASSERT_EQ(stats.gapClock, "music") << "the run's clock is its music: " << output;
  EXPECT_LT(stats.gapMillis, 1000.0 * kStoppedSeconds / 2)
      << "the picture waited with the music while the run was stopped: " << output;
}

// On the software renderer a heavy scene draws far fewer than 60 frames a
// second; the motion still takes 60 steps a second of demo time.
TEST(SlowMachine, TheMotionKeepsSixtyStepsASecondWhileFewerFramesArePresented) {
  if (!HaveXvfb()) GTEST_SKIP() << "needs Xvfb and xdotool";
  ASSERT_GT(MusicBytesPerSecond(), 0);
  // Four seconds of demo time by the run's music clock, however long loading took.
  const std::string output = RunForMusicSeconds("--window --from 20", 4);
  const LiveStats stats = ReadLiveStats(output);
  ASSERT_GT(stats.steps, 1) << output;
  ASSERT_GT(stats.stepsPerSecond, 0.0) << output;
  const double presentRate = stats.framesPerSecond;
  const double stepRate = stats.stepsPerSecond;
  // On a machine so busy that a frame takes over a second, the steps beyond
  // a second's catch-up are let go (and counted): taken and let go together
  // still make 60 a second of demo time, whatever the load.
  const size_t letGoAt = output.find(" let go where drawing fell");
  const int64_t letGo =
      letGoAt == std::string::npos ? 0 : std::atoll(output.c_str() + output.rfind("korvessa: ", letGoAt) + 10);
  const double demoSeconds = static_cast<double>(stats.steps - 1) / stepRate;
  EXPECT_NEAR(static_cast<double>(stats.steps - 1 + letGo) / demoSeconds, 60.0, 2.0) << output;
  EXPECT_LE(stepRate, 62.0) << "never more than 60 steps a second of demo time: " << output;
  if (presentRate < 30.0 || letGo > 0)
    std::printf("presented %.1f frames a second, stepped %.1f, let go %lld steps\n", presentRate, stepRate,
                static_cast<long long>(letGo));
}

// Ten large pictures take many seconds to decode; Escape in that time ends
// the run at once instead of after the loading.
TEST(StartUp, EscapeWhileThePicturesLoadEndsTheRunAtOnce) {
  if (!HaveXvfb()) GTEST_SKIP() << "needs Xvfb, xdotool and ffmpeg";
  const std::string output = UnderXvfb(1280, 800,
                                       "mkdir -p big && cd big\n"
                                       "ffmpeg -v error -y -f lavfi -i color=c=0x336699:s=8000x8000 -frames:v 1 big.png\n"
                                       "for f in 01 02 03 04 05 06 07 aa velmo fendra; do cp big.png $f.png; done\n"
                                       "rm big.png\n"
                                       "\"$KORVESSA\" --window --stats & pid=$!\n"
                                       + kAwaitWindow + " >/dev/null\n"
                                       "t0=$(date +%s%N)\n"
                                       "xdotool key Escape\n"
                                       "wait $pid; echo status=$?\n"
                                       "echo took_ms=$(( ($(date +%s%N) - t0) / 1000000 ))\n"
                                       // the same loading with nothing to stop it, on the same machine
                                       // under the same load: the yardstick for "at once"
                                       "t0=$(date +%s%N)\n"
                                       "\"$KORVESSA\" --render frames --frames 0:1 2>/dev/null\n"
                                       "echo load_ms=$(( ($(date +%s%N) - t0) / 1000000 ))\n"
                                       "cd .. && rm -rf big\n");
  EXPECT_EQ(ValueAfter(output, "status"), 0) << output;
  EXPECT_EQ(ReadLiveStats(output).frames, 0) << "ended before the first frame: " << output;
  // Decoding the ten pictures takes over 10 s on an idle machine and longer
  // on a busy one; a run that waited for them would take at least as long.
  EXPECT_LT(ValueAfter(output, "took_ms") * 3, ValueAfter(output, "load_ms")) << output;
}

// ---- no display ----

// A free X display number: no server socket for it, so DISPLAY=:N is stale.
std::string StaleDisplay() {
  for (int32_t n = 4242; n < 4342; ++n) {
    const std::string number = std::to_string(n);
    if (!fs::exists(fs::path("/tmp/.X11-unix") / ("X" + number))) return ":" + number;
  }
  return ":4242";
}

struct NoDisplayCase {
  const char* name;
  std::string display;  // empty: DISPLAY unset
  const char* arguments;
};

void PrintTo(const NoDisplayCase& c, std::ostream* os) { *os << c.name; }

class NoDisplay : public testing::TestWithParam<NoDisplayCase> {};

// Over SSH, or with a DISPLAY whose server is gone, a live run must not fall
// back to SDL's off-screen driver and play to nobody: one line with SDL's
// reason, status 1, at once. Nothing asked for the off-screen driver here.
TEST_P(NoDisplay, ALiveRunSaysItCannotOpenADisplayAndEndsAtOnce) {
  const NoDisplayCase& c = GetParam();
  const std::string display = c.display.empty() ? "-u DISPLAY" : "DISPLAY=" + c.display;
  const std::string command = "cd '" + SharedDemoFolder().string() +
                              "' && env -u SDL_VIDEODRIVER -u WAYLAND_DISPLAY -u XDG_RUNTIME_DIR " + display +
                              " SDL_AUDIODRIVER=dummy timeout 60 '" + KORVESSA_BINARY + "' " + c.arguments;
  const auto start = std::chrono::steady_clock::now();
  std::string output;
  const int32_t status = RunShell(command, &output);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(status, 1) << output;
  EXPECT_LT(seconds, 10.0) << output;
  EXPECT_EQ(output.rfind("korvessa: cannot open a display: ", 0), 0u) << output;
  EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 1) << "exactly one line: " << output;
  EXPECT_NE(output.find(c.display.empty() ? "DISPLAY not set" : "DISPLAY=" + c.display), std::string::npos)
      << "says where it looked: " << output;
}

INSTANTIATE_TEST_SUITE_P(Runs, NoDisplay,
                         testing::Values(NoDisplayCase{"unset_full_screen", "", ""},
                                         NoDisplayCase{"unset_window", "", "--window"},
                                         NoDisplayCase{"stale_full_screen", StaleDisplay(), ""},
                                         NoDisplayCase{"stale_window", StaleDisplay(), "--window"}),
                         [](const testing::TestParamInfo<NoDisplayCase>& info) { return std::string(info.param.name); });

// A driver that opens no OpenGL window (SDL's dummy, named by the user) is
// refused in one line that names the window asked for once.
TEST(NoDisplayWindow, ADriverWithoutOpenGLNamesTheWindowOnce) {
  const struct {
    const char* arguments;
    const char* window;
  } cases[] = {{"--window", "no 1440x900 desktop window: "}, {"", "no 1440x900 full-screen window: "}};
  for (const auto& c : cases) {
    std::string output;
    const int32_t status = RunShell("cd '" + SharedDemoFolder().string() +
                                        "' && SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout 60 '" +
                                        KORVESSA_BINARY + "' " + c.arguments,
                                    &output);
    EXPECT_EQ(status, 1) << output;
    EXPECT_NE(output.find(c.window), std::string::npos) << output;
    EXPECT_EQ(output.find("window window"), std::string::npos) << output;
    EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 1) << "exactly one line: " << output;
  }
}

// The render mode needs no display at all: it keeps its off-screen one.
TEST(NoDisplayRender, RendersWithNoDisplayAndNoDriverNamed) {
  const fs::path out = SharedDemoFolder() / "render-without-display";
  std::string output;
  const int32_t status = RunShell("cd '" + SharedDemoFolder().string() +
                                      "' && env -u SDL_VIDEODRIVER -u DISPLAY -u WAYLAND_DISPLAY SDL_AUDIODRIVER=dummy "
                                      "timeout 120 '" + KORVESSA_BINARY + "' --render '" + out.string() +
                                      "' --frames 0:0",
                                  &output);
  EXPECT_EQ(status, 0) << output;
  EXPECT_TRUE(fs::exists(out / "frame-00000.png")) << output;
  fs::remove_all(out);
}

// ---- renderer choice ----

// Mesa offering no more than OpenGL 2.0 refuses the compatibility context gl1
// asks for while its ES contexts still work: a board with OpenGL ES only.
constexpr const char* kNoDesktopGl = "MESA_GL_VERSION_OVERRIDE=2.0 ";
constexpr const char* kFallbackLine = "; drawing with OpenGL ES 2.0 instead (--renderer gles2)";

struct RendererCase {
  const char* name;
  const char* environment;
  const char* arguments;
  int32_t status;
  const char* line;  // the one line on stderr; "" for none
};

class RendererChoice : public testing::TestWithParam<RendererCase> {};

// The default takes gl1 where it can and gles2 where it must, saying so; a
// renderer named on the command line is the only one tried, and its failure
// names the other. Rendered off-screen, which needs no X server.
TEST_P(RendererChoice, TheDefaultFallsBackAndANamedOneNamesTheOther) {
  const RendererCase& c = GetParam();
  const fs::path out = SharedDemoFolder() / (std::string("choice-") + c.name);
  std::string output;
  const int32_t status = RunShell(KorvessaIn(SharedDemoFolder(), std::string("--render '") + out.string() + "' --frames 0:0 " +
                                                           c.arguments, c.environment), &output);
  EXPECT_EQ(status, c.status) << output;
  const std::string line = output.substr(0, output.find('\n'));
  if (c.status != 0) {
    EXPECT_EQ(line.rfind("korvessa: cannot open a display: no OpenGL context: ", 0), 0u) << output;
  }
  if (c.line[0] == '\0') {
    EXPECT_EQ(output.find("OpenGL"), std::string::npos) << output;
  } else {
    EXPECT_NE(line.find(c.line), std::string::npos) << output;
  }
  EXPECT_EQ(fs::exists(out / "frame-00000.png"), c.status == 0) << output;
  fs::remove_all(out);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, RendererChoice,
    testing::Values(RendererCase{"gl1_by_default", "", "", 0, ""},
                    RendererCase{"gles2_where_no_desktop_gl", kNoDesktopGl, "", 0, kFallbackLine},
                    RendererCase{"named_gl1_refused", kNoDesktopGl, "--renderer gl1", 1,
                                 "; try --renderer gles2"},
                    RendererCase{"named_gles2_taken", kNoDesktopGl, "--renderer gles2", 0, ""}),
    [](const testing::TestParamInfo<RendererCase>& info) { return std::string(info.param.name); });

// The fallback draws exactly what a run that names gles2 draws.
TEST(RendererFallback, DrawsWhatANamedGles2Draws) {
  const fs::path fallback = SharedDemoFolder() / "fallback", named = SharedDemoFolder() / "named";
  std::string output;
  RunShell(KorvessaIn(SharedDemoFolder(), "--render '" + fallback.string() + "' --frames 3000:3000", kNoDesktopGl), &output);
  RunShell(KorvessaIn(SharedDemoFolder(), "--render '" + named.string() + "' --frames 3000:3000 --renderer gles2"), &output);
  const std::vector<uint8_t> a = ReadFileBytes(fallback / "frame-03000.png");
  ASSERT_FALSE(a.empty()) << output;
  EXPECT_EQ(a, ReadFileBytes(named / "frame-03000.png"));
  fs::remove_all(fallback);
  fs::remove_all(named);
}

// The same in a live window (GLX here, EGL off-screen), and a named renderer
// whose window cannot be made names the other one.
TEST(RendererFallback, ALiveRunFallsBackToo) {
  if (!HaveXvfb()) GTEST_SKIP() << "needs Xvfb";
  const std::string output = UnderXvfb(1280, 800,
                                       "timeout 60 \"$KORVESSA\" --window --from 128.5\n"
                                       "echo status=$?\n",
                                       kNoDesktopGl);
  EXPECT_EQ(ValueAfter(output, "status"), 0) << output;
  EXPECT_NE(output.find(kFallbackLine), std::string::npos) << output;

  std::string refused;
  const int32_t status = RunShell("cd '" + SharedDemoFolder().string() +
                                      "' && SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout 60 '" +
                                      KORVESSA_BINARY + "' --renderer gles2",
                                  &refused);
  EXPECT_EQ(status, 1) << refused;
  EXPECT_NE(refused.find("; try --renderer gl1\n"), std::string::npos) << refused;
  EXPECT_EQ(std::count(refused.begin(), refused.end(), '\n'), 1) << "exactly one line: " << refused;
}

// ---- focus ----

// Minimising when another window takes the focus belongs to a switched display
// mode, which the focus loss gives back to the desktop; full screen in the
// desktop's own mode (letterboxed) and a desktop window stay where they are.
// SDL reads this hint at every focus loss. Checked in a child of this test
// binary on an Xvfb screen of 1920x1080, whose one mode a 1920x1080 display
// switches to and a 1440x900 one does not find.
constexpr const char* kFocusChild = "KORVESSA_FOCUS_CHILD";

TEST(FocusLoss, MinimisesOnlyWhereTheModeWasSwitched) {
  if (std::getenv(kFocusChild) == nullptr) {
    if (!HaveXvfb()) GTEST_SKIP() << "needs Xvfb";
    std::string output;
    const int32_t status =
        RunShell(std::string("env -u SDL_VIDEODRIVER ") + kFocusChild + "=1 SDL_AUDIODRIVER=dummy " +
                     WithXvfb(1920, 1080) + " /proc/" + std::to_string(getpid()) +
                     "/exe --gtest_filter=FocusLoss.MinimisesOnlyWhereTheModeWasSwitched",
                 &output);
    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
    return;
  }
  struct FocusCase {
    const char* name;
    DisplayKind kind;
    int32_t width, height;
    const char* minimise;
  };
  const FocusCase cases[] = {
      {"full screen, the screen has the mode: switched", DisplayKind::FullScreen, 1920, 1080, "1"},
      {"full screen without the mode: the desktop's own", DisplayKind::FullScreen, W, H, "0"},
      {"desktop window", DisplayKind::Window, W, H, "0"},
  };
  SelectGraphicsDriver(GraphicsDriver::OpenGL2D, kDisplayBackBuffer);
  for (const FocusCase& c : cases) {
    SCOPED_TRACE(c.name);
    SetDisplayKind(c.kind);
    ASSERT_TRUE(OpenDisplay(c.width, c.height, 32, 60, 0));
    const char* hint = SDL_GetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS);
    ASSERT_NE(hint, nullptr);
    EXPECT_STREQ(hint, c.minimise);
    CloseDisplay();
  }
}

// ---- a real mode switch ----

// Xorg's dummy driver switches modes for real (Xvfb cannot), and openbox
// minimises and brings back windows as a desktop does: full screen takes
// 1440x900; another window taking the focus gives the desktop its 1920x1080
// back and minimises the demo, which goes on; brought back, it switches
// again; Escape ends it in the desktop's mode. Broken once by hand
// (SDL_VIDEO_MINIMIZE_ON_FOCUS_LOSS=0): the focus case fails.
class RealModeSwitch : public ::testing::TestWithParam<const char*> {};

TEST_P(RealModeSwitch, FullScreenTakes1440x900AndGivesTheDesktopItsModeBack) {
  const std::string way = GetParam(); // tests/tools/mode_switch_check.sh's first argument
  if (RunShell("command -v xrandr && command -v xlogo && command -v xdotool && command -v openbox") != 0)
    GTEST_SKIP() << "needs xrandr, xlogo, xdotool and openbox";
  std::string output;
  const int32_t status = RunShell(std::string("cd '") + SharedDemoFolder().string() +
                                      "' && env -u SDL_VIDEODRIVER SDL_AUDIODRIVER=dummy timeout 300 bash '" +
                                      KORVESSA_SOURCE_DIR + "/tests/tools/with_xorg_dummy.sh' bash '" +
                                      KORVESSA_SOURCE_DIR + "/tests/tools/mode_switch_check.sh' " + way + " '" +
                                      KORVESSA_BINARY + "' --from 60",
                                  &output);
  if (status == 77) GTEST_SKIP() << "no Xorg with the dummy driver: " << output;
  ASSERT_EQ(status, 0) << output;
  EXPECT_EQ(ValueText(output, "desktop"), "1920x1080") << output;
  EXPECT_EQ(ValueText(output, "switched"), "1440x900") << output;
  if (way == "focus-loss") {
    EXPECT_EQ(ValueText(output, "focus_lost"), "1920x1080") << output;
    EXPECT_EQ(ValueAfter(output, "minimised"), 1) << output;
    EXPECT_EQ(ValueAfter(output, "running"), 1) << "the run goes on without the focus: " << output;
    EXPECT_EQ(ValueText(output, "regained"), "1440x900") << output;
  }
  EXPECT_EQ(ValueAfter(output, "status"), 0) << output;
  EXPECT_EQ(ValueText(output, "ended"), "1920x1080") << output;
}

INSTANTIATE_TEST_SUITE_P(Xorg, RealModeSwitch, ::testing::Values("escape", "focus-loss"),
                         [](const auto& info) {
                           return std::string(info.param) == "escape" ? std::string("Escape")
                                                                      : std::string("FocusLossAndBack");
                         });

// ---- which display, which mode ----

struct PlacementCase {
  const char* name;
  const char* arguments;
  const char* firstMode;  // the first display's mode while the demo plays
  const char* position;   // the window's top-left
  const char* geometry;   // the window's size
};

class TwoDisplays : public ::testing::TestWithParam<PlacementCase> {};

// Two displays side by side on Xorg's dummy driver: 1920x1080 with a 1440x900
// mode, and 1280x1024 without one. Full screen and the window go where
// --display puts them, the primary display by default (the window scaled to
// fit the second display's 1280x1024 and centred on it); --keep-mode leaves
// the mode as it was and covers the display in it.
TEST_P(TwoDisplays, TheDemoPlaysOnTheDisplayAskedForInTheModeAskedFor) {
  const PlacementCase& c = GetParam();
  if (RunShell("command -v xrandr && command -v xdotool") != 0) GTEST_SKIP() << "needs xrandr and xdotool";
  std::string output;
  const int32_t status = RunShell(std::string("cd '") + SharedDemoFolder().string() +
                                      "' && env -u SDL_VIDEODRIVER SDL_AUDIODRIVER=dummy timeout 300 bash '" +
                                      KORVESSA_SOURCE_DIR + "/tests/tools/with_xorg_dummy.sh' bash '" +
                                      KORVESSA_SOURCE_DIR + "/tests/tools/two_displays_check.sh' " + c.firstMode +
                                      " '" + KORVESSA_BINARY + "' --from 60 " + c.arguments,
                                  &output);
  if (status == 77) GTEST_SKIP() << "no Xorg with the dummy driver: " << output;
  ASSERT_EQ(status, 0) << output;
  EXPECT_EQ(ValueText(output, "position"), c.position) << output;
  EXPECT_EQ(ValueText(output, "geometry"), c.geometry) << output;
  EXPECT_EQ(ValueText(output, "first"), c.firstMode) << output;
  EXPECT_EQ(ValueText(output, "second"), "1280x1024") << "the second display keeps its mode: " << output;
  EXPECT_EQ(ValueAfter(output, "status"), 0) << output;
}

INSTANTIATE_TEST_SUITE_P(
    Xorg, TwoDisplays,
    ::testing::Values(PlacementCase{"PrimaryByDefault", "", "1440x900", "0,0", "1440x900"},
                      PlacementCase{"FullScreenOnTheSecond", "--display 2", "1920x1080", "1920,0", "1280x1024"},
                      PlacementCase{"WindowOnTheSecond", "--window --display 2", "1920x1080", "1920,112", "1280x800"},
                      PlacementCase{"KeepMode", "--keep-mode --display 1", "1920x1080", "0,0", "1920x1080"}),
    [](const testing::TestParamInfo<PlacementCase>& info) { return std::string(info.param.name); });

// A display that is not there: one line, the command line's status, no window.
TEST(DisplayNumber, ADisplayThatIsNotThereIsRefusedWithOneLine) {
  if (!HaveXvfb()) GTEST_SKIP() << "needs Xvfb";
  for (const char* arguments : {"--display 2", "--window --display 9"}) {
    const std::string output = UnderXvfb(1280, 800, std::string("timeout 60 \"$KORVESSA\" ") + arguments +
                                                        " 2>err.txt; echo status=$?; cat err.txt\n");
    EXPECT_EQ(ValueAfter(output, "status"), 2) << arguments << ": " << output;
    const std::string number = std::string(arguments).substr(std::string(arguments).rfind(' ') + 1);
    EXPECT_NE(output.find("korvessa: --display " + number + ": this desktop has 1 display\n"), std::string::npos)
        << output;
    EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 2) << "one line besides the status: " << output;
  }
}

} // namespace

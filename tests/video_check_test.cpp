// The read-back check on ffprobe listings given as text: a whole file passes,
// each kind of difference is named.
#include <gtest/gtest.h>

#include <string>

#include "demo/video_check.h"
#include "tests/support/small_video.h"

namespace {

// ffprobe's listing of a real 3-frame 32x20 MP4 at 60 fps with 8 kHz AAC
// (sound primed by one packet before zero).
const std::string kListing =
    "packet|stream_index=1|pts=-1024|duration=1024|side_data|\n"
    "\n"
    "packet|stream_index=0|pts=0|duration=256\n"
    "packet|stream_index=0|pts=512|duration=256\n"
    "packet|stream_index=0|pts=256|duration=256\n"
    "packet|stream_index=1|pts=0|duration=400\n"
    "stream|index=0|codec_type=video|width=32|height=20|r_frame_rate=60/1|time_base=1/15360\n"
    "stream|index=1|codec_type=audio|r_frame_rate=0/0|time_base=1/8000\n";

// Changes only the first occurrence of from; the expectation fails the test when from is absent,
// so a case whose edit missed the listing cannot pass on the unchanged text.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// Video time runs to the end of the latest packet: pts 512 plus duration 256 is 768 ticks of
// 1/15360, or 0.05 s, though that packet is listed second. Sound counts from zero: 400 ticks of
// 1/8000 is also 0.05 s.
TEST(ParseProbeOutput, ReadsStreamsPacketsAndLengthsFromTheFirstFrame) {
  const ProbedFile probed = ParseProbeOutput(kListing);
  EXPECT_TRUE(probed.hasVideo);
  EXPECT_TRUE(probed.hasAudio);
  EXPECT_EQ(probed.width, 32);
  EXPECT_EQ(probed.height, 20);
  EXPECT_EQ(probed.frameRate, "60/1");
  EXPECT_EQ(probed.videoPackets, 3);
  EXPECT_DOUBLE_EQ(probed.videoSeconds, 0.05) << "the last packet's end, out of order in the listing";
  EXPECT_DOUBLE_EQ(probed.audioSeconds, 0.05) << "priming before zero does not count";
  EXPECT_EQ(ReadBackMismatch(probed, SmallVideoFormat(), ".mp4"), "");
}

// Each case changes one thing, so the message names that difference. The empty listing shows that
// when neither stream is present, the missing video is named rather than the missing sound.
TEST(ReadBackMismatch, NamesTheFirstDifference) {
  struct Case {
    const char* name;
    std::string listing;
    VideoFormat format;
    std::string says;
  };
  VideoFormat bigger = SmallVideoFormat();
  bigger.width = 64;
  bigger.height = 40;
  VideoFormat more = SmallVideoFormat();
  more.frames = 4;
  // The short sound is 100 ticks of 1/8000, which is 0.0125 s, printed to three decimals as 0.013.
  const Case cases[] = {
      {"no sound", Replace(kListing, "stream|index=1|codec_type=audio", "stream|index=1|codec_type=data"), SmallVideoFormat(),
       "no audio stream"},
      {"no picture", Replace(kListing, "codec_type=video", "codec_type=subtitle"), SmallVideoFormat(), "no video stream"},
      {"size", kListing, bigger, "frames of 32x20, not 64x40"},
      {"rate", Replace(kListing, "r_frame_rate=60/1", "r_frame_rate=30/1"), SmallVideoFormat(), "frame rate 30/1, not 60/1"},
      {"frames", kListing, more, "3 frames, not 4"},
      {"short sound", Replace(kListing, "pts=0|duration=400", "pts=0|duration=100"), SmallVideoFormat(),
       "video of 0.050 s and sound of 0.013 s for 0.050 s of frames"},
      {"nothing", "", SmallVideoFormat(), "no video stream"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ReadBackMismatch(ParseProbeOutput(c.listing), c.format, ".mp4"), c.says) << c.name;
}

// Below 1000 bytes the count is given as is, singular for one. From 1000 it is given in whole
// units of 1000 bytes. From 100000 it is given in megabytes of a million with one decimal, so
// 2449000 reads 2.4 MB and 1234567890 reads 1234.6 MB.
TEST(SizeText, SaysSmallFilesInKilobytesOrBytes) {
  const struct {
    int64_t bytes;
    const char* text;
  } cases[] = {{0, "0 bytes"},       {1, "1 byte"},        {999, "999 bytes"},  {1000, "1 KB"},
               {38400, "38 KB"},     {99499, "99 KB"},     {100000, "0.1 MB"},  {2449000, "2.4 MB"},
               {1234567890, "1234.6 MB"}};
  for (const auto& c : cases) EXPECT_EQ(SizeText(c.bytes), c.text) << c.bytes;
}

} // namespace

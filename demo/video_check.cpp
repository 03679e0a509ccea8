/*
 * Turns ffprobe's compact listing into a ProbedFile and compares that summary with the requested
 * VideoFormat. ParseProbeOutput splits the text into lines, reads every stream line, then every
 * packet line, and turns each stream's tick range into seconds. ReadBackMismatch takes that result
 * and returns the first disagreement as text. SizeText formats the size for the summary line.
 */
#include "demo/video_check.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <vector>

namespace {

// Matroska stores milliseconds: a length may be off by this much.
constexpr double kTimestampSlackSeconds = 0.0015;
// Samples in one AAC packet; divided by the output rate this gives the extra Matroska audio slack,
// e.g. 1024 / 48000 = 21.3 ms.
constexpr double kAacPacketSamples = 1024.0;

// Keeps each key=value piece between '|' marks; the record kind before the first '|' and pieces
// without '=' are dropped, and a repeated key keeps its last value.
std::map<std::string, std::string> Fields(const std::string& line) {
  std::map<std::string, std::string> fields;
  size_t start = line.find('|');
  while (start != std::string::npos) {
    const size_t end = line.find('|', start + 1);
    const std::string field = line.substr(start + 1, end == std::string::npos ? std::string::npos : end - start - 1);
    const size_t equals = field.find('=');
    if (equals != std::string::npos) fields[field.substr(0, equals)] = field.substr(equals + 1);
    start = end;
  }
  return fields;
}

std::string Field(const std::map<std::string, std::string>& fields, const char* name, const char* missing) {
  const auto found = fields.find(name);
  return found != fields.end() ? found->second : missing;
}

// Reads a "num/den" time base as seconds per tick, e.g. "1/1000" gives 0.001; unparsable text or a
// zero denominator gives 0.0, so every tick count of that stream becomes 0 s.
double Rational(const std::string& text) {
  long long num = 0, den = 1;
  if (std::sscanf(text.c_str(), "%lld/%lld", &num, &den) != 2 || den == 0) return 0.0;
  return static_cast<double>(num) / static_cast<double>(den);
}

} // namespace

ProbedFile ParseProbeOutput(const std::string& text) {
  ProbedFile probed;
  std::vector<std::string> lines;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  // ffprobe prints the packets before the streams they belong to.
  std::map<int, std::string> types;
  std::map<int, double> timeBases;
  std::map<int, int64_t> starts, ends;
  for (const std::string& line : lines) {
    if (line.rfind("stream|", 0) != 0) continue;
    const std::map<std::string, std::string> fields = Fields(line);
    // A stream line without an index is filed under -1; with several video streams, the last one's
    // size and rate stand.
    const int index = std::atoi(Field(fields, "index", "-1").c_str());
    types[index] = Field(fields, "codec_type", "");
    timeBases[index] = Rational(Field(fields, "time_base", ""));
    if (types[index] == "video") {
      probed.hasVideo = true;
      probed.width = std::atoi(Field(fields, "width", "0").c_str());
      probed.height = std::atoi(Field(fields, "height", "0").c_str());
      probed.frameRate = Field(fields, "r_frame_rate", "");
    } else if (types[index] == "audio") {
      probed.hasAudio = true;
    }
  }
  for (const std::string& line : lines) {
    if (line.rfind("packet|", 0) != 0) continue;
    const std::map<std::string, std::string> fields = Fields(line);
    // Packets missing stream_index or pts are skipped; a missing duration counts as 0, so that
    // packet ends where it starts.
    if (!fields.count("stream_index") || !fields.count("pts")) continue;
    const int index = std::atoi(fields.at("stream_index").c_str());
    const int64_t pts = std::strtoll(fields.at("pts").c_str(), nullptr, 10);
    const int64_t duration = std::strtoll(Field(fields, "duration", "0").c_str(), nullptr, 10);
    ends[index] = std::max(ends.count(index) ? ends[index] : pts + duration, pts + duration);
    starts[index] = std::min(starts.count(index) ? starts[index] : pts, pts);
    if (types.count(index) && types[index] == "video") ++probed.videoPackets;
  }
  // Both streams are measured from the first frame's time: Matroska shifts
  // everything by the sound encoder's priming, MP4 starts the frames at zero.
  double origin = 0.0;
  // The origin is the first video packet's time; with several video streams the highest index
  // wins, and with none the origin stays 0.
  for (const auto& [index, type] : types)
    if (type == "video" && starts.count(index)) origin = static_cast<double>(starts[index]) * timeBases[index];
  for (const auto& [index, type] : types) {
    // For example, with time base 1/1000, a first video pts of 12 and a last packet at pts 5012
    // lasting 17 ticks, the length is 5.029 - 0.012 = 5.017 s. A stream with no packets gets
    // -origin.
    const double end = static_cast<double>(ends.count(index) ? ends[index] : 0) * timeBases[index];
    if (type == "video") probed.videoSeconds = end - origin;
    if (type == "audio") probed.audioSeconds = end - origin;
  }
  return probed;
}

std::string ReadBackMismatch(const ProbedFile& probed, const VideoFormat& format, const std::string& extension) {
  const double frameSeconds = 1.0 / format.framesPerSecond;
  const double wanted = static_cast<double>(format.frames) * frameSeconds;
  // One frame plus the millisecond rounding: at 60 fps, 16.7 + 1.5 = 18.2 ms.
  const double slack = frameSeconds + kTimestampSlackSeconds;
  // Matroska keeps no end trimming for AAC: its last packet may run up to
  // one packet past the sound.
  const double audioSlack =
      slack + (extension == ".mkv" && !format.lossless ? kAacPacketSamples / OutputAudioRate(format, extension) : 0.0);
  char text[200];
  if (!probed.hasVideo) return "no video stream";
  if (!probed.hasAudio) return "no audio stream";
  if (probed.width != format.width || probed.height != format.height) {
    std::snprintf(text, sizeof text, "frames of %dx%d, not %dx%d", probed.width, probed.height, format.width,
                  format.height);
    return text;
  }
  // The rate must read exactly "N/1", so any other spelling of the same rate is reported.
  if (probed.frameRate != std::to_string(format.framesPerSecond) + "/1")
    return "frame rate " + probed.frameRate + ", not " + std::to_string(format.framesPerSecond) + "/1";
  if (probed.videoPackets != format.frames) {
    std::snprintf(text, sizeof text, "%" PRId64 " frames, not %" PRId64, probed.videoPackets, format.frames);
    return text;
  }
  // Each length is checked against frames times frame time, and the two against each other; video
  // uses the tighter slack.
  if (std::fabs(probed.videoSeconds - wanted) > slack || std::fabs(probed.audioSeconds - wanted) > audioSlack ||
      std::fabs(probed.videoSeconds - probed.audioSeconds) > audioSlack) {
    std::snprintf(text, sizeof text, "video of %.3f s and sound of %.3f s for %.3f s of frames", probed.videoSeconds,
                  probed.audioSeconds, wanted);
    return text;
  }
  return "";
}

std::string SizeText(int64_t bytes) {
  char text[32];
  // Kilobytes round to whole numbers, so 99600 bytes prints as "100 KB".
  if (bytes < 1000) std::snprintf(text, sizeof text, "%lld byte%s", static_cast<long long>(bytes), bytes == 1 ? "" : "s");
  else if (bytes < 100000) std::snprintf(text, sizeof text, "%.0f KB", static_cast<double>(bytes) / 1e3);
  else std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1e6);
  return text;
}

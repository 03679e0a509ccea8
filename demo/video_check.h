// video_check: the read-back of a finished video, compared with what was asked.
//
// ffprobe's listing of the file's streams and packets (FfprobeArguments) is
// parsed into a summary; the summary is compared with the format. Both are
// pure: a test hands them a listing as text.
#pragma once
#include <cstdint>
#include <string>

#include "demo/video_format.h"

// What ffprobe reads back from the finished file.
struct ProbedFile {
  int32_t width = 0, height = 0;
  std::string frameRate;      // "60/1"
  int64_t videoPackets = 0;
  double videoSeconds = 0.0, audioSeconds = 0.0;
  bool hasVideo = false, hasAudio = false;
  int64_t bytes = 0;          // set by the caller: the file's size
};

// Reads ffprobe's compact listing. A stream's length is where its last packet
// ends, measured from the first video frame's time (encoder priming before
// it does not count).
ProbedFile ParseProbeOutput(const std::string& text);

// "" when the file is what was asked for, else the first difference in words
// ("frames of 720x450, not 1440x900").
std::string ReadBackMismatch(const ProbedFile& probed, const VideoFormat& format, const std::string& extension);

// A file's size for the summary line: "38 KB" under 0.1 MB (where "0.0 MB"
// would say nothing), "512 bytes" under a kilobyte, else "2.4 MB" (decimal
// units, one digit after the point).
std::string SizeText(int64_t bytes);

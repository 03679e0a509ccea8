// A stand-in for ffmpeg.exe and ffprobe.exe, built for Windows, for checking
// the video export under wine (scripts/windows_check.sh): Debian has no
// Windows ffmpeg, and its own is a Linux program wine cannot start.
//
// Named ffmpeg.exe, it takes korvessa's arguments (-s WxH, -framerate N,
// -ar R and -ac C of the sound, two inputs "-i pipe:N", the target last),
// reads both pipes to their ends at once, as ffmpeg does, and writes into the
// target one line with what it got. Named ffprobe.exe, it reads such a file
// and prints the streams and packets in ffprobe's compact form, so the
// program's read-back check measures what really came through the pipes.
// KORVESSA_STAND_IN_FAIL=TEXT makes the encoder print TEXT and fail (status 3).
#include <fcntl.h>
#include <io.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Received {
  int64_t sourceWidth = 0, sourceHeight = 0; // of the frames in the pipe
  int64_t width = 0, height = 0;             // of the frames written: the padding's size, if any
  int64_t rate = 0, audioRate = 0, channels = 0;
  int64_t videoBytes = 0, audioBytes = 0;
};

int64_t ReadAll(int descriptor) {
  _setmode(descriptor, _O_BINARY);
  std::vector<char> buffer(1 << 16);
  int64_t total = 0;
  int got = 0;
  while ((got = _read(descriptor, buffer.data(), static_cast<unsigned>(buffer.size()))) > 0) total += got;
  return got < 0 ? -1 : total;
}

int Encode(int argc, char** argv) {
  if (const char* fail = std::getenv("KORVESSA_STAND_IN_FAIL")) {
    std::fprintf(stderr, "%s\n", fail);
    return 3;
  }
  Received got;
  std::vector<int> inputs;
  for (int i = 1; i + 1 < argc; ++i) {
    const std::string option = argv[i], value = argv[i + 1];
    if (option == "-s") std::sscanf(value.c_str(), "%" SCNd64 "x%" SCNd64, &got.sourceWidth, &got.sourceHeight);
    const size_t pad = option == "-vf" ? value.find("pad=w=") : std::string::npos;
    if (pad != std::string::npos) std::sscanf(value.c_str() + pad, "pad=w=%" SCNd64 ":h=%" SCNd64, &got.width, &got.height);
    if (option == "-framerate") got.rate = std::atoll(value.c_str());
    if (option == "-ac") got.channels = std::atoll(value.c_str());
    if (option == "-ar" && inputs.size() == 1 && got.audioRate == 0) got.audioRate = std::atoll(value.c_str());
    if (option == "-i" && value.rfind("pipe:", 0) == 0) inputs.push_back(std::atoi(value.c_str() + 5));
  }
  if (got.width == 0) {
    got.width = got.sourceWidth;
    got.height = got.sourceHeight;
  }
  std::string target = argv[argc - 1];
  if (target.rfind("file:", 0) == 0) target.erase(0, 5);
  if (inputs.size() != 2 || got.sourceWidth <= 0 || got.sourceHeight <= 0 || got.rate <= 0 || got.audioRate <= 0 ||
      got.channels <= 0) {
    std::fprintf(stderr, "stand-in: unexpected arguments\n");
    return 1;
  }
  std::thread sound([&] { got.audioBytes = ReadAll(inputs[1]); });
  got.videoBytes = ReadAll(inputs[0]);
  sound.join();
  if (got.videoBytes < 0 || got.audioBytes < 0) {
    std::fprintf(stderr, "stand-in: a pipe could not be read\n");
    return 1;
  }
  FILE* out = std::fopen(target.c_str(), "wb");
  if (out == nullptr) {
    std::fprintf(stderr, "stand-in: cannot write %s\n", target.c_str());
    return 1;
  }
  std::fprintf(out, "stand-in %" PRId64 "x%" PRId64 " %" PRId64 "x%" PRId64 " %" PRId64 " %" PRId64 " %" PRId64
               " %" PRId64 " %" PRId64 "\n",
               got.sourceWidth, got.sourceHeight, got.width, got.height, got.rate, got.audioRate, got.channels, got.videoBytes, got.audioBytes);
  return std::fclose(out) == 0 ? 0 : 1;
}

int Probe(int argc, char** argv) {
  std::string source = argv[argc - 1];
  if (source.rfind("file:", 0) == 0) source.erase(0, 5);
  FILE* in = std::fopen(source.c_str(), "rb");
  Received got;
  const bool read = in != nullptr &&
                    std::fscanf(in, "stand-in %" SCNd64 "x%" SCNd64 " %" SCNd64 "x%" SCNd64 " %" SCNd64 " %" SCNd64
                                    " %" SCNd64 " %" SCNd64 " %" SCNd64,
                                &got.sourceWidth, &got.sourceHeight, &got.width, &got.height, &got.rate, &got.audioRate, &got.channels, &got.videoBytes,
                                &got.audioBytes) == 9;
  if (in != nullptr) std::fclose(in);
  if (!read || got.sourceWidth * got.sourceHeight == 0 || got.channels == 0) {
    std::fprintf(stderr, "%s: Invalid data found when processing input\n", source.c_str());
    return 1;
  }
  const int64_t frames = got.videoBytes / (got.sourceWidth * got.sourceHeight * 3);
  const int64_t samples = got.audioBytes / (2 * got.channels);
  for (int64_t frame = 0; frame < frames; ++frame)
    std::printf("packet|stream_index=0|pts=%" PRId64 "|duration=1\n", frame);
  std::printf("packet|stream_index=1|pts=0|duration=%" PRId64 "\n", samples);
  std::printf("stream|index=0|codec_type=video|width=%" PRId64 "|height=%" PRId64 "|r_frame_rate=%" PRId64
              "/1|time_base=1/%" PRId64 "\n",
              got.width, got.height, got.rate, got.rate);
  std::printf("stream|index=1|codec_type=audio|time_base=1/%" PRId64 "\n", got.audioRate);
  return 0;
}

} // namespace

int main(int argc, char** argv) {
  const std::string self = argv[0];
  const size_t slash = self.find_last_of("\\/");
  const std::string name = slash == std::string::npos ? self : self.substr(slash + 1);
  if (argc < 2) return 1;
  return name.rfind("ffprobe", 0) == 0 ? Probe(argc, argv) : Encode(argc, argv);
}

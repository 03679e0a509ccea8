#include "demo/video_format.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "platform/os/utf8_path.h"

namespace {

// Sample rates the AAC encoder takes; others are resampled to 48 kHz.
constexpr int32_t kAacRates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000, 7350};
constexpr int32_t kOpusRate = 48000;
constexpr int32_t kFallbackAudioRate = 48000;

} // namespace

LetterBox FitPicture(int32_t sourceWidth, int32_t sourceHeight, int32_t width, int32_t height) {
  LetterBox box;
  // Integer arithmetic: the narrower fit decides, the other side follows, rounded to even.
  if (static_cast<int64_t>(width) * sourceHeight <= static_cast<int64_t>(height) * sourceWidth) {
    box.width = width;
    box.height = static_cast<int32_t>((static_cast<int64_t>(width) * sourceHeight + sourceWidth) / (2 * sourceWidth) * 2);
  } else {
    box.height = height;
    box.width = static_cast<int32_t>((static_cast<int64_t>(height) * sourceWidth + sourceHeight) / (2 * sourceHeight) * 2);
  }
  box.width = std::min(box.width, width);
  box.height = std::min(box.height, height);
  box.x = (width - box.width) / 4 * 2; // even, so the 4:2:0 chroma stays aligned
  box.y = (height - box.height) / 4 * 2;
  return box;
}

std::string VideoExtension(const std::string& path) {
  std::string extension = Utf8FromPath(PathFromUtf8(path).extension());
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return extension;
}

bool IsVideoPath(const std::string& path) {
  const std::string extension = VideoExtension(path);
  return extension == ".mp4" || extension == ".mkv" || extension == ".webm";
}

bool IsMkvPath(const std::string& path) { return VideoExtension(path) == ".mkv"; }

bool IsOtherVideoPath(const std::string& path) {
  // Video files we do not write: a target named so is a mistake, not a folder to fill with PNG frames.
  static const char* const kOtherVideoExtensions[] = {".avi", ".mov", ".gif", ".mpg", ".mpeg",
                                                      ".wmv", ".flv", ".ogv", ".m4v", ".ts"};
  const std::string extension = VideoExtension(path);
  for (const char* other : kOtherVideoExtensions)
    if (extension == other) return true;
  return false;
}

int32_t OutputAudioRate(const VideoFormat& format, const std::string& extension) {
  if (format.lossless) return format.audioRate; // FLAC takes any rate: the samples stay exact
  if (extension == ".webm") return kOpusRate;
  for (const int32_t rate : kAacRates)
    if (rate == format.audioRate) return rate;
  return kFallbackAudioRate;
}

std::vector<std::string> VideoEncoderArguments(const VideoFormat& format, const std::string& extension) {
  const std::string outRate = std::to_string(OutputAudioRate(format, extension));
  // Unprobed raw input carries no frame rate of its own: the output states it.
  std::vector<std::string> args = {"-r", std::to_string(format.framesPerSecond)};
  if (format.lossless) {
    // Planar RGB holds the rendered pixels exactly; FFV1 version 3 codes
    // slices in parallel and checks each with a CRC.
    args.insert(args.end(), {"-c:v", "ffv1", "-level", "3", "-slices", "4", "-slicecrc", "1", "-g", "1", "-pix_fmt", "gbrp",
            "-color_primaries", "bt709", "-color_trc", "iec61966-2-1", "-colorspace", "rgb", "-color_range", "pc",
            "-c:a", "flac", "-ar", outRate, "-f", "matroska"});
    return args;
  }
  // RGB to limited-range BT.709 by the scaler, with a sharp (Lanczos) scale
  // and black padding when the frame is not the demo's own size.
  std::string filter = "scale=";
  if (format.width != format.sourceWidth || format.height != format.sourceHeight) {
    const LetterBox box = FitPicture(format.sourceWidth, format.sourceHeight, format.width, format.height);
    filter += "w=" + std::to_string(box.width) + ":h=" + std::to_string(box.height) + ":";
    filter += "flags=lanczos+accurate_rnd+full_chroma_int:out_color_matrix=bt709:out_range=tv";
    filter += ",pad=w=" + std::to_string(format.width) + ":h=" + std::to_string(format.height) +
              ":x=" + std::to_string(box.x) + ":y=" + std::to_string(box.y) + ":color=black";
  } else {
    filter += "flags=lanczos+accurate_rnd+full_chroma_int:out_color_matrix=bt709:out_range=tv";
  }
  args.insert(args.end(), {"-vf", filter, "-pix_fmt", "yuv420p", "-color_primaries", "bt709", "-color_trc",
                           "bt709", "-colorspace", "bt709", "-color_range", "tv"});
  if (extension == ".webm") {
    args.insert(args.end(), {"-c:v", "libvpx-vp9", "-crf", "32", "-b:v", "0", "-deadline", "realtime",
                             "-cpu-used", "8", "-row-mt", "1", "-g", "30",
                             "-c:a", "libopus", "-b:a", "160k", "-ar", outRate, "-f", "webm"});
    return args;
  }
  // Delivery H.264: High profile, a closed GOP of half a second, AAC-LC.
  args.insert(args.end(), {"-c:v", "libx264", "-preset", "veryfast", "-crf", "18", "-profile:v", "high",
                           "-g", "30", "-keyint_min", "30", "-sc_threshold", "0", "-flags", "+cgop",
                           "-c:a", "aac", "-profile:a", "aac_low", "-b:a", "192k", "-ar", outRate});
  if (extension == ".mp4") {
    args.insert(args.end(), {"-movflags", "+faststart", "-f", "mp4"});
  } else {
    args.insert(args.end(), {"-f", "matroska"});
  }
  return args;
}

std::vector<std::string> FfmpegArguments(const std::string& ffmpeg, const VideoFormat& format,
                                         const std::string& outputPath, const std::string& extension) {
  std::vector<std::string> args = {ffmpeg, "-hide_banner", "-nostdin", "-loglevel", "error", "-y"};
  // Raw inputs need no probing (an option of each input): while ffmpeg probes
  // the sound it reads no frames, and a packet of sound it waits for may still
  // be behind a frame it has not taken.
  args.insert(args.end(), {"-nofind_stream_info", "-thread_queue_size", "64", "-f", "rawvideo", "-pix_fmt", "rgb24", "-s",
                           std::to_string(format.sourceWidth) + "x" + std::to_string(format.sourceHeight),
                           "-framerate", std::to_string(format.framesPerSecond), "-i", "pipe:0",
                           "-nofind_stream_info", "-thread_queue_size", "1024", "-f", "s16le", "-ar", std::to_string(format.audioRate),
                           "-ac", std::to_string(format.audioChannels), "-i", "pipe:" + std::to_string(kVideoAudioInput),
                           "-map", "0:v", "-map", "1:a"});
  const std::vector<std::string> settings = VideoEncoderArguments(format, extension);
  args.insert(args.end(), settings.begin(), settings.end());
  args.push_back("file:" + outputPath);
  return args;
}

std::vector<std::string> FfprobeArguments(const std::string& ffprobe, const std::string& path) {
  return {ffprobe, "-v", "error", "-of", "compact", "-show_entries",
          "stream=index,codec_type,width,height,r_frame_rate,time_base:packet=stream_index,pts,duration",
          "file:" + path};
}

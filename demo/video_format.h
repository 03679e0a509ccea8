// video_format: what a video export asks of ffmpeg and ffprobe, as plain data.
//
// Pure functions of the format, the paths and the target's extension: which
// names are videos, where the picture lands in a frame of another size, and
// the argument vectors of the encoder and of the read-back. Nothing here runs
// a program or touches a file.
//   .mp4, .mkv: H.264 High, 4:2:0, CRF 18, closed half-second GOP, AAC-LC 192k
//   .webm:      VP9 4:2:0 with Opus
//   .mkv with lossless: FFV1 on planar RGB (the rendered pixels exactly), FLAC
// Lossy video is converted with the BT.709 matrix at limited range and tagged
// so (primaries, transfer, matrix, range); a size other than the source's
// scales the picture with its aspect kept (Lanczos) and pads it with black bars.
// Paths reach ffmpeg and ffprobe with the file: prefix, so colons and other
// characters are never read as a protocol.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Frame sizes a video may have (--size): even sides within 16x16 .. 7680x4320.
constexpr int32_t kMinVideoSide = 16;
constexpr int32_t kMaxVideoWidth = 7680;
constexpr int32_t kMaxVideoHeight = 4320;

struct VideoFormat {
  int32_t sourceWidth = 1440;   // frames as written by WriteVideoFrame
  int32_t sourceHeight = 900;
  int32_t width = 1440;         // frames of the video file
  int32_t height = 900;
  int32_t framesPerSecond = 60;
  int32_t audioRate = 44100;    // samples as queued by QueueVideoAudio
  int32_t audioChannels = 2;
  bool lossless = false;        // .mkv only: FFV1 RGB and FLAC
  int64_t frames = 0;           // frames that will be written, for the read-back check
};

// The descriptor number ffmpeg reads the sound from (as pipe:3).
constexpr int32_t kVideoAudioInput = 3;

// Where a sourceWidth x sourceHeight picture lands in a width x height frame:
// scaled to fit with its aspect kept, centred, all values even.
struct LetterBox {
  int32_t width = 0, height = 0; // scaled picture
  int32_t x = 0, y = 0;          // its top-left corner in the frame
};
LetterBox FitPicture(int32_t sourceWidth, int32_t sourceHeight, int32_t width, int32_t height);

// The extension in lower case with its dot (".mp4"), "" when none.
std::string VideoExtension(const std::string& path);
// True for a path ending in .mp4, .mkv or .webm (any letter case); IsMkvPath for .mkv.
bool IsVideoPath(const std::string& path);
bool IsMkvPath(const std::string& path);
// True for the extension of a video file we do not write (.avi, .mov, .gif, .mpg, ...).
bool IsOtherVideoPath(const std::string& path);

// The sound's rate in the file: the source's where the codec takes it.
int32_t OutputAudioRate(const VideoFormat& format, const std::string& extension);

// ffmpeg's output options for the format and the target's extension (".mp4",
// ".mkv", ".webm"): filter, codecs, colour tags, container. The export and the
// benchmark's ffmpeg-alone run share them.
std::vector<std::string> VideoEncoderArguments(const VideoFormat& format, const std::string& extension);

// The whole ffmpeg command: raw frames on standard input, raw 16-bit sound on
// kVideoAudioInput, the file written to outputPath in the container of extension.
std::vector<std::string> FfmpegArguments(const std::string& ffmpeg, const VideoFormat& format,
                                         const std::string& outputPath, const std::string& extension);

// The ffprobe command that reads a finished file back: its streams and packets,
// one per line, in the form ParseProbeOutput reads.
std::vector<std::string> FfprobeArguments(const std::string& ffprobe, const std::string& path);

// video_export: frames and soundtrack piped raw into the ffmpeg command.
//
// Video goes to ffmpeg's standard input as raw RGB frames (the demo's 1440x900,
// 60 per second, top row first); the audio as raw 16-bit PCM through a second
// pipe. Each pipe has its own writer: the frame writer's thread writes the
// pictures, a thread of this module the sound, which is queued as soon as a
// frame is rendered. So the sound always runs ahead of the pictures and ffmpeg,
// which wants a packet of 1024 samples before it moves on, never waits for
// sound that is stuck behind a frame it has not taken yet.
//
// ffmpeg writes a hidden file beside the target, named for this process
// (.korvessa-PID-N.partial); it is read back with ffprobe and renamed to the
// requested name only when the check passes, so a failed export leaves nothing
// under that name. Paths reach ffmpeg with the file: prefix, so colons and
// other characters are never read as a protocol.
//   .mp4, .mkv: H.264 High, 4:2:0, CRF 18, closed half-second GOP, AAC-LC 192k
//   .webm:      VP9 4:2:0 with Opus
//   .mkv with lossless: FFV1 on planar RGB (the rendered pixels exactly), FLAC
// Lossy video is converted with the BT.709 matrix at limited range and tagged
// so (primaries, transfer, matrix, range); a size other than 1440x900 scales
// the picture with its aspect kept (Lanczos) and pads it with black bars.
//
// A watchdog stops ffmpeg when it takes no data for kExportStallSeconds while
// a write waits for it (or, after the last frame, when it neither writes its
// file nor prints anything for that long).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct VideoExport;

constexpr int32_t kExportStallSeconds = 30;

// Video frame size limits for --size: even, within 16x16 .. 7680x4320.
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

// Where a sourceWidth x sourceHeight picture lands in a width x height frame:
// scaled to fit with its aspect kept, centred, all values even.
struct LetterBox {
  int32_t width = 0, height = 0; // scaled picture
  int32_t x = 0, y = 0;          // its top-left corner in the frame
};
LetterBox FitPicture(int32_t sourceWidth, int32_t sourceHeight, int32_t width, int32_t height);

// True for a path ending in .mp4, .mkv or .webm (any letter case); IsMkvPath for .mkv.
bool IsVideoPath(const std::string& path);
bool IsMkvPath(const std::string& path);
// True for the extension of a video file we do not write (.avi, .mov, .gif, .mpg, ...).
bool IsOtherVideoPath(const std::string& path);

// Full path of a command as a shell finds it: the first executable regular
// file of that name in the folders of PATH (an empty entry is the working
// folder), or in /usr/local/bin, /usr/bin and /bin when PATH is unset. "" when
// there is none.
std::string FindCommand(const std::string& name);
std::string FindFfmpeg();

// ffmpeg's output options for the format and the target's extension (".mp4",
// ".mkv", ".webm"): filter, codecs, colour tags, container. The export and the
// benchmark's ffmpeg-alone run share them.
std::vector<std::string> VideoEncoderArguments(const VideoFormat& format, const std::string& extension);

// Checks, before anything is rendered, that an export to path can work:
// ffmpeg and ffprobe are there, the folder exists (it is created when
// missing), the target is not a folder or other non-file, its name fits the
// file system. Prints one line and returns false when not.
bool CheckVideoTarget(const std::string& path);

// Checks the target again, reserves the temporary file and starts ffmpeg.
// On failure prints one line and returns nullptr.
VideoExport* StartVideoExport(const std::string& path, const VideoFormat& format);

// Queues one frame's audio (interleaved) for the sound pipe; never blocks.
// Call it, in frame order, as soon as the frame's samples exist.
void QueueVideoAudio(VideoExport* video, const int16_t* samples, int64_t sampleFrames);

// Writes one frame's pixels (sourceWidth * sourceHeight * 3 bytes); blocks
// while ffmpeg is busy. False once the export has failed or was aborted.
bool WriteVideoFrame(VideoExport* video, const uint8_t* rgb);

// Ends the export at once: kills ffmpeg, reaps it and removes the temporary
// file; writes waiting on the pipes fail and later ones return false at once.
// Safe from the main thread at any time between StartVideoExport and
// FinishVideoExport, also while another thread writes; prints nothing.
// FinishVideoExport must still be called to free the export.
void AbortVideoExport(VideoExport* video);

// Closes the pipes, waits for ffmpeg, reads the file back and moves it into
// place, printing one summary line (ok = false: the render itself failed,
// ffmpeg is stopped and its file discarded, silently). On a failure prints
// one line naming the file and the reason (with ffmpeg's last lines after
// it). Frees the export. True only when the file is in place.
bool FinishVideoExport(VideoExport* video, bool ok);

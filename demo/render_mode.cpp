#include "demo/render_mode.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

#include "demo/frame_writer.h"
#include "demo/image_files.h"
#include "demo/startup.h"
#include "demo/video_export.h"
#include "platform/draw2d.h"
#include "platform/signals.h"
#include "platform/sound.h"
#include "platform/utf8_path.h"
#include "scenes/stage.h"

namespace {

constexpr int32_t kSilentRate = 44100;  // audio.wav format when there is no music
constexpr int32_t kSilentChannels = 2;

// What a render writes, and how far it has got.
struct RenderOutput {
  FrameWriter* writer = nullptr;  // PNG or video output, on its own thread
  VideoExport* video = nullptr;
  std::vector<int16_t> audio;     // rendered frames' samples, interleaved (PNG mode)
  int32_t audioRate = kSilentRate;
  int32_t audioChannels = kSilentChannels;
  int64_t framesWritten = 0;
  bool failed = false;
};

// Frame files an earlier render left in the folder outside frames first..last.
int64_t OtherFrameFiles(const std::string& directory, int64_t first, int64_t last) {
  int64_t count = 0;
  std::error_code error;
  for (std::filesystem::directory_iterator it(PathFromUtf8(directory), error), end; !error && it != end;
       it.increment(error)) {
    const std::string name = Utf8FromPath(it->path().filename());
    long long number = -1;
    int consumed = 0;
    if (std::sscanf(name.c_str(), "frame-%5lld.png%n", &number, &consumed) == 1 &&
        static_cast<size_t>(consumed) == name.size() && (number < first || number > last))
      ++count;
  }
  return count;
}

std::string FrameCount(int64_t frames) {
  return std::to_string(frames) + (frames == 1 ? " frame" : " frames");
}

int32_t VirtualClockAtStart() { return VirtualMillisForFrame(0); }

int64_t SampleFramesBefore(int64_t frame, int32_t rate) { return frame * rate / kFramesPerSecond; }

void ShowProgress(int64_t frame, int64_t first, int64_t last, int32_t scene,
                  std::chrono::steady_clock::time_point began) {
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  const double done = static_cast<double>(frame - first + 1);
  const double fps = seconds > 0.0 ? done / seconds : 0.0;
  const double left = fps > 0.0 ? static_cast<double>(last - frame) / fps : 0.0;
  std::fprintf(stderr, "\rframe %6lld/%lld  scene %d  %6.1f fps  %5.0f s left ", static_cast<long long>(frame),
               static_cast<long long>(last), scene, fps, left);
}

// Reads the presented frame back and hands it, with its 1/60 s of sound, to the writer.
bool WriteFrame(RenderOutput* out, TChannel* channel, int64_t frame) {
  const int64_t samples =
      SampleFramesBefore(frame + 1, out->audioRate) - SampleFramesBefore(frame, out->audioRate);
  FrameSlot* slot = AcquireFrameSlot(out->writer);
  ReadBackBuffer(slot->pixels);
  const size_t count = static_cast<size_t>(samples * out->audioChannels);
  std::fill(slot->samples, slot->samples + count, int16_t{0});
  if (channel != nullptr) MixChannel(channel, slot->samples, samples);
  slot->sampleFrames = samples;
  slot->frame = frame;
  if (out->video == nullptr) out->audio.insert(out->audio.end(), slot->samples, slot->samples + count);
  SubmitFrameSlot(out->writer, slot);
  if (!FrameWriterOk(out->writer)) return false;
  ++out->framesWritten;
  return true;
}

} // namespace

bool ParseFrameRange(const char* text, int64_t* first, int64_t* last) {
  char* end = nullptr;
  errno = 0;
  const long long a = std::strtoll(text, &end, 10);
  if (end == text || *end != ':' || errno != 0 || a < 0) return false;
  const char* second = end + 1;
  const long long b = std::strtoll(second, &end, 10);
  if (end == second || *end != '\0' || errno != 0 || b < a) return false;
  if (b > kLastFrame) return false;
  *first = a;
  *last = b;
  return true;
}

int32_t RunRenderMode(const RenderOptions& options) {
  const bool toVideo = IsVideoPath(options.directory);
  if (toVideo) {
    if (!CheckVideoTarget(options.directory)) return 1;
  } else {
    std::error_code error;
    std::filesystem::create_directories(PathFromUtf8(options.directory), error);
    if (error) {
      std::fprintf(stderr, "%s: cannot create the folder: %s\n", options.directory.c_str(), error.message().c_str());
      return 1;
    }
  }
  const bool progress = isatty(STDERR_FILENO) != 0;
  const int64_t first = options.firstFrame;
  const int64_t last = options.lastFrame >= 0 ? options.lastFrame : kLastFrame;
  if (!toVideo) {
    // Nothing is deleted: the old frames may be wanted, but audio.wav will not match them.
    const int64_t others = OtherFrameFiles(options.directory, first, last);
    if (others > 0)
      std::fprintf(stderr, "%s: already holds %lld frame file%s outside frames %lld to %lld, from an earlier render; "
                   "left as they are\n",
                   options.directory.c_str(), static_cast<long long>(others), others == 1 ? "" : "s",
                   static_cast<long long>(first), static_cast<long long>(last));
  }

  DemoRun run;
  StartOptions start;
  start.displayKind = DisplayKind::Offscreen;
  start.soundOutput = SoundOutput::Manual;
  if (StartDemo(&run, start) != StartResult::Started) return 1;
  StartMusic(&run, VirtualClockAtStart, 0);

  RenderOutput out;
  const DemoResources& demo = run.resources;
  if (demo.music != nullptr) {
    out.audioRate = demo.music->rate;
    out.audioChannels = demo.music->channels;
  }
  if (last >= first) {
    out.audio.reserve(static_cast<size_t>(
        (SampleFramesBefore(last + 1, out.audioRate) - SampleFramesBefore(first, out.audioRate)) * out.audioChannels));
  }
  const int64_t maxSampleValues = (out.audioRate / kFramesPerSecond + 1) * out.audioChannels;
  if (toVideo) {
    VideoFormat format;
    format.sourceWidth = W;
    format.sourceHeight = H;
    format.width = options.videoWidth > 0 ? options.videoWidth : W;
    format.height = options.videoHeight > 0 ? options.videoHeight : H;
    format.framesPerSecond = static_cast<int32_t>(kFramesPerSecond);
    format.audioRate = out.audioRate;
    format.audioChannels = out.audioChannels;
    format.lossless = options.lossless;
    format.frames = last >= first ? last - first + 1 : 0;
    out.video = StartVideoExport(options.directory, format);
    if (out.video == nullptr) out.failed = true;
  }
  if (!out.failed) out.writer = StartFrameWriter(options.directory, out.video, W, H, maxSampleValues);
  const auto began = std::chrono::steady_clock::now();

  // Frames before the first asked for: every value advances, nothing is drawn.
  if (!out.failed && first > 0) {
    SuspendDrawing();
    StepFramesUntil(&run, first);
    ResumeDrawing();
    Cls();
    AdvanceChannel(demo.musicChannel, SampleFramesBefore(run.frame, out.audioRate));
  }
  int64_t lastWritten = -1;
  while (!out.failed && NextFrame(&run)) {
    const int64_t frame = run.frame;
    DrawFrame(&run, ElapsedAt(run, VirtualMillisForFrame(frame)));
    Flip(-1);
    if (WriteFrame(&out, demo.musicChannel, frame)) lastWritten = frame;
    else out.failed = true;
    if (progress && (frame % 10 == 0 || frame == last)) ShowProgress(frame, first, last, run.scene, began);
    // A stop signal ends the render after the frame in hand.
    if (out.failed || frame >= last || StopSignal() != 0) break;
    FinishFrame(&run);
  }
  CloseDisplay();
  if (progress) std::fprintf(stderr, "\n");
  const int32_t signal = StopSignal();

  // Stopped during an export: ffmpeg ends at once, the frames still queued for it are dropped.
  if (signal != 0 && out.video != nullptr) AbortVideoExport(out.video);
  if (out.writer != nullptr && !FinishFrameWriter(out.writer)) out.failed = true;
  out.writer = nullptr;
  if (out.video != nullptr) {
    // A failed pipe is ffmpeg's failure: FinishVideoExport reports it with
    // ffmpeg's own lines. Stopped, the file is discarded silently.
    const bool complete = FinishVideoExport(out.video, signal == 0);
    out.video = nullptr;
    if (signal != 0) {
      std::fprintf(stderr, "korvessa: stopped by %s; %s not written\n", SignalName(signal),
                   options.directory.c_str());
      return StopStatus(signal);
    }
    if (!complete) return 1;
  }
  if (out.failed && signal == 0) return 1;
  if (!toVideo) {
    // The sound of exactly the frames handed to the writer.
    const int64_t audioFrames = static_cast<int64_t>(out.audio.size()) / out.audioChannels;
    const std::string wavPath = Utf8FromPath(PathFromUtf8(options.directory) / "audio.wav");
    if (!WriteWav(wavPath, out.audio.data(), audioFrames, out.audioChannels, out.audioRate)) return 1;
  }
  if (signal != 0) {
    std::fprintf(stderr, "korvessa: stopped by %s after frame %lld: %s and audio.wav in %s\n", SignalName(signal),
                 static_cast<long long>(lastWritten), FrameCount(out.framesWritten).c_str(),
                 options.directory.c_str());
    return StopStatus(signal);
  }
  // A video's summary line comes from reading the finished file back.
  if (toVideo) return 0;
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  std::fprintf(stderr, "korvessa: %s in %.1f s (%.1f per second) -> %s\n", FrameCount(out.framesWritten).c_str(),
               seconds, seconds > 0.0 ? static_cast<double>(out.framesWritten) / seconds : 0.0,
               options.directory.c_str());
  return 0;
}

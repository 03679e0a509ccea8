#include "demo/render_mode.h"

#include <unistd.h>

#include <chrono>
#include <algorithm>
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
#include "platform/sound.h"
#include "scenes/stage.h"

namespace {

constexpr int64_t kFramesPerSecond = 60;
constexpr int32_t kSilentRate = 44100;  // audio.wav format when there is no music
constexpr int32_t kSilentChannels = 2;
// Frame count of a full run: the frame whose clock reaches the last end mark is
// still drawn, so frames 0 .. ceil(129 s * 60) are drawn.
constexpr int64_t kFullRunFrames = 7741;

struct RenderState {
  RenderOptions options;
  DemoResources* demo = nullptr;
  int64_t frame = 0;
  FrameWriter* writer = nullptr;       // PNG or video output, on its own thread
  std::vector<int16_t> audio;         // rendered frames' samples, interleaved
  int32_t audioRate = kSilentRate;
  int32_t audioChannels = kSilentChannels;
  bool failed = false;
  bool toVideo = false;
  VideoExport* video = nullptr;
  int64_t framesWritten = 0;
  bool progress = false;
  std::chrono::steady_clock::time_point began;
};

int64_t SampleFramesBefore(int64_t frame, int32_t rate) { return frame * rate / kFramesPerSecond; }

int32_t VirtualClock(void* context) {
  return VirtualMillisForFrame(static_cast<RenderState*>(context)->frame);
}

void Started(void* context, DemoResources* demo) {
  auto* state = static_cast<RenderState*>(context);
  state->demo = demo;
  if (demo->music != nullptr) {
    state->audioRate = demo->music->rate;
    state->audioChannels = demo->music->channels;
  }
  const int64_t last = state->options.lastFrame >= 0 ? state->options.lastFrame : kFullRunFrames - 1;
  const int64_t frames = last - state->options.firstFrame + 1;
  if (frames > 0) {
    state->audio.reserve(static_cast<size_t>(
        (SampleFramesBefore(last + 1, state->audioRate) -
         SampleFramesBefore(state->options.firstFrame, state->audioRate)) * state->audioChannels));
  }
  const int64_t maxSampleValues = (state->audioRate / kFramesPerSecond + 1) * state->audioChannels;
  if (state->toVideo) {
    VideoFormat format;
    format.sourceWidth = W;
    format.sourceHeight = H;
    format.width = state->options.videoWidth > 0 ? state->options.videoWidth : W;
    format.height = state->options.videoHeight > 0 ? state->options.videoHeight : H;
    format.framesPerSecond = static_cast<int32_t>(kFramesPerSecond);
    format.audioRate = state->audioRate;
    format.audioChannels = state->audioChannels;
    format.lossless = state->options.lossless;
    format.frames = frames;
    state->video = StartVideoExport(state->options.directory, format);
    if (state->video == nullptr) state->failed = true;
  }
  if (!state->failed) state->writer = StartFrameWriter(state->options.directory, state->video, W, H, maxSampleValues);
  if (state->options.firstFrame > 0) SuspendDrawing();
  state->began = std::chrono::steady_clock::now();
}

void FrameStarting(void* context, int64_t frame, int32_t) {
  auto* state = static_cast<RenderState*>(context);
  state->frame = frame;
  if (frame == state->options.firstFrame && DrawingSuspended()) {
    ResumeDrawing();
    Cls(); // the live run clears after every present
  }
}

void ShowProgress(RenderState* state, int64_t frame, int32_t scene) {
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - state->began).count();
  const int64_t last = state->options.lastFrame >= 0 ? state->options.lastFrame : kFullRunFrames - 1;
  const double done = static_cast<double>(frame + 1);
  const double fps = seconds > 0.0 ? done / seconds : 0.0;
  const double left = fps > 0.0 ? static_cast<double>(last - frame) / fps : 0.0;
  std::fprintf(stderr, "\rframe %6lld/%lld  scene %d  %6.1f fps  %5.0f s left ", static_cast<long long>(frame),
               static_cast<long long>(last), scene, fps, left);
}

bool FramePresented(void* context, int64_t frame, int32_t scene) {
  auto* state = static_cast<RenderState*>(context);
  TChannel* channel = state->demo != nullptr ? state->demo->musicChannel : nullptr;
  const int64_t samples = SampleFramesBefore(frame + 1, state->audioRate) - SampleFramesBefore(frame, state->audioRate);
  if (state->failed) return false;
  if (frame < state->options.firstFrame) {
    AdvanceChannel(channel, samples);
  } else {
    FrameSlot* slot = AcquireFrameSlot(state->writer);
    ReadBackBuffer(slot->pixels);
    const size_t count = static_cast<size_t>(samples * state->audioChannels);
    std::fill(slot->samples, slot->samples + count, int16_t{0});
    if (channel != nullptr) MixChannel(channel, slot->samples, samples);
    slot->sampleFrames = samples;
    slot->frame = frame;
    if (state->video == nullptr) state->audio.insert(state->audio.end(), slot->samples, slot->samples + count);
    SubmitFrameSlot(state->writer, slot);
    if (!FrameWriterOk(state->writer)) {
      state->failed = true;
      return false;
    }
    ++state->framesWritten;
  }
  if (state->progress && (frame % 10 == 0 || frame == state->options.lastFrame)) ShowProgress(state, frame, scene);
  return state->options.lastFrame < 0 || frame < state->options.lastFrame;
}

} // namespace

int32_t VirtualMillisForFrame(int64_t frame) {
  return static_cast<int32_t>(frame * 1000 / kFramesPerSecond);
}

bool ParseFrameRange(const char* text, int64_t* first, int64_t* last) {
  char* end = nullptr;
  errno = 0;
  const long long a = std::strtoll(text, &end, 10);
  if (end == text || *end != ':' || errno != 0 || a < 0) return false;
  const char* second = end + 1;
  const long long b = std::strtoll(second, &end, 10);
  if (end == second || *end != '\0' || errno != 0 || b < a) return false;
  // Frames beyond ten times a full run are a typing error, not a request.
  if (b >= kFullRunFrames * 10) return false;
  *first = a;
  *last = b;
  return true;
}

int32_t RunRenderMode(const RenderOptions& options) {
  static RenderState state;
  state.options = options;
  state.toVideo = IsVideoPath(options.directory);
  if (state.toVideo) {
    if (!CheckVideoTarget(options.directory)) return 1;
  } else {
    std::error_code error;
    std::filesystem::create_directories(options.directory, error);
    if (error) {
      std::fprintf(stderr, "%s: cannot create the folder: %s\n", options.directory.c_str(), error.message().c_str());
      return 1;
    }
  }
  state.progress = isatty(STDERR_FILENO) != 0;

  StartOptions start;
  start.displayKind = DisplayKind::Offscreen;
  start.soundOutput = SoundOutput::Manual;
  start.clockContext = &state;
  start.clockMillis = VirtualClock;

  FrameDriver driver;
  driver.context = &state;
  driver.started = Started;
  driver.clockMillis = VirtualClock;
  driver.frameStarting = FrameStarting;
  driver.framePresented = FramePresented;

  const int32_t status = RunMainRoutine(start, driver);
  if (state.progress) std::fprintf(stderr, "\n");
  if (state.writer != nullptr && !FinishFrameWriter(state.writer)) state.failed = true;
  state.writer = nullptr;
  if (state.video != nullptr) {
    // A failed pipe is ffmpeg's failure: FinishVideoExport reports it with ffmpeg's own lines.
    const bool complete = FinishVideoExport(state.video, status == 0);
    state.video = nullptr;
    if (!complete) return 1;
  }
  if (status != 0) return status;
  if (state.failed) return 1;
  // A video's summary line comes from reading the finished file back.
  if (state.toVideo) return 0;
  const int64_t audioFrames = static_cast<int64_t>(state.audio.size()) / state.audioChannels;
  const std::string wavPath = (std::filesystem::path(options.directory) / "audio.wav").string();
  if (!WriteWav(wavPath, state.audio.data(), audioFrames, state.audioChannels, state.audioRate)) return 1;
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - state.began).count();
  std::fprintf(stderr, "korvessa: %lld frames in %.1f s (%.1f per second) -> %s\n",
               static_cast<long long>(state.framesWritten), seconds,
               seconds > 0.0 ? static_cast<double>(state.framesWritten) / seconds : 0.0, options.directory.c_str());
  return 0;
}

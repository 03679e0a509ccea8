#include "demo/render_mode.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "demo/file_folder.h"
#include "demo/frame_sink.h"
#include "demo/frame_writer.h"
#include "demo/png_folder_sink.h"
#include "demo/startup.h"
#include "demo/video_export.h"
#include "demo/video_sink.h"
#include "platform/audio/sound.h"
#include "platform/gfx/display.h"
#include "platform/os/process.h"
#include "platform/os/signals.h"
#include "scenes/stage.h"

namespace {

constexpr int32_t kSilentRate = 44100;  // the sound's format when there is no music
constexpr int32_t kSilentChannels = 2;
constexpr int64_t kProgressEvery = 10;  // frames between progress lines

int32_t VirtualClockAtStart() { return VirtualMillisForFrame(0); }

int64_t SampleFramesBefore(int64_t frame, int32_t rate) { return frame * rate / kFramesPerSecond; }

void ShowProgress(int64_t frame, int64_t first, int64_t last, int32_t scene,
                  std::chrono::steady_clock::time_point began, const char* finishing) {
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  const double done = static_cast<double>(frame - first + 1);
  const double fps = seconds > 0.0 ? done / seconds : 0.0;
  const double left = fps > 0.0 ? static_cast<double>(last - frame) / fps : 0.0;
  std::fprintf(stderr, "\rframe %6lld/%lld  scene %d  %6.1f fps  ", static_cast<long long>(frame),
               static_cast<long long>(last), scene, fps);
  // After the last frame the sink may still have work (an encoder draining): say so, not "0 s left".
  if (frame == last && finishing != nullptr) std::fprintf(stderr, "%s ", finishing);
  else std::fprintf(stderr, "%5.0f s left ", left);
}

// What the render mode does with each frame once it is presented.
struct RenderHost {
  FrameWriter* writer = nullptr;
  FrameSink* sink = nullptr;
  SinkFormat format;
  TChannel* channel = nullptr;
  std::vector<int16_t> sound;
  RenderEnd* end = nullptr;
};

// Reads the presented frame back and hands it, with its 1/60 s of sound, to
// the sink: the sound at once, the picture through the writer.
void SubmitFrame(void* context, const DemoRun& run) {
  RenderHost& host = *static_cast<RenderHost*>(context);
  const int64_t frame = run.frame;
  const int32_t rate = host.format.audioRate;
  const int64_t samples = SampleFramesBefore(frame + 1, rate) - SampleFramesBefore(frame, rate);
  FrameSlot* slot = AcquireFrameSlot(host.writer);
  ReadBackBuffer(slot->pixels);
  slot->frame = frame;
  std::fill(host.sound.begin(), host.sound.end(), int16_t{0});
  MixChannel(host.channel, host.sound.data(), samples);
  host.sink->takeSound(host.sink, host.sound.data(), samples);
  SubmitFrameSlot(host.writer, slot);
  if (FrameWriterOk(host.writer)) {
    host.end->lastWritten = frame;
    ++host.end->framesWritten;
  } else {
    host.end->failed = true;
  }
}

} // namespace

int32_t RunRenderMode(const RenderOptions& options) {
  // Without any of the files a render would only make black, silent frames.
  if (!CheckDemoFilesFound()) return 1;
  FrameSink sink = options.videoFile.empty() ? PngFolderSink(options) : VideoSink(options);
  if (!sink.prepare(&sink)) return 1;
  const bool progress = StderrIsTerminal();
  const int64_t first = options.firstFrame;
  const int64_t last = options.lastFrame;

  DemoRun run;
  StartOptions start;
  start.displayKind = DisplayKind::Offscreen;
  start.soundOutput = SoundOutput::Manual;
  if (StartDemo(&run, start) != StartResult::Started) return 1;
  StartMusic(&run, VirtualClockAtStart, 0);
  const DemoResources& demo = run.resources;
  SinkFormat format;
  format.width = W;
  format.height = H;
  format.framesPerSecond = static_cast<int32_t>(kFramesPerSecond);
  format.audioRate = demo.music != nullptr ? demo.music->rate : kSilentRate;
  format.audioChannels = demo.music != nullptr ? demo.music->channels : kSilentChannels;
  format.frames = last - first + 1;
  if (!sink.start(&sink, format)) {
    CloseDisplay();
    return 1;
  }
  RenderEnd end;
  RenderHost render;
  render.writer = StartFrameWriter(&sink, W, H);
  render.sink = &sink;
  render.format = format;
  render.channel = demo.musicChannel;
  render.sound.resize(static_cast<size_t>((format.audioRate / kFramesPerSecond + 1) * format.audioChannels));
  render.end = &end;
  end.began = std::chrono::steady_clock::now();

  // Frames before the first asked for: every value advances, nothing is drawn.
  SkipToFrame(&run, first);
  AdvanceChannel(demo.musicChannel, SampleFramesBefore(run.frame, format.audioRate));
  FrameHost host;  // the 60 Hz virtual clock; stopped between frames
  host.context = &render;
  host.shown = SubmitFrame;
  for (;;) {
    const FrameResult frame = RunFrame(&run, host);
    if (frame.outcome != FrameOutcome::Shown) break;
    if (progress && (frame.frame % kProgressEvery == 0 || frame.frame == last))
      ShowProgress(frame.frame, first, last, frame.scene, end.began, sink.finishing);
    // A stop signal ends the render after the frame in hand.
    if (end.failed || frame.frame >= last || StopSignal() != 0) break;
  }
  CloseDisplay();
  if (progress) std::fprintf(stderr, "\n");
  end.stopSignal = StopSignal();
  if (end.stopSignal != 0) sink.abort(&sink);
  if (!FinishFrameWriter(render.writer)) end.failed = true;
  return sink.finish(&sink, end);
}

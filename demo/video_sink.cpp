#include "demo/video_sink.h"

#include <cstdio>

#include "demo/render_mode.h"
#include "demo/video_export.h"
#include "platform/os/signals.h"

namespace {

// The target checked in prepare, and the export from start to finish.
struct VideoSinkState {
  VideoTarget target;
  VideoExport* video = nullptr;
};

VideoSinkState* StateOf(FrameSink* sink) { return static_cast<VideoSinkState*>(sink->state); }
VideoExport* ExportOf(FrameSink* sink) { return StateOf(sink)->video; }

bool Prepare(FrameSink* sink) {
  auto* state = new VideoSinkState;
  if (!CheckVideoTarget(sink->options->videoFile, &state->target)) {
    delete state;
    return false;
  }
  sink->state = state;
  return true;
}

bool Start(FrameSink* sink, const SinkFormat& format) {
  const RenderOptions& options = *sink->options;
  VideoFormat video;
  video.sourceWidth = format.width;
  video.sourceHeight = format.height;
  video.width = options.videoWidth > 0 ? options.videoWidth : format.width;
  video.height = options.videoHeight > 0 ? options.videoHeight : format.height;
  video.framesPerSecond = format.framesPerSecond;
  video.audioRate = format.audioRate;
  video.audioChannels = format.audioChannels;
  video.lossless = options.lossless;
  video.frames = format.frames;
  VideoSinkState* state = StateOf(sink);
  state->video = StartVideoExport(state->target, video);
  if (state->video != nullptr) return true;
  delete state;
  sink->state = nullptr;
  return false;
}

void TakeSound(FrameSink* sink, const int16_t* samples, int64_t sampleFrames) {
  QueueVideoAudio(ExportOf(sink), samples, sampleFrames);
}

bool WritePicture(FrameSink* sink, const uint8_t* rgb, int64_t) { return WriteVideoFrame(ExportOf(sink), rgb); }

// ffmpeg ends at once; the frames still queued for it are dropped.
void Abort(FrameSink* sink) { AbortVideoExport(ExportOf(sink)); }

int32_t Finish(FrameSink* sink, const RenderEnd& end) {
  // A failed pipe is ffmpeg's failure: FinishVideoExport reports it with
  // ffmpeg's own lines, and the summary line comes from reading the finished
  // file back. Stopped, the file is discarded silently.
  const bool complete = FinishVideoExport(ExportOf(sink), end.stopSignal == 0);
  delete StateOf(sink);
  sink->state = nullptr;
  // A stop that came while the encoder drained or the file was read back
  // discarded the file too. One that came while the checked file was moved
  // into place finds it there: the line says so, and the status is still the
  // stop's, so a script sees the run was stopped.
  const int32_t signal = end.stopSignal != 0 ? end.stopSignal : StopSignal();
  if (signal != 0) {
    const std::string tail = "; " + sink->options->videoFile + (complete ? " written" : " not written");
    PrintStopLine(signal, tail.c_str());
    return StopStatus(signal);
  }
  return complete && !end.failed ? 0 : 1;
}

} // namespace

FrameSink VideoSink(const RenderOptions& options) {
  return FrameSink{.options = &options, .finishing = "finishing the video", .prepare = Prepare, .start = Start,
                   .takeSound = TakeSound, .writePicture = WritePicture, .abort = Abort, .finish = Finish};
}

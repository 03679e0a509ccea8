#include "demo/video_export.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "demo/video_check.h"
#include "platform/os/child_process.h"
#include "platform/os/clock.h"
#include "platform/os/file_check.h"
#include "platform/os/signals.h"

namespace {

constexpr int32_t kErrorTailLines = 8;       // ffmpeg lines shown on a failure
constexpr int32_t kFfmpegInterrupted = 255;  // ffmpeg's exit status after SIGINT or SIGTERM
constexpr int32_t kWatchdogTickMillis = 1000;
constexpr int32_t kStopLookMillis = 100;     // how often a wait looks for a stop request

struct AudioQueue {
  std::deque<std::vector<int16_t>> blocks;
  bool closed = false;
};

// Last lines of a log, progress rewrites (carriage returns) split apart.
std::vector<std::string> LastLines(std::string text, int32_t count) {
  std::replace(text.begin(), text.end(), '\r', '\n');
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    if (end > start) lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  if (lines.size() > static_cast<size_t>(count)) lines.erase(lines.begin(), lines.end() - count);
  return lines;
}

} // namespace

struct VideoExport {
  VideoTarget target;
  VideoFormat format;
  ChildProcess* ffmpeg = nullptr;
  size_t frameBytes = 0;
  std::thread audioThread;
  std::thread watchdog;

  // Shared by the writers, the watchdog and the main thread.
  std::mutex lock;
  std::condition_variable audioReady;
  std::condition_variable watchdogWake;
  AudioQueue audio;
  int32_t writesWaiting = 0;   // writes under way on either pipe
  bool finishing = false;      // pipes closed, waiting for ffmpeg to end
  bool stopWatchdog = false;
  bool stalled = false;        // the watchdog stopped ffmpeg
  bool aborted = false;
  int32_t stopSignal = 0;      // a stop request ended the export while finishing
  std::atomic<int64_t> bytesTaken{0};
  std::atomic<bool> failed{false};
  std::atomic<int32_t> writeError{0};
};

namespace {

// Writes a block to one of ffmpeg's pipes; false once it has gone (EPIPE:
// SIGPIPE is ignored while a child runs).
bool WriteToFfmpeg(VideoExport* video, int32_t input, const void* data, size_t bytes) {
  {
    std::lock_guard<std::mutex> guard(video->lock);
    ++video->writesWaiting;
  }
  const int32_t error = WriteToChild(video->ffmpeg, input, data, bytes);
  if (error != 0) video->writeError.store(error);
  else video->bytesTaken.fetch_add(static_cast<int64_t>(bytes));
  {
    std::lock_guard<std::mutex> guard(video->lock);
    --video->writesWaiting;
  }
  return error == 0;
}

void AudioWriter(VideoExport* video) {
  for (;;) {
    std::vector<int16_t> block;
    {
      std::unique_lock<std::mutex> guard(video->lock);
      video->audioReady.wait(guard, [&] { return video->audio.closed || !video->audio.blocks.empty(); });
      if (video->audio.blocks.empty()) break;
      block = std::move(video->audio.blocks.front());
      video->audio.blocks.pop_front();
    }
    if (!video->failed.load() &&
        !WriteToFfmpeg(video, kChildSecondInput, block.data(), block.size() * sizeof(int16_t)))
      video->failed.store(true);
  }
  CloseChildInput(video->ffmpeg, kChildSecondInput);
}

// Progress is any byte taken from the pipes, ffmpeg's file or log growing, or
// ffmpeg using the processor (at 8K it may encode for minutes from frames it
// has already taken, writing its file only at the end).
// Only time spent waiting for ffmpeg counts towards a stall: while korvessa
// renders, ffmpeg has nothing to take, and while either is held by job
// control (the group stopped by Ctrl-Z, a suspended machine) neither can run.
void Watchdog(VideoExport* video) {
  int64_t lastBytes = -1, lastFile = -1, lastLog = -1, lastCpu = -1;
  int64_t stallMillis = 0;
  int64_t lastLook = MonotonicMillis();
  std::unique_lock<std::mutex> guard(video->lock);
  while (!video->stopWatchdog) {
    video->watchdogWake.wait_for(guard, std::chrono::milliseconds(kWatchdogTickMillis));
    if (video->stopWatchdog) break;
    const int64_t now = MonotonicMillis();
    const int64_t sinceLastLook = now - lastLook;
    lastLook = now;
    const int64_t bytes = video->bytesTaken.load();
    const int64_t file = FileSize(video->target.partial);
    const int64_t log = ChildOutputSize(video->ffmpeg);
    const int64_t cpu = ChildCpuMillis(video->ffmpeg);
    const bool waiting = video->writesWaiting > 0 || video->finishing;
    if (bytes != lastBytes || file != lastFile || log != lastLog || cpu != lastCpu || !waiting) {
      lastBytes = bytes;
      lastFile = file;
      lastLog = log;
      lastCpu = cpu;
      stallMillis = 0;
      continue;
    }
    stallMillis += WatchdogCountedMillis(sinceLastLook, ChildSuspended(video->ffmpeg));
    if (stallMillis >= int64_t{kExportStallSeconds} * 1000 && !video->stalled) {
      video->stalled = true;
      video->failed.store(true);
      StopChild(video->ffmpeg);
    }
  }
}

void StopWatchdog(VideoExport* video) {
  {
    std::lock_guard<std::mutex> guard(video->lock);
    video->stopWatchdog = true;
  }
  video->watchdogWake.notify_all();
  if (video->watchdog.joinable()) video->watchdog.join();
}

void AwaitFfmpeg(VideoExport* video) {
  while (!WaitChild(video->ffmpeg, kStopLookMillis)) {
  }
}

// Whether a stop signal has come; also ffprobe's reason to give up.
bool StopSignalArrived() { return StopSignal() != 0; }

// Waits for ffmpeg to finish its file; a stop request ends it at once.
void DrainFfmpeg(VideoExport* video) {
  while (!WaitChild(video->ffmpeg, kStopLookMillis)) {
    if (StopSignalArrived() && video->stopSignal == 0) {
      video->stopSignal = StopSignal();
      StopChild(video->ffmpeg);
    }
  }
}

// One line on why ffmpeg's run failed, then its last lines.
void ReportFfmpegFailure(VideoExport* video) {
  const ChildEnd end = ChildResult(video->ffmpeg);
  char reason[160];
  if (video->stalled) {
    std::snprintf(reason, sizeof reason, "ffmpeg took no data for %d s and was stopped", kExportStallSeconds);
  } else if (end.signal != 0) {
    std::snprintf(reason, sizeof reason, "ffmpeg was stopped by signal %d (%s)", end.signal, end.signalName.c_str());
  } else if (end.exitStatus == kFfmpegInterrupted) {
    std::snprintf(reason, sizeof reason, "ffmpeg was interrupted (exit status %d)", kFfmpegInterrupted);
  } else if (end.exitStatus != 0) {
    std::snprintf(reason, sizeof reason, "ffmpeg failed with exit status %d", end.exitStatus);
  } else {
    const int32_t error = video->writeError.load();
    std::snprintf(reason, sizeof reason, "ffmpeg stopped taking data (%s)",
                  error != 0 ? ErrorText(error).c_str() : "Broken pipe");
  }
  const std::vector<std::string> lines = LastLines(ChildOutput(video->ffmpeg), kErrorTailLines);
  // The telling line is ffmpeg's last one, unless that is only its closing verdict.
  std::string telling;
  for (auto line = lines.rbegin(); line != lines.rend() && telling.empty(); ++line)
    if (*line != "Conversion failed!") telling = *line;
  const char* path = video->target.path.c_str();
  if (telling.empty()) {
    std::fprintf(stderr, "korvessa: %s: %s; it printed nothing\n", path, reason);
    return;
  }
  std::fprintf(stderr, "korvessa: %s: %s: %s\n", path, reason, telling.c_str());
  for (const std::string& line : lines)
    if (line != telling) std::fprintf(stderr, "  ffmpeg: %s\n", line.c_str());
}

// Reads the finished file back with ffprobe; false with the reason when it cannot.
// A stop request ends ffprobe (false, with *error empty).
bool ProbeFile(const std::string& ffprobe, const std::string& path, ProbedFile* probed, std::string* error) {
  std::string out;
  const int32_t status = RunCaptured(FfprobeArguments(ffprobe, path), &out, StopSignalArrived);
  if (status == kRunGivenUp) return false;
  if (status == kRunNotStarted) {
    *error = "cannot start " + ffprobe + ": " + out;
    return false;
  }
  if (status != 0) {
    *error = "ffprobe cannot read the file back" + (out.empty() ? std::string() : ": " + out.substr(0, out.find('\n')));
    return false;
  }
  *probed = ParseProbeOutput(out);
  probed->bytes = FileSize(path);
  return true;
}

// Moves the checked video into place; an immediate stop meanwhile waits and
// then says the file is written, as it is.
bool PlaceCheckedVideo(const VideoTarget& target, std::string* reason) {
  HoldImmediateStop();
  const bool placed = PlaceVideo(target, reason);
  if (placed) SetImmediateStopNote("", "; " + target.path + " written");
  ReleaseImmediateStop();
  return placed;
}

} // namespace

int64_t WatchdogCountedMillis(int64_t sinceLastLookMillis, bool encoderSuspended) {
  if (encoderSuspended || sinceLastLookMillis < 0) return 0;
  // A look far later than asked for means this process was held: count one tick.
  return sinceLastLookMillis > 2 * kWatchdogTickMillis ? kWatchdogTickMillis : sinceLastLookMillis;
}

VideoExport* StartVideoExport(const VideoTarget& target, const VideoFormat& format) {
  auto* video = new VideoExport;
  video->target = target;
  const std::string& path = video->target.path;
  if (!ReserveVideoTarget(&video->target)) {
    delete video;
    return nullptr;
  }
  video->format = format;
  video->frameBytes = static_cast<size_t>(format.sourceWidth) * format.sourceHeight * 3;
  const std::string& ffmpeg = video->target.ffmpeg;
  ChildOptions options;
  options.pipeStandardInput = true;
  options.secondInputNumber = kVideoAudioInput;
  // Ended at once, the program still removes the hidden file (ffmpeg dies with it).
  SetImmediateStopNote(video->target.partial, "; " + path + " not written");
  std::string error;
  video->ffmpeg = StartChild(FfmpegArguments(ffmpeg, format, video->target.partial, VideoExtension(path)), options,
                             &error);
  if (video->ffmpeg == nullptr) {
    std::fprintf(stderr, "korvessa: %s: cannot start %s: %s\n", path.c_str(), ffmpeg.c_str(), error.c_str());
    DiscardVideo(video->target);
    ClearImmediateStopNote();
    delete video;
    return nullptr;
  }
  video->audioThread = std::thread(AudioWriter, video);
  video->watchdog = std::thread(Watchdog, video);
  return video;
}

void QueueVideoAudio(VideoExport* video, const int16_t* samples, int64_t sampleFrames) {
  if (sampleFrames <= 0) return;
  {
    std::lock_guard<std::mutex> guard(video->lock);
    if (video->audio.closed) return;
    video->audio.blocks.emplace_back(samples, samples + sampleFrames * video->format.audioChannels);
  }
  video->audioReady.notify_one();
}

bool WriteVideoFrame(VideoExport* video, const uint8_t* rgb) {
  if (video->failed.load()) return false;
  if (!WriteToFfmpeg(video, kChildStandardInput, rgb, video->frameBytes)) video->failed.store(true);
  return !video->failed.load();
}

void AbortVideoExport(VideoExport* video) {
  {
    std::lock_guard<std::mutex> guard(video->lock);
    video->aborted = true;
    video->failed.store(true);
  }
  StopChild(video->ffmpeg);
  AwaitFfmpeg(video);
  DiscardVideo(video->target);
  // Kept until the program ends: a second stop while the run ends says the same.
  SetImmediateStopNote("", "; " + video->target.path + " not written");
}

bool FinishVideoExport(VideoExport* video, bool ok) {
  if (!ok) AbortVideoExport(video);
  CloseChildInput(video->ffmpeg, kChildStandardInput);
  {
    std::lock_guard<std::mutex> guard(video->lock);
    video->audio.closed = true;
  }
  video->audioReady.notify_one();
  video->audioThread.join();
  {
    std::lock_guard<std::mutex> guard(video->lock);
    video->finishing = true;
  }
  DrainFfmpeg(video);
  StopWatchdog(video);

  // Each phase looks for a stop request: the drain above, ffmpeg's own end (a
  // Ctrl-C to the whole group reaches it too), the read-back, the rename.
  const VideoTarget& target = video->target;
  bool complete = false;
  bool keepPartial = false;
  if (!video->aborted && video->stopSignal == 0 && !StopSignalArrived()) {
    const ChildEnd end = ChildResult(video->ffmpeg);
    if (video->stalled || video->failed.load() || !end.exited || end.exitStatus != 0) {
      ReportFfmpegFailure(video);
    } else {
      ProbedFile probed;
      std::string problem;
      if (!ProbeFile(target.ffprobe, target.partial, &probed, &problem)) {
        keepPartial = !StopSignalArrived();
      } else {
        problem = ReadBackMismatch(probed, video->format, VideoExtension(target.path));
        keepPartial = !problem.empty();
      }
      std::string reason;
      if (StopSignalArrived()) {
        keepPartial = false;
      } else if (keepPartial) {
        std::fprintf(stderr, "korvessa: %s: the finished file does not check out: %s; kept as %s\n", target.path.c_str(),
                     problem.c_str(), target.partial.c_str());
      } else if (!PlaceCheckedVideo(target, &reason)) {
        std::fprintf(stderr, "korvessa: %s: cannot move the finished video into place: %s\n", target.path.c_str(),
                     reason.c_str());
      } else {
        complete = true;
        const double seconds = probed.videoSeconds;
        std::fprintf(stderr, "korvessa: %s: %s, %" PRId64 " frame%s of %dx%d at %s fps, %.2f s, %.1f Mbit/s\n",
                     target.path.c_str(), SizeText(probed.bytes).c_str(), probed.videoPackets,
                     probed.videoPackets == 1 ? "" : "s", probed.width,
                     probed.height, probed.frameRate.substr(0, probed.frameRate.find('/')).c_str(), seconds,
                     seconds > 0.0 ? static_cast<double>(probed.bytes) * 8.0 / seconds / 1e6 : 0.0);
      }
    }
  }
  if (!complete && !keepPartial) DiscardVideo(target);
  // What a second stop from here on says: a placed video has its note already.
  if (!complete) SetImmediateStopNote("", "; " + target.path + " not written");
  FreeChild(video->ffmpeg);
  delete video;
  return complete;
}

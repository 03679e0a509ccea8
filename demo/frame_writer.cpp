#include "demo/frame_writer.h"

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "demo/image_files.h"
#include "demo/video_export.h"
#include "platform/utf8_path.h"

struct FrameWriter {
  std::string directory;
  VideoExport* video = nullptr;
  int32_t width = 0, height = 0;
  std::vector<uint8_t> pixelStore;
  std::vector<int16_t> sampleStore;
  FrameSlot slots[kFrameWriterSlots];
  std::mutex lock;
  std::condition_variable changed;
  std::deque<FrameSlot*> free;
  std::deque<FrameSlot*> queued;
  bool stopping = false;
  std::atomic<bool> failed{false};
  std::thread worker;
};

namespace {

bool WriteSlot(FrameWriter* writer, const FrameSlot& slot) {
  if (writer->video != nullptr) return WriteVideoFrame(writer->video, slot.pixels);
  char name[32];
  std::snprintf(name, sizeof name, "frame-%05lld.png", static_cast<long long>(slot.frame));
  return WriteRgbPng(Utf8FromPath(PathFromUtf8(writer->directory) / name), slot.pixels, writer->width,
                     writer->height);
}

void WorkerLoop(FrameWriter* writer) {
  for (;;) {
    FrameSlot* slot = nullptr;
    {
      std::unique_lock<std::mutex> guard(writer->lock);
      writer->changed.wait(guard, [&] { return writer->stopping || !writer->queued.empty(); });
      if (writer->queued.empty()) return;
      slot = writer->queued.front();
      writer->queued.pop_front();
    }
    // After a failure the remaining frames are dropped, not written.
    if (!writer->failed.load() && !WriteSlot(writer, *slot)) writer->failed.store(true);
    {
      std::lock_guard<std::mutex> guard(writer->lock);
      writer->free.push_back(slot);
    }
    writer->changed.notify_all();
  }
}

} // namespace

FrameWriter* StartFrameWriter(const std::string& directory, VideoExport* video, int32_t width, int32_t height,
                              int64_t maxSampleValuesPerFrame) {
  auto* writer = new FrameWriter;
  writer->directory = directory;
  writer->video = video;
  writer->width = width;
  writer->height = height;
  const size_t frameBytes = static_cast<size_t>(width) * height * 3;
  writer->pixelStore.resize(frameBytes * kFrameWriterSlots);
  writer->sampleStore.resize(static_cast<size_t>(maxSampleValuesPerFrame) * kFrameWriterSlots);
  for (int32_t i = 0; i < kFrameWriterSlots; ++i) {
    writer->slots[i].pixels = writer->pixelStore.data() + frameBytes * i;
    writer->slots[i].samples = writer->sampleStore.data() + static_cast<size_t>(maxSampleValuesPerFrame) * i;
    writer->free.push_back(&writer->slots[i]);
  }
  writer->worker = std::thread(WorkerLoop, writer);
  return writer;
}

FrameSlot* AcquireFrameSlot(FrameWriter* writer) {
  std::unique_lock<std::mutex> guard(writer->lock);
  writer->changed.wait(guard, [&] { return !writer->free.empty(); });
  FrameSlot* slot = writer->free.front();
  writer->free.pop_front();
  return slot;
}

void SubmitFrameSlot(FrameWriter* writer, FrameSlot* slot) {
  // The sound leaves at once, ahead of the frames still queued here: ffmpeg
  // may want more sound before it takes the next frame.
  if (writer->video != nullptr) QueueVideoAudio(writer->video, slot->samples, slot->sampleFrames);
  {
    std::lock_guard<std::mutex> guard(writer->lock);
    writer->queued.push_back(slot);
  }
  writer->changed.notify_all();
}

bool FrameWriterOk(FrameWriter* writer) { return !writer->failed.load(); }

bool FinishFrameWriter(FrameWriter* writer) {
  {
    std::lock_guard<std::mutex> guard(writer->lock);
    writer->stopping = true;
  }
  writer->changed.notify_all();
  writer->worker.join();
  const bool ok = !writer->failed.load();
  delete writer;
  return ok;
}

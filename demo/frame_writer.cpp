/*
 * Runs one worker thread that writes rendered frames through the sink while the caller renders the
 * next. Slots point into one pixel buffer made at start and move between two deques under one
 * mutex. The caller takes a slot from free and pushes it onto queued; the worker pops queued,
 * calls writePicture and puts the slot back on free. One condition variable wakes either side.
 * FinishFrameWriter must come last, since it deletes the writer.
 */
#include "demo/frame_writer.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "demo/frame_sink.h"

struct FrameWriter {
  FrameSink* sink = nullptr;
  std::vector<uint8_t> pixelStore;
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

void WorkerLoop(FrameWriter* writer) {
  for (;;) {
    FrameSlot* slot = nullptr;
    {
      std::unique_lock<std::mutex> guard(writer->lock);
      // On stop the worker still writes every queued slot; it returns only when stopping is set
      // and the queue is empty.
      writer->changed.wait(guard, [&] { return writer->stopping || !writer->queued.empty(); });
      if (writer->queued.empty()) return;
      slot = writer->queued.front();
      writer->queued.pop_front();
    }
    // After a failure the remaining frames are dropped, not written.
    if (!writer->failed.load() && !writer->sink->writePicture(writer->sink, slot->pixels, slot->frame))
      writer->failed.store(true);
    {
      std::lock_guard<std::mutex> guard(writer->lock);
      writer->free.push_back(slot);
    }
    writer->changed.notify_all();
  }
}

} // namespace

FrameWriter* StartFrameWriter(FrameSink* sink, int32_t width, int32_t height) {
  auto* writer = new FrameWriter;
  writer->sink = sink;
  // For 1920 x 1080 this is 6,220,800 bytes a slot; the size_t cast makes the product be computed
  // in size_t, not int32_t.
  const size_t frameBytes = static_cast<size_t>(width) * height * 3;
  writer->pixelStore.resize(frameBytes * kFrameWriterSlots);
  for (int32_t i = 0; i < kFrameWriterSlots; ++i) {
    writer->slots[i].pixels = writer->pixelStore.data() + frameBytes * i;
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
  // The join comes before the delete because the worker still reads writer until it returns.
  writer->worker.join();
  const bool ok = !writer->failed.load();
  delete writer;
  return ok;
}

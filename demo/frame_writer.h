// frame_writer: writes rendered frames into a sink on a worker thread, so
// writing a frame (PNG compression, or the pipe to ffmpeg) overlaps with
// rendering the next.
//
// A fixed ring of slots, each one frame's RGB pixels, allocated once. The
// render loop fills a free slot and submits it; the worker hands the slots to
// the sink's writePicture in order. At most kFrameWriterSlots frames are in
// flight. The frames' sound does not pass through here: the render loop gives
// it to the sink as each frame is submitted, ahead of the pictures.
#pragma once
#include <cstdint>

struct FrameSink;
struct FrameWriter;

constexpr int32_t kFrameWriterSlots = 3;

struct FrameSlot {
  uint8_t* pixels = nullptr;  // width * height * 3
  int64_t frame = 0;
};

// Starts the worker for frames of width x height, written into sink.
FrameWriter* StartFrameWriter(FrameSink* sink, int32_t width, int32_t height);
// Waits for a free slot.
FrameSlot* AcquireFrameSlot(FrameWriter* writer);
void SubmitFrameSlot(FrameWriter* writer, FrameSlot* slot);
// False once a write has failed (the message is already printed).
bool FrameWriterOk(FrameWriter* writer);
// Writes what is queued, stops the worker and frees the writer. False if any write failed.
bool FinishFrameWriter(FrameWriter* writer);

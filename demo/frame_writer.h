// frame_writer: writes rendered frames on a worker thread, so encoding a frame
// (PNG compression, or the pipe to ffmpeg) overlaps with rendering the next.
//
// A fixed ring of slots, each one frame's RGB pixels and its audio, allocated
// once. The render loop fills a free slot and submits it; the worker writes
// slots in order. At most kFrameWriterSlots frames are in flight. For a video,
// a slot's sound is handed to the export when the slot is submitted, so it
// never waits behind the pictures.
#pragma once
#include <cstdint>
#include <string>

struct VideoExport;
struct FrameWriter;

constexpr int32_t kFrameWriterSlots = 3;

struct FrameSlot {
  uint8_t* pixels = nullptr;  // width * height * 3
  int16_t* samples = nullptr; // room for one frame's audio, interleaved
  int64_t sampleFrames = 0;
  int64_t frame = 0;
};

// Writes PNG files DIR/frame-NNNNN.png (video == nullptr) or into the video.
FrameWriter* StartFrameWriter(const std::string& directory, VideoExport* video, int32_t width, int32_t height,
                              int64_t maxSampleValuesPerFrame);
// Waits for a free slot.
FrameSlot* AcquireFrameSlot(FrameWriter* writer);
void SubmitFrameSlot(FrameWriter* writer, FrameSlot* slot);
// False once a write has failed (the message is already printed).
bool FrameWriterOk(FrameWriter* writer);
// Writes what is queued, stops the worker and frees the writer. False if any write failed.
bool FinishFrameWriter(FrameWriter* writer);

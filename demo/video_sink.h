// video_sink: a render into a video file through the export module
// (video_export.h): ffmpeg encodes the frames and sound, the file is read
// back and moved into place only when it checks out. A stop discards it.
#pragma once
#include "demo/frame_sink.h"

// The sink for options.videoFile (.mp4, .mkv or .webm) with its --size and
// --lossless; options must outlive it.
FrameSink VideoSink(const RenderOptions& options);

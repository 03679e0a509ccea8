// png_folder_sink: a render into a folder, DIR/frame-NNNNN.png for every
// frame (the demo's own pixels) and DIR/audio.wav with exactly the sound of
// the frames written, also after a stop. The folder is made when missing;
// frame files of an earlier render outside the range are named in one line
// and left alone.
#pragma once
#include "demo/frame_sink.h"

// The sink for options.directory; options must outlive it.
FrameSink PngFolderSink(const RenderOptions& options);

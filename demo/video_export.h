// video_export: frames and soundtrack piped raw into the ffmpeg command.
//
// Video goes to ffmpeg's standard input as raw RGB frames (the demo's 1440x900,
// 60 per second, top row first); the audio as raw 16-bit PCM through a second
// pipe. Each pipe has its own writer: the frame writer's thread writes the
// pictures, a thread of this module the sound, which is queued as soon as a
// frame is rendered. So the sound always runs ahead of the pictures and ffmpeg,
// which wants a packet of 1024 samples before it moves on, never waits for
// sound that is stuck behind a frame it has not taken yet.
//
// The arguments come from video_format, the file's place from video_target,
// the read-back check from video_check; ffmpeg and ffprobe run through
// platform/os/child_process.
//
// A watchdog stops ffmpeg when it takes no data for kExportStallSeconds while
// a write waits for it (or, after the last frame, when it neither writes its
// file nor prints anything for that long). Time in which korvessa or ffmpeg
// could not run (stopped by job control, a suspended machine) does not count.
//
// A stop request (platform/os/signals.h) is honoured in every phase: the caller
// looks for it while rendering; finishing looks for it while ffmpeg drains,
// while ffprobe reads back and before the rename. Ended at once (a second
// request, SIGQUIT), the program still removes the hidden file and ffmpeg
// dies with it.
#pragma once
#include <cstdint>
#include <string>

#include "demo/video_format.h"
#include "demo/video_target.h"

struct VideoExport;

constexpr int32_t kExportStallSeconds = 30;

// The watchdog's rule: of the time since its last look, the part that counts
// towards a stall. None while ffmpeg is held by job control; one look's worth
// when the look came far later than asked for (this process was held).
int64_t WatchdogCountedMillis(int64_t sinceLastLookMillis, bool encoderSuspended);

// Reserves the checked target's (CheckVideoTarget) temporary file and starts
// ffmpeg. On failure prints one line and returns nullptr.
VideoExport* StartVideoExport(const VideoTarget& target, const VideoFormat& format);

// Queues one frame's audio (interleaved) for the sound pipe; never blocks.
// Call it, in frame order, as soon as the frame's samples exist.
void QueueVideoAudio(VideoExport* video, const int16_t* samples, int64_t sampleFrames);

// Writes one frame's pixels (sourceWidth * sourceHeight * 3 bytes); blocks
// while ffmpeg is busy. False once the export has failed or was aborted.
bool WriteVideoFrame(VideoExport* video, const uint8_t* rgb);

// Ends the export at once: kills ffmpeg, reaps it and removes the temporary
// file; writes waiting on the pipes fail and later ones return false at once.
// Safe from the main thread at any time between StartVideoExport and
// FinishVideoExport, also while another thread writes; prints nothing.
// FinishVideoExport must still be called to free the export.
void AbortVideoExport(VideoExport* video);

// Closes the pipes, waits for ffmpeg, reads the file back and moves it into
// place, printing one line with what was written: size, frames, frame size,
// rate, length and bit rate. ok = false (the render failed or was stopped):
// ffmpeg is stopped and its file discarded, silently. On a failure prints
// one line naming the file and the reason (with ffmpeg's last lines after
// it). A stop request that arrives while ffmpeg drains or the file is read
// back stops ffmpeg and discards the file, silently; one that arrives while
// the checked file is moved into place leaves it there. Either way the
// request stays for the caller to answer (StopSignal). Frees the export.
// True only when the file is in place.
bool FinishVideoExport(VideoExport* video, bool ok);

#include "demo/png_folder_sink.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "demo/image_files.h"
#include "demo/render_mode.h"
#include "platform/os/file_check.h"
#include "platform/os/files.h"
#include "platform/os/signals.h"
#include "platform/os/utf8_path.h"

namespace {

struct PngFolder {
  std::string directory;
  int32_t width = 0, height = 0;
  std::vector<int16_t> audio;  // the written frames' sound, interleaved
  int32_t audioRate = 0;
  int32_t audioChannels = 0;
  int64_t framesOnDisk = 0;  // kept by the writer's thread, in order from the first frame
  int64_t lastOnDisk = -1;
};

PngFolder* FolderOf(FrameSink* sink) { return static_cast<PngFolder*>(sink->state); }

// Room for a frame's hidden name while it is written: ".frame-NNNNN.png.PID.partial".
constexpr size_t kRoomForFrameNames = 48;

std::vector<std::filesystem::path> gMadeFolders;

// Removes the folders this render made, as long as they are empty: a render
// that wrote nothing leaves no empty folder behind.
void RemoveMadeFolders() {
  std::error_code error;
  for (const std::filesystem::path& folder : gMadeFolders)
    if (!std::filesystem::remove(folder, error)) break;
  gMadeFolders.clear();
}

// Frame files an earlier render left in the folder outside frames first..last.
int64_t OtherFrameFiles(const std::string& directory, int64_t first, int64_t last) {
  int64_t count = 0;
  std::error_code error;
  for (std::filesystem::directory_iterator it(PathFromUtf8(directory), error), end; !error && it != end;
       it.increment(error)) {
    const std::string name = Utf8FromPath(it->path().filename());
    long long number = -1;
    int consumed = 0;
    if (std::sscanf(name.c_str(), "frame-%5lld.png%n", &number, &consumed) == 1 &&
        static_cast<size_t>(consumed) == name.size() && (number < first || number > last))
      ++count;
  }
  return count;
}

std::string FrameCount(int64_t frames) {
  return std::to_string(frames) + (frames == 1 ? " frame" : " frames");
}

std::string PathIn(const PngFolder& folder, const char* name) {
  return Utf8FromPath(PathFromUtf8(folder.directory) / name);
}

// What a stop leaves on disk, to follow "stopped by SIGx".
std::string WhatIsOnDisk(const PngFolder& folder, bool withAudio) {
  if (folder.framesOnDisk == 0) return " before the first frame was written: nothing written in " + folder.directory;
  return " after frame " + std::to_string(folder.lastOnDisk) + ": " + FrameCount(folder.framesOnDisk) +
         (withAudio ? " and audio.wav in " + folder.directory
                    : " in " + folder.directory + ", audio.wav not written");
}

// For an immediate stop (a second signal, SIGQUIT): the line it prints, and
// the half-written file it removes.
void NoteWhatIsOnDisk(const PngFolder& folder, const std::string& inProgress, bool withAudio) {
  SetImmediateStopNote(inProgress.empty() ? inProgress : TemporaryNameFor(inProgress),
                       WhatIsOnDisk(folder, withAudio));
}

bool Prepare(FrameSink* sink) {
  const RenderOptions& options = *sink->options;
  // The longest name made in the folder is a frame's hidden name while it is
  // written (.frame-NNNNN.png.PID.partial). A folder whose path leaves no
  // room for it is named as the fault, before it is made.
  if (static_cast<int64_t>(options.directory.size() + 1 + kRoomForFrameNames) >= LongestPath()) {
    std::fprintf(stderr, "korvessa: %s: the folder's path has %zu bytes, too long for the frame files in it (the system allows %lld in all)\n",
                 options.directory.c_str(), options.directory.size(), static_cast<long long>(LongestPath()));
    return false;
  }
  gMadeFolders.clear();
  for (std::filesystem::path at = PathFromUtf8(options.directory); !at.empty() && !EntryExists(Utf8FromPath(at));
       at = at.parent_path()) {
    gMadeFolders.push_back(at);
    if (at == at.parent_path()) break;
  }
  std::error_code error;
  std::filesystem::create_directories(PathFromUtf8(options.directory), error);
  if (error) {
    std::fprintf(stderr, "korvessa: %s: cannot create the folder: %s\n", options.directory.c_str(), error.message().c_str());
    RemoveMadeFolders();
    return false;
  }
  // Nothing is deleted: the old frames may be wanted, but audio.wav will not match them.
  const int64_t others = OtherFrameFiles(options.directory, options.firstFrame, options.lastFrame);
  if (others > 0)
    std::fprintf(stderr, "korvessa: %s: already holds %lld frame file%s outside frames %lld to %lld, from an earlier render; "
                 "left as they are\n",
                 options.directory.c_str(), static_cast<long long>(others), others == 1 ? "" : "s",
                 static_cast<long long>(options.firstFrame), static_cast<long long>(options.lastFrame));
  return true;
}

bool Start(FrameSink* sink, const SinkFormat& format) {
  auto* folder = new PngFolder;
  folder->directory = sink->options->directory;
  folder->width = format.width;
  folder->height = format.height;
  folder->audioRate = format.audioRate;
  folder->audioChannels = format.audioChannels;
  folder->audio.reserve(static_cast<size_t>(format.frames * (format.audioRate / format.framesPerSecond + 1) *
                                            format.audioChannels));
  sink->state = folder;
  NoteWhatIsOnDisk(*folder, "", false);
  return true;
}

void TakeSound(FrameSink* sink, const int16_t* samples, int64_t sampleFrames) {
  PngFolder* folder = FolderOf(sink);
  folder->audio.insert(folder->audio.end(), samples, samples + sampleFrames * folder->audioChannels);
}

bool WritePicture(FrameSink* sink, const uint8_t* rgb, int64_t frame) {
  PngFolder* folder = FolderOf(sink);
  char name[32];
  std::snprintf(name, sizeof name, "frame-%05lld.png", static_cast<long long>(frame));
  const std::string path = PathIn(*folder, name);
  // Held for the whole frame: an immediate stop waits for it (a few tens of
  // milliseconds) and then counts it, instead of racing its move into place.
  HoldImmediateStop();
  NoteWhatIsOnDisk(*folder, path, false);
  const bool written = WriteRgbPng(path, rgb, folder->width, folder->height);
  if (written) {
    ++folder->framesOnDisk;
    folder->lastOnDisk = frame;
    NoteWhatIsOnDisk(*folder, "", false);
  }
  ReleaseImmediateStop();
  return written;
}

void Abort(FrameSink*) {}  // the frames in flight are finished: only whole frames are on disk

int32_t Finish(FrameSink* sink, const RenderEnd& end) {
  const PngFolder* folder = FolderOf(sink);
  int32_t status = 0;
  if (end.failed && end.stopSignal == 0) {
    status = 1;
  } else {
    // The sound of exactly the frames handed to the writer.
    const int64_t audioFrames = static_cast<int64_t>(folder->audio.size()) / folder->audioChannels;
    const std::string wavPath = PathIn(*folder, "audio.wav");
    HoldImmediateStop();
    NoteWhatIsOnDisk(*folder, wavPath, false);
    const bool wavWritten =
        WriteWav(wavPath, folder->audio.data(), audioFrames, folder->audioChannels, folder->audioRate);
    if (wavWritten) NoteWhatIsOnDisk(*folder, "", true);
    ReleaseImmediateStop();
    if (!wavWritten) {
      status = 1;
    } else if (end.stopSignal != 0) {
      PrintStopLine(end.stopSignal, WhatIsOnDisk(*folder, true).c_str());
      status = StopStatus(end.stopSignal);
    } else {
      const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - end.began).count();
      std::fprintf(stderr, "korvessa: %s in %.1f s (%.1f per second) -> %s\n", FrameCount(end.framesWritten).c_str(),
                   seconds, seconds > 0.0 ? static_cast<double>(end.framesWritten) / seconds : 0.0,
                   folder->directory.c_str());
    }
  }
  ClearImmediateStopNote();
  if (status == 1 && folder->framesOnDisk == 0) RemoveMadeFolders();
  gMadeFolders.clear();
  delete folder;
  sink->state = nullptr;
  return status;
}

} // namespace

FrameSink PngFolderSink(const RenderOptions& options) {
  return FrameSink{.options = &options, .prepare = Prepare, .start = Start, .takeSound = TakeSound,
                   .writePicture = WritePicture, .abort = Abort, .finish = Finish};
}

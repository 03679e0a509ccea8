#include "demo/video_target.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <utility>

#include "platform/os/child_process.h"
#include "platform/os/file_check.h"
#include "platform/os/files.h"
#include "platform/os/utf8_path.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kPartialPrefix = "korvessa";
// Room for the hidden file's name: ".korvessa-" and two numbers, ".partial".
constexpr size_t kRoomForHiddenNames = 48;

std::string FolderOf(const std::string& file) {
  const fs::path at = PathFromUtf8(file);
  return at.has_parent_path() ? Utf8FromPath(at.parent_path()) : std::string(".");
}

// The one place the export's commands are looked up. Prints one line and
// returns false when one is missing.
bool FindVideoCommands(std::string* ffmpeg, std::string* ffprobe) {
  for (const auto& [command, found] : {std::pair{"ffmpeg", ffmpeg}, std::pair{"ffprobe", ffprobe}}) {
    *found = FindCommand(command);
    if (found->empty()) {
      std::fprintf(stderr, "korvessa: video export needs the %s command; %s\n", command, InstallHint(command).c_str());
      return false;
    }
  }
  return true;
}

} // namespace

bool CheckVideoTarget(const std::string& path, VideoTarget* target) {
  if (!FindVideoCommands(&target->ffmpeg, &target->ffprobe)) return false;
  const fs::path given(path);
  if (!given.has_filename() || given.filename() == "." || given.filename() == "..") {
    std::fprintf(stderr, "korvessa: %s: not a file name\n", path.c_str());
    return false;
  }
  const std::string file = FollowLinks(path);
  switch (KindOfFile(file)) {
    case FileKind::Folder:
      std::fprintf(stderr, "korvessa: %s: is a folder; give a file name for the video\n", path.c_str());
      return false;
    case FileKind::Other:
      std::fprintf(stderr, "korvessa: %s: exists and is not a regular file\n", path.c_str());
      return false;
    case FileKind::Regular:
      // Renaming over it would need only the folder's permission: the file's own decides.
      if (!MayWriteFile(file)) {
        std::fprintf(stderr, "korvessa: %s: exists and may not be written by you; left as it is\n", path.c_str());
        return false;
      }
      // In a folder with the sticky bit (/tmp) only the file's or the
      // folder's owner may rename over it.
      if (!MayReplaceFile(file)) {
        std::fprintf(stderr, "korvessa: %s: exists, belongs to another user and its folder lets only owners replace files; left as it is\n",
                     path.c_str());
        return false;
      }
      break;
    case FileKind::Missing:
      break;
  }
  const std::string folder = FolderOf(file);
  // The hidden file's name (.korvessa-PID-N.partial) is the longest made in
  // the folder. A folder whose path leaves no room for it is named as the
  // fault, before it is made.
  const size_t nameBytes = std::max(Utf8FromPath(PathFromUtf8(file).filename()).size(), kRoomForHiddenNames);
  if (static_cast<int64_t>(folder.size() + 1 + nameBytes) >= LongestPath()) {
    std::fprintf(stderr, "korvessa: %s: the folder's path has %zu bytes, too long for files in it (the system allows %lld in all)\n",
                 path.c_str(), folder.size(), static_cast<long long>(LongestPath()));
    return false;
  }
  std::error_code error;
  fs::create_directories(PathFromUtf8(folder), error);
  if (error) {
    std::fprintf(stderr, "korvessa: %s: cannot create the folder %s: %s\n", path.c_str(), folder.c_str(), error.message().c_str());
    return false;
  }
  const int64_t nameMax = LongestNameIn(folder);
  const size_t nameLength = Utf8FromPath(PathFromUtf8(file).filename()).size();
  if (nameMax > 0 && nameLength > static_cast<size_t>(nameMax)) {
    std::fprintf(stderr, "korvessa: %s: the file name has %zu bytes; this file system allows %lld\n", path.c_str(), nameLength,
                 static_cast<long long>(nameMax));
    return false;
  }
  // A file of our own in the folder shows it takes files (a read-only or
  // special file system refuses here, not after the render).
  const std::string refused = TryCreatingFileIn(folder);
  if (!refused.empty()) {
    std::fprintf(stderr, "korvessa: %s: cannot create a file in %s: %s\n", path.c_str(), folder.c_str(), refused.c_str());
    return false;
  }
  if (static_cast<int64_t>(file.size()) >= LongestPath()) {
    std::fprintf(stderr, "korvessa: %s: the path is longer than the system allows (%lld bytes)\n", path.c_str(),
                 static_cast<long long>(LongestPath()));
    return false;
  }
  target->path = path;
  target->file = file;
  return true;
}

bool ReserveVideoTarget(VideoTarget* target) {
  const std::string& path = target->path;
  const std::string folder = FolderOf(target->file);
  std::string reason;
  target->partial = ReserveTemporaryFile(folder, kPartialPrefix, &reason);
  if (target->partial.empty()) {
    std::fprintf(stderr, "korvessa: %s: cannot create a file in %s: %s\n", path.c_str(), folder.c_str(), reason.c_str());
    return false;
  }
  return true;
}

bool PlaceVideo(const VideoTarget& target, std::string* reason) {
  return MoveIntoPlace(target.partial, target.file, reason);
}

void DiscardVideo(const VideoTarget& target) {
  if (!target.partial.empty()) RemoveFile(target.partial);
}

// video_target: where a video export is written.
//
// The user names a target; the file written is that file, or the file a
// symbolic link of that name points at (the link stays). ffmpeg writes a
// hidden file of this process's own in that file's folder
// (.korvessa-PID-N.partial); only once it has been read back and found whole
// is it renamed over the file, keeping an existing file's mode (and owner
// where allowed). A failed or stopped export removes it, so nothing is ever
// left under the target's name but a whole video.
#pragma once
#include <string>

struct VideoTarget {
  std::string path;     // as given
  std::string file;     // the file written: path, or what its links lead to
  std::string partial;  // the hidden file ffmpeg writes
  std::string ffmpeg;   // the commands the export runs, as FindCommand found them
  std::string ffprobe;
};

// Checks, before anything is rendered, that an export to path can work and
// fills in target's path, file and commands: ffmpeg and ffprobe are there,
// the folder exists (it is created when missing), the target is not a folder
// or other non-file, an existing file may be written and replaced by this
// user (in a sticky folder such as /tmp, owning it or the folder), its name
// fits the file system and the folder takes new files. Prints one line and
// returns false when not.
bool CheckVideoTarget(const std::string& path, VideoTarget* target);

// Reserves a checked target's hidden file. Prints one line and returns false
// when it cannot.
bool ReserveVideoTarget(VideoTarget* target);

// Renames the finished hidden file over the file. False with the reason.
bool PlaceVideo(const VideoTarget& target, std::string* reason);

// Removes the hidden file.
void DiscardVideo(const VideoTarget& target);

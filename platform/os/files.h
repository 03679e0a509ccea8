// files: files written under a temporary name and renamed into place.
//
// A file is written whole under a hidden temporary name in its own folder
// and only then renamed over its name, so a failed write never leaves a
// truncated file under the name: the rename replaces the old file or leaves
// it as it was. A replaced file keeps its mode (and its owner and group where
// the system lets this program give them). Temporary names carry this
// process's number, so two runs never write into one temporary file.
#pragma once
#include <cstdint>
#include <string>

// ".NAME.PID.partial" beside path: hidden, unique to this process.
std::string TemporaryNameFor(const std::string& path);

// Creates a new empty file ".PREFIX-PID-N.partial" in folder that no one else
// holds and returns its path; "" with the system's reason when it cannot.
std::string ReserveTemporaryFile(const std::string& folder, const std::string& prefix, std::string* reason);

// Renames temporary over target. When target exists, temporary first takes
// its mode (and owner where allowed). False with the system's reason; the
// temporary file is then left for the caller to remove.
bool MoveIntoPlace(const std::string& temporary, const std::string& target, std::string* reason);

// The file a path finally names: symbolic links followed, also a dangling
// last one (a relative link read from the link's folder). The path itself
// when it is no link, or the links loop.
std::string FollowLinks(const std::string& path);

// Removes a file; nothing is said when there is none.
void RemoveFile(const std::string& path);

// Creates a file in folder and removes it again: "" when the folder takes
// new files, else the system's reason.
std::string TryCreatingFileIn(const std::string& folder);

// file_check: what is at a path, and what this program may do with it.
//
// Questions about one path, answered by the system at the time of asking;
// none of them changes anything. A path that cannot be looked at (a folder
// on the way that may not be read) counts as missing.
#pragma once
#include <cstdint>
#include <string>

enum class FileKind { Missing, Regular, Folder, Other };

// The kind of what path names, a symbolic link followed to what it points at.
FileKind KindOfFile(const std::string& path);
// True when anything at all is there, a symbolic link even when dangling.
bool EntryExists(const std::string& path);
// True when the path is a symbolic link.
bool IsSymbolicLink(const std::string& path);

// A regular file this program may run.
bool IsExecutableFile(const std::string& path);
// An existing file this program's user may write to (its mode and owner allow it).
bool MayWriteFile(const std::string& path);
// An existing file this program's user may write to and rename another file
// over: in a folder with the sticky bit (/tmp) that also takes owning the
// file or the folder (or being root).
bool MayReplaceFile(const std::string& path);

// Size in bytes, -1 when there is no file.
int64_t FileSize(const std::string& path);

// The longest file name the folder's file system takes, and the longest path
// the system takes; 0 when it does not say.
int64_t LongestNameIn(const std::string& folder);
int64_t LongestPath();

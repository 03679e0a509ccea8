// files: opening streams on files and on bytes in memory, and writing files
// under a temporary name and renaming them into place. File names are the
// program's UTF-8 strings on every system.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

// --- Reading: the files the loaders read ---
//
// Only regular files are read. A named pipe, a device, a socket or a folder
// given in a file's place is refused before it is opened for reading: reading
// one can block for ever (a FIFO nobody writes) or never end (/dev/zero).
// The file is checked by name first and again on the opened descriptor, so
// one swapped in between is refused too.

// A stdio stream for reading path, or null with reason set to a short
// explanation without the path ("No such file or directory", "a named pipe,
// not a regular file"). The caller closes the stream.
FILE* OpenInputFile(const char* path, std::string* reason);

// --- Writing: a file opened for writing by its UTF-8 name ---

// A stdio stream writing path from its start (created, or emptied), in
// binary; null with errno set when it cannot be opened. The caller closes it.
FILE* OpenOutputFile(const std::string& path);

// --- Scratch files: anonymous temporary files, gone when they are closed ---

// Opened for reading and writing in binary, in ScratchFolder; null with errno
// set when it cannot be made. Closing the stream deletes the file.
FILE* OpenScratchFile();

// The folder scratch files go to: the user's temporary folder (on POSIX
// TMPDIR when it is set and not empty, else /tmp), for messages.
std::string ScratchFolder();

// --- Memory streams ---
//
// A read-only stdio stream over bytes in memory, so the picture and sound
// decoders read buffers (the fuzz targets' input) through the same code as
// files.

// Null (with errno set) if the stream cannot be made; the caller closes it.
// The bytes must outlive the stream.
FILE* OpenMemoryStream(const uint8_t* data, size_t size);

// --- Replacing files: written under a temporary name, renamed into place ---
//
// A file is written whole under a hidden temporary name in its own folder
// and only then renamed over its name, so a failed write never leaves a
// truncated file under the name: the rename replaces the old file or leaves
// it as it was. A replaced file keeps its mode (and its owner and group where
// the system lets this program give them). Temporary names carry this
// process's number, so two runs never write into one temporary file.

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

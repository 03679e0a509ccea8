// scratch_file: an anonymous temporary file, gone when it is closed.
#pragma once
#include <cstdio>
#include <string>

// Opened for reading and writing in binary, in ScratchFolder; null with errno
// set when it cannot be made. Closing the stream deletes the file.
FILE* OpenScratchFile();

// The folder scratch files go to: the user's temporary folder (on POSIX
// TMPDIR when it is set and not empty, else /tmp), for messages.
std::string ScratchFolder();

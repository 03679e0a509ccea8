// scratch_file: an anonymous temporary file, gone when it is closed.
#pragma once
#include <cstdio>

// Opened for reading and writing in binary; null with errno set when it
// cannot be made. Closing the stream deletes the file.
FILE* OpenScratchFile();

// input_file: opening the files the loaders read.
//
// Only regular files are read. A named pipe, a device, a socket or a folder
// given in a file's place is refused before it is opened for reading: reading
// one can block for ever (a FIFO nobody writes) or never end (/dev/zero).
// The file is checked by name first and again on the opened descriptor, so
// one swapped in between is refused too.
#pragma once
#include <cstdio>
#include <string>

// A stdio stream for reading path, or null with reason set to a short
// explanation without the path ("No such file or directory", "a named pipe,
// not a regular file"). The caller closes the stream.
FILE* OpenInputFile(const char* path, std::string* reason);

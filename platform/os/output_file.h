// output_file: opening a file for writing by its UTF-8 name.
#pragma once
#include <cstdio>
#include <string>

// A stdio stream writing path from its start (created, or emptied), in
// binary; null with errno set when it cannot be opened. The caller closes it.
FILE* OpenOutputFile(const std::string& path);

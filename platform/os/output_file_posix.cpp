// output_file on POSIX: file names are bytes, UTF-8 as given (see output_file.h).
#include "platform/os/output_file.h"

FILE* OpenOutputFile(const std::string& path) { return std::fopen(path.c_str(), "wb"); }

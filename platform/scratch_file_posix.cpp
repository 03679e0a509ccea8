// scratch_file on POSIX: tmpfile (see scratch_file.h).
#include "platform/scratch_file.h"

FILE* OpenScratchFile() { return std::tmpfile(); }

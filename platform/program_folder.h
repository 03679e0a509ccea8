// program_folder: where the running program's own file lies.
//
// Read from /proc/self/exe, so a symbolic link to the program leads to the
// folder of the file it points at. The folder is returned without a trailing
// slash; empty when the system does not tell (no /proc, or a deleted file).
#pragma once
#include <string>

std::string ProgramFolder();

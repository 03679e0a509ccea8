// program_folder: where the running program's own file lies.
//
// Read from /proc/self/exe, so a symbolic link to the program leads to the
// folder of the file it points at. The folder is returned without a trailing
// slash; empty when the system does not tell (no /proc, or a deleted file).
#pragma once
#include <string>

std::string ProgramFolder();

// The working directory as a full path, without a trailing separator (but "/"
// or "C:\\" whole); empty when the system does not tell.
std::string WorkingFolder();

// folder with the system's separator after it, ready to go before a file
// name: "/home/me/demo/" here, "C:\\demo\\" on Windows; one already there is kept.
std::string FolderPrefix(const std::string& folder);

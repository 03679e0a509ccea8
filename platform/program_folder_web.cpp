// program_folder in a browser: the packed files lie in the root of the page's file system.
#include "platform/program_folder.h"

std::string ProgramFolder() { return "/"; }

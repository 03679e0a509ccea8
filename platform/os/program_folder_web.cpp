// program_folder in a browser: the packed files lie in the root of the page's file system.
#include "platform/os/program_folder.h"

std::string ProgramFolder() { return "/"; }

std::string WorkingFolder() { return "/"; }

std::string FolderPrefix(const std::string& folder) {
  return !folder.empty() && folder.back() == '/' ? folder : folder + "/";
}

// program_folder on Linux: the folder of /proc/self/exe (see program_folder.h).
#include "platform/os/program_folder.h"

#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

std::string ProgramFolder() {
  // readlink neither terminates nor says when it cut the name short: grow the
  // buffer until the name fits with room to spare.
  std::vector<char> name(256);
  for (;;) {
    const ssize_t length = readlink("/proc/self/exe", name.data(), name.size());
    if (length < 0) return std::string();
    if (static_cast<size_t>(length) < name.size()) {
      std::string path(name.data(), static_cast<size_t>(length));
      // A replaced or removed program shows as "PATH (deleted)": that folder
      // no longer says where the program came from.
      const std::string deleted = " (deleted)";
      if (path.size() > deleted.size() && path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0)
        return std::string();
      const size_t slash = path.rfind('/');
      if (slash == std::string::npos) return std::string();
      return slash == 0 ? std::string("/") : path.substr(0, slash);
    }
    name.resize(name.size() * 2);
  }
}

std::string WorkingFolder() {
  std::vector<char> name(PATH_MAX);
  for (;;) {
    if (getcwd(name.data(), name.size()) != nullptr) return std::string(name.data());
    if (errno != ERANGE) return std::string();
    name.resize(name.size() * 2);
  }
}

std::string FolderPrefix(const std::string& folder) {
  return !folder.empty() && folder.back() == '/' ? folder : folder + "/";
}

// Preloaded into korvessa by a test: holds the rename of one file into place
// so the test can send a signal while it is under way. When the rename's
// target is HELD_RENAME_TARGET, the file HELD_RENAME_TARGET.held is made, and
// the rename waits (at most a minute) for HELD_RENAME_TARGET.go to appear.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int rename(const char* from, const char* to) {
  using Rename = int (*)(const char*, const char*);
  static const Rename real = reinterpret_cast<Rename>(dlsym(RTLD_NEXT, "rename"));
  const char* held = std::getenv("HELD_RENAME_TARGET");
  if (held != nullptr && std::strcmp(held, to) == 0) {
    const std::string mark = std::string(held) + ".held";
    const int fd = open(mark.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
    if (fd >= 0) close(fd);
    const std::string go = std::string(held) + ".go";
    for (int i = 0; i < 6000 && access(go.c_str(), F_OK) != 0; ++i) usleep(10000);
  }
  return real(from, to);
}

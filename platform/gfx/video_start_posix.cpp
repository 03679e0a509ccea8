// video_start on Linux and other POSIX systems (see video_start.h).
#include "platform/gfx/video_start.h"

#include <SDL.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>

namespace {

// Only this many bytes are read back; anything printed beyond them is dropped from *printed.
constexpr size_t kLibraryLinesBytes = 4096;  // what libraries print while the video starts, kept

} // namespace

int StartVideoHoldingLibraryLines(std::string* printed) {
  // Flushed first so text already buffered goes to the real stderr, not the sink.
  std::fflush(stderr);
  const int saved = dup(STDERR_FILENO);
  const int sink = memfd_create("korvessa-video-start", MFD_CLOEXEC);
  // When any step fails, the video still starts, with stderr left as it was.
  if (saved < 0 || sink < 0 || dup2(sink, STDERR_FILENO) < 0) {
    if (saved >= 0) close(saved);
    if (sink >= 0) close(sink);
    return SDL_InitSubSystem(SDL_INIT_VIDEO);
  }
  const int result = SDL_InitSubSystem(SDL_INIT_VIDEO);
  std::fflush(stderr);
  dup2(saved, STDERR_FILENO);
  close(saved);
  char buffer[kLibraryLinesBytes];
  // Read from offset 0, because the library writes left the sink's position at its end.
  const ssize_t got = pread(sink, buffer, sizeof buffer, 0);
  if (got > 0) printed->assign(buffer, static_cast<size_t>(got));
  close(sink);
  return result;
}

const char* OffscreenVideoDriver() { return "offscreen"; }

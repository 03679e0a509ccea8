// video_start on Windows (see video_start.h).
#include "platform/gfx/video_start.h"

#include <SDL.h>

// Windows' own video driver prints nothing of its own.
int StartVideoHoldingLibraryLines(std::string*) { return SDL_InitSubSystem(SDL_INIT_VIDEO); }

// SDL's off-screen driver draws through EGL, which Windows lacks: its own
// driver with a window that is never shown draws the same frames (the back
// buffer is a framebuffer object either way).
const char* OffscreenVideoDriver() { return "windows"; }

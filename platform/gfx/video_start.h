// video_start: the parts of starting SDL's video that differ by system.
#pragma once
#include <string>

// Starts SDL's video with whatever libraries print on stderr meanwhile held
// back (Xlib and libwayland print lines of their own when they cannot
// connect), so a failure reads as one line; the held lines come back in
// *printed. Returns SDL_InitSubSystem's result.
int StartVideoHoldingLibraryLines(std::string* printed);

// SDL's video driver for drawing with no window shown (the render mode).
const char* OffscreenVideoDriver();

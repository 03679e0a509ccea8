// Windows has no OpenGL ES headers of its own; SDL2 carries Khronos' gl2.h
// (the ES 2.0 renderer needs its types and names only: it loads every
// function through SDL at run time).
#pragma once
#include <SDL_opengles2_khrplatform.h>
#include <SDL_opengles2_gl2platform.h>
#include <SDL_opengles2_gl2.h>

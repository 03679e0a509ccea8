// pictures: the demo's ten pictures, drawn from code and written as PNG files.
//
// Each picture is designed for where its scene puts it on the 1440 x 900
// display (top-left origin, drawn at (x, 0) and scaled about its top-left):
// most are RGB, bright shapes on an exactly black background that the demo's
// loader turns transparent; "05.png" and "06.png" are RGBA with soft alpha.
#pragma once
#include <string>

// Writes all ten pictures into dir (which must exist). On failure returns
// false with "<file>: <reason>" in error.
bool MakePictures(const std::string& dir, std::string* error);

// stage: the display size every scene draws for.
// Halves are integer divisions: W / 2 = 720, H / 2 = 450.
#pragma once
#include <cstdint>

constexpr int32_t W = 1440; // pixels
constexpr int32_t H = 900;  // pixels

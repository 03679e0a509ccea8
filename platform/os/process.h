// process: what the program asks of the system about its own process.
//
// One source file per system beside this header (process_posix.cpp).
#pragma once
#include <cstdint>

// True when standard error is a terminal (a progress line can be redrawn in
// place there).
bool StderrIsTerminal();

// Ends the process now with `status`: no exit handlers, no destructors, no
// waiting for other threads (a thread still loading files is left to die
// with the process). Flush what must be seen before calling it.
[[noreturn]] void ExitAtOnce(int32_t status);

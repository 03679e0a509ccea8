// Counting replacements of the global operator new and new[], so a test can
// show that a piece of code allocates nothing. A test program that calls
// anything declared here links them in place of the C++ library's (they
// forward to malloc); counting is off until a test turns it on.
#pragma once

// Starts (true) or stops counting calls of operator new / new[].
void CountNewCalls(bool on);
// Calls counted since the program started.
long NewCalls();

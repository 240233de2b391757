// How many threads of this process are still starting (Windows): created,
// but not yet as far as their attach callbacks, where a thread's own setup
// is done and it runs the program's code. The test programs' main waits for
// them before it ends (testMainWin32.cpp).
#pragma once

#include <cstdint>

// The other threads of the process that have not reached their attach
// callbacks yet; 0 when none could be listed.
int ThreadsStillStarting();

// Waits until no other thread is still starting, at most the given time;
// true when none is.
bool WaitForStartingThreads(uint32_t milliseconds);

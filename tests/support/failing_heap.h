// A heap that fails on request, for test programs linked with
// -Wl,--wrap=malloc,--wrap=calloc,--wrap=realloc,--wrap=free: only calls from
// statically linked code (the project's libraries, the test itself) pass
// through it; the system's shared libraries keep the real heap.
#pragma once

#include <cstddef>

// From now on, counts allocations and fails the failAt-th (0: none), and
// keeps track of the blocks handed out so that a leak can be seen.
void armFailingHeap(long failAt);

// Stops counting; returns the allocations made (the failed one included)
// since armFailingHeap.
long disarmFailingHeap();

// Blocks handed out while armed that have not been released since.
long blocksStillHeld();

// The largest size asked for while armed (calloc: count times size), so
// that a test can show a large claim was refused before it was allocated.
size_t largestRequest();

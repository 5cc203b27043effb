#pragma once

// Memory the application freed, given back to the system. A reply of megabytes streamed, a long history read or
// a long text parsed leaves the allocator holding as much again as it used on the way, in the heaps of the threads
// that did it, for as long as the program runs; freeing it takes a few tens of milliseconds, so it is done on a
// thread of its own, at most once at a time (a call while one runs asks for one more run after it).
namespace dorvane {

void releaseFreedMemory();

// The allocator's heaps, two for every thread of the program instead of up to eight a core: memory one thread
// freed is used again by the others, not left behind in a heap of its own (hundreds of megabytes after a day of
// long replies). Called first thing in main, before any thread starts.
void limitAllocatorHeaps();

}  // namespace dorvane

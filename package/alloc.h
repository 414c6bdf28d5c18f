// The one door through which the tool's code takes heap memory.
//
// Plain malloc and free underneath. In the test build (YAT_TEST_HOOKS) tests can make a
// chosen allocation fail and can count the blocks that are still live, so every failure
// path can be walked.
#ifndef YAT_PACKAGE_ALLOC_H
#define YAT_PACKAGE_ALLOC_H

#include <stddef.h>

// A block of size bytes, or null. A request for 0 bytes gives a valid block.
void* YatAlloc(size_t size);
// Releases a block from YatAlloc; null does nothing.
void YatFree(void* block);
// A block for memory that will be filled from start to end, or null. Where the system
// has large pages, a block of one large page or more starts on a large-page boundary
// and asks for them, which saves one fault for every 4 KiB touched. Taken through
// YatAlloc (so it counts, and can be made to fail, like any other block); release it
// with YatFreeLarge.
void* YatAllocLarge(size_t size);
void YatFreeLarge(void* block);

#ifdef YAT_TEST_HOOKS
// Only in the test build of the package library (yat_package_testing).

// AllocFailAt(n) makes the n-th allocation from now (0 the next one)
// fail, once; a negative n turns failing off.
void AllocFailAt(long n);
// Allocations made since the program started (failed ones included).
long AllocCalls();
// Blocks handed out and not yet released.
long AllocLiveBlocks();
#endif

#endif

// The one door through which the module takes heap memory: plain malloc and free, and
// in the test build (YAT_TEST_HOOKS) controls so that tests can make a chosen
// allocation fail and see what is live.
// The module shares no code with the tool, so it has a seam of its own.
#ifndef YAT_FMTMODULE_MODULE_ALLOC_H
#define YAT_FMTMODULE_MODULE_ALLOC_H

#include <stddef.h>
#include <stdint.h>

// A block of size bytes, or null. A request for 0 bytes gives a valid block.
void* ModuleAlloc(size_t size);
// Releases a block from ModuleAlloc; null does nothing.
void ModuleFree(void* block);

#ifdef YAT_TEST_HOOKS
// Only in the test build of the module's objects (yat_fmt_testing).

// ModuleAllocFailAt(n) makes the n-th allocation from now (0 the next
// one) fail, once; a negative n turns failing off.
void ModuleAllocFailAt(long n);
// Allocations asked for since the module was loaded, failed ones included.
long ModuleAllocCalls();
// Blocks handed out and not yet released.
long ModuleAllocLiveBlocks();
// Bytes asked for since the module was loaded, failed requests included.
uint64_t ModuleAllocRequestedBytes();
// The largest request since the last ModuleAllocClearLargest (or the load).
size_t ModuleAllocLargest();
void ModuleAllocClearLargest();
#endif

#endif

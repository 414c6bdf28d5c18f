// The module's allocation seam: malloc and free, with the test build's counters and
// chosen failures.
#include "fmtmodule/module_alloc.h"

#include <stdlib.h>

#ifdef YAT_TEST_HOOKS
namespace {

long g_calls = 0;
long g_live = 0;
long g_fail_at = -1; // the value of g_calls at which the next failure comes
size_t g_largest = 0;
uint64_t g_requested = 0;

} // namespace

void ModuleAllocFailAt(long n) { g_fail_at = n < 0 ? -1 : g_calls + n; }

long ModuleAllocCalls() { return g_calls; }

long ModuleAllocLiveBlocks() { return g_live; }

uint64_t ModuleAllocRequestedBytes() { return g_requested; }

size_t ModuleAllocLargest() { return g_largest; }

void ModuleAllocClearLargest() { g_largest = 0; }
#endif

void* ModuleAlloc(size_t size) {
#ifdef YAT_TEST_HOOKS
  const long call = g_calls++;
  if (size > g_largest) g_largest = size;
  g_requested += size;
  if (g_fail_at >= 0 && call == g_fail_at) {
    g_fail_at = -1;
    return nullptr;
  }
  void* block = malloc(size != 0 ? size : 1);
  if (block != nullptr) ++g_live;
  return block;
#else
  return malloc(size != 0 ? size : 1);
#endif
}

void ModuleFree(void* block) {
  if (block == nullptr) return;
#ifdef YAT_TEST_HOOKS
  --g_live;
#endif
  free(block);
}

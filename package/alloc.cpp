#include "package/alloc.h"

#include <stdint.h>
#include <stdlib.h>
#if defined(__linux__)
#include <sys/mman.h>
#endif

static long g_calls = 0;
static long g_live = 0;
static long g_fail_at = -1; // the value of g_calls at which the next failure comes

void* YatAlloc(size_t size) {
  const long call = g_calls++;
  if (g_fail_at >= 0 && call == g_fail_at) {
    g_fail_at = -1;
    return nullptr;
  }
  void* block = malloc(size != 0 ? size : 1);
  if (block != nullptr) ++g_live;
  return block;
}

void YatFree(void* block) {
  if (block == nullptr) return;
  --g_live;
  free(block);
}

void AllocFailAt(long n) { g_fail_at = n < 0 ? -1 : g_calls + n; }

long AllocCalls() { return g_calls; }

long AllocLiveBlocks() { return g_live; }

void YatAdviseLarge(void* block, size_t size) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  const uintptr_t huge = 2u << 20;
  const uintptr_t start = ((uintptr_t)block + huge - 1) & ~(huge - 1);
  const uintptr_t end = ((uintptr_t)block + size) & ~(huge - 1);
  if (end > start) madvise((void*)start, end - start, MADV_HUGEPAGE);
#else
  (void)block;
  (void)size;
#endif
}

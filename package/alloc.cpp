// The tool's allocation seam: malloc and free, large-page-aligned blocks, and the test
// build's counters and chosen failures.
#include "package/alloc.h"

#include <stdint.h>
#include <stdlib.h>

#include "package/system_calls.h"

#ifdef YAT_TEST_HOOKS
static long g_calls = 0;
static long g_live = 0;
static long g_fail_at = -1; // the value of g_calls at which the next failure comes

void AllocFailAt(long n) { g_fail_at = n < 0 ? -1 : g_calls + n; }

long AllocCalls() { return g_calls; }

long AllocLiveBlocks() { return g_live; }
#endif

void* YatAlloc(size_t size) {
#ifdef YAT_TEST_HOOKS
  const long call = g_calls++;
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

void YatFree(void* block) {
  if (block == nullptr) return;
#ifdef YAT_TEST_HOOKS
  --g_live;
#endif
  free(block);
}

// The block from YatAlloc is kept in the word before the one handed out.
void* YatAllocLarge(size_t size) {
  const size_t header = 16;
  size_t align = header;
  const size_t huge = LargePageSize();
  if (huge != 0 && size >= huge) align = huge;
  if (size > SIZE_MAX - align - header) return nullptr;
  unsigned char* raw = static_cast<unsigned char*>(YatAlloc(size + align + header));
  if (raw == nullptr) return nullptr;
  const uintptr_t at = ((uintptr_t)raw + header + align - 1) & ~(uintptr_t)(align - 1);
  reinterpret_cast<void**>(at)[-1] = raw;
  if (huge != 0 && align == huge) AdviseLargePages((void*)at, size & ~(huge - 1));
  return (void*)at;
}

void YatFreeLarge(void* block) {
  if (block != nullptr) YatFree(static_cast<void**>(block)[-1]);
}

#include "package/alloc.h"

#include <stdlib.h>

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

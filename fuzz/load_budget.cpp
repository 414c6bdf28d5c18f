// The heap that a load holds at its peak, from the allocator's own sizes.
#include "fuzz/load_budget.h"

#include <stdio.h>
#include <stdlib.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define YAT_WATCH_HEAP 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) && !defined(YAT_WATCH_HEAP)
#define YAT_WATCH_HEAP 1
#endif

#ifdef YAT_WATCH_HEAP
#include <sanitizer/allocator_interface.h>
#endif

namespace {

// The budget's base and absolute cap, the budget target's own where its build lowers
// them.
#ifdef YAT_READ_BUDGET_BASE
const uint64_t kBase = YAT_READ_BUDGET_BASE;
#else
const uint64_t kBase = 64ull << 20;
#endif
#ifdef YAT_READ_BUDGET_CAP
const uint64_t kCap = YAT_READ_BUDGET_CAP;
#else
const uint64_t kCap = 256ull << 20;
#endif

#ifdef YAT_WATCH_HEAP
// Only the fuzzing thread is watched; libFuzzer's own thread allocates when it likes.
thread_local bool t_watching = false;
int64_t g_held = 0;
int64_t g_peak = 0;
long g_large = 0; // blocks of 2 MiB or more, which the arena aligns to a large page

void OnAlloc(const volatile void*, size_t size) {
  if (!t_watching) return;
  g_held += (int64_t)size;
  if (g_held > g_peak) g_peak = g_held;
  if (size >= (2u << 20)) ++g_large;
}

void OnFree(const volatile void* block) {
  if (!t_watching || block == nullptr) return;
  g_held -= (int64_t)__sanitizer_get_allocated_size(const_cast<const void*>(block));
}
#endif

} // namespace

void WatchLoads() {
#ifdef YAT_WATCH_HEAP
  __sanitizer_install_malloc_and_free_hooks(OnAlloc, OnFree);
#endif
}

// A load may fail, but never hold more than its budget, give or take what the arena's
// blocks add to their pieces: a large-page alignment for each block of 2 MiB or more,
// the last block's free tail and the tails that small pieces leave (at most one in 64 of
// a block), and the stream's cache (its blocks and its table of small pieces).
Package* LoadWithinBudget(PackageStream* stream, uint64_t package_size) {
#ifdef YAT_WATCH_HEAP
  g_held = g_peak = 0;
  g_large = 0;
  t_watching = true;
#endif
  Package* package = LoadPackage(stream);
#ifdef YAT_WATCH_HEAP
  t_watching = false;
  uint64_t budget = kBase + 16 * package_size;
  if (budget > kCap) budget = kCap;
  const int64_t slack = g_large * ((2 << 20) + 4096) + (12 << 20);
  if (g_peak > (int64_t)budget + slack) {
    fprintf(stderr, "the load held %lld bytes, above its budget of %llu\n", (long long)g_peak,
            (unsigned long long)budget);
    abort();
  }
#else
  (void)package_size;
#endif
  return package;
}

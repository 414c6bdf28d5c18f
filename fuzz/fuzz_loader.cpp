// Loader and listing: any bytes as a package, loaded from a memory stream and, when
// they load, listed in both forms. Nothing may stay allocated afterwards.
//
// The same bytes are loaded once more as the start of a sparse file of 64 GiB (the rest
// reads as zeros), whose size alone would buy a budget of a terabyte: the load must
// never take more than the absolute cap of 256 MiB of model. Where the sanitizer's
// allocator can be watched, the heap that the load holds at its peak is checked.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "package/alloc.h"
#include "package/loader.h"
#include "tool/velkat.h"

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

const uint64_t kSparseSize = 64ull << 30;
const uint64_t kCap = 256ull << 20;

struct SparseFile {
  const uint8_t* data;
  size_t size; // bytes of data; the rest of the file up to kSparseSize is a hole
};

int64_t SparseReadAt(void* context, uint64_t position, void* buffer, size_t size) {
  const SparseFile* file = static_cast<const SparseFile*>(context);
  if (position >= kSparseSize) return 0;
  if (size > kSparseSize - position) size = (size_t)(kSparseSize - position);
  size_t from_data = 0;
  if (position < file->size) {
    from_data = file->size - (size_t)position < size ? file->size - (size_t)position : size;
    memcpy(buffer, file->data + position, from_data);
  }
  memset(static_cast<unsigned char*>(buffer) + from_data, 0, size - from_data);
  return (int64_t)size;
}

#ifdef YAT_WATCH_HEAP
// The heap held while a load runs, from the allocator's own sizes. Only the fuzzing
// thread is watched; libFuzzer's own thread allocates when it likes.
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

// Loads the bytes as the start of the sparse file; the load may fail, but never hold
// more than the cap, give or take what the arena's blocks add to their pieces: a
// large-page alignment for each block of 2 MiB or more, the last block's free tail and
// the tails that small pieces leave (at most one in 64 of a block).
void LoadSparse(const uint8_t* data, size_t size) {
  SparseFile file = {data, size};
  StreamSource source = {&file,   SparseReadAt, nullptr, (int64_t)kSparseSize,
                         nullptr, nullptr,      false};
#ifdef YAT_WATCH_HEAP
  g_held = g_peak = 0;
  g_large = 0;
  t_watching = true;
#endif
  PackageStream* stream = OpenSourceStream(source);
  if (stream == nullptr) abort();
  FreePackage(LoadPackage(stream));
  CloseStream(stream);
#ifdef YAT_WATCH_HEAP
  t_watching = false;
  const int64_t slack = g_large * ((2 << 20) + 4096) + (12 << 20);
  if (g_peak > (int64_t)kCap + slack) {
    fprintf(stderr, "the load held %lld bytes, above the cap of %llu\n", (long long)g_peak,
            (unsigned long long)kCap);
    abort();
  }
#endif
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The listings are printed, so that every name goes through printf, but not kept.
  if (freopen("/dev/null", "w", stdout) == nullptr) abort();
#ifdef YAT_WATCH_HEAP
  __sanitizer_install_malloc_and_free_hooks(OnAlloc, OnFree);
#endif
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const long live = AllocLiveBlocks();
  PackageStream* stream = OpenMemoryStream(data, size);
  if (stream == nullptr) abort();
  Package* package = LoadPackage(stream);
  if (package != nullptr) {
    g_tool.package = package;
    g_tool.stream = stream;
    memset(&g_tool.switches, 0, sizeof g_tool.switches);
    ListFiles();
    g_tool.switches.flags[(unsigned char)'s'] = 1;
    ListFiles();
    // Every member that a loaded package promises is there.
    if (package->languages == nullptr || package->component_names == nullptr) abort();
    for (uint16_t i = 0; i < package->file_count; ++i) {
      const FileEntry& entry = package->files[i];
      if (entry.source_name == nullptr || entry.dest_name == nullptr ||
          entry.data_lengths == nullptr || entry.data_offsets == nullptr ||
          entry.variant_count != VariantCount(entry.multi, package->language_count))
        abort();
    }
    g_tool.package = nullptr;
    g_tool.stream = nullptr;
    FreePackage(package);
  }
  CloseStream(stream);
  LoadSparse(data, size);
  if (AllocLiveBlocks() != live) abort();
  return 0;
}

// Loader and listing: any bytes as a package, loaded from a memory stream and, when
// they load, listed in both forms. Nothing may stay allocated afterwards.
//
// Where the sanitizer's allocator can be watched, the heap that each load holds at its
// peak is checked against the load's budget. An input whose first byte is 'L' (one in
// 16 of them) is loaded once more as the start of a file of 32 MiB, whose size would buy a budget
// of 576 MiB: that load must never take more than the absolute cap of 256 MiB of model. The rest of
// that file delivers only names, so that they can pile up as in a sparse file, while records and
// tables there fail at once (a rest of zeros would let an input make millions of empty names, at a
// second an input).
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "package/alloc.h"
#include "package/layout.h"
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

const uint64_t kLargeSize = 32ull << 20;
const size_t kCacheRead = 64 * 1024;
const uint64_t kCap = 256ull << 20;
// The header's first byte, which the loader does not interpret, asks for the second load.
const uint8_t kLargeFileMark = 'L';

struct LargeFile {
  const uint8_t* data;
  size_t size; // bytes of data; the rest of the file, up to kLargeSize, only names
};

// One input in 16, by a hash of its bytes, so that the same input always gets the same
// runs. A load near the cap costs the sanitizer some 20 ms of shadow memory; the
// fuzzer, finding the marked inputs new, would otherwise spend most of its time there.
bool Sampled(const uint8_t* data, size_t size) {
  uint32_t hash = 2166136261u; // FNV-1a
  for (size_t i = 0; i < size; ++i) hash = (hash ^ data[i]) * 16777619u;
  return hash % 16 == 0;
}

// An input marked for the second load whose record sections lie inside it: there only
// names can pile up past the input. Sections in the rest of the file would cost every
// input an entry array of megabytes, for records that fail at their first field.
bool WantsLargeFile(const uint8_t* data, size_t size) {
  if (size < kHeaderSize || data[0] != kLargeFileMark || !Sampled(data, size)) return false;
  const uint16_t languages = ReadU16Le(data + kHeaderLanguageCount);
  const uint64_t files =
      (uint64_t)ReadU16Le(data + kHeaderFileCount) * FileRecordSize(0, languages);
  const uint64_t requisites =
      (uint64_t)ReadU16Le(data + kHeaderRequisiteCount) * RequisiteRecordSize(languages);
  return ReadU32Le(data + kHeaderFilesOffset) + files <= size &&
         ReadU32Le(data + kHeaderRequisitesOffset) + requisites <= size;
}

int64_t LargeReadAt(void* context, uint64_t position, void* buffer, size_t size) {
  const LargeFile* file = static_cast<const LargeFile*>(context);
  if (position >= kLargeSize) return 0;
  if (size > kLargeSize - position) size = (size_t)(kLargeSize - position);
  size_t from_data = 0;
  if (position < file->size) {
    from_data = file->size - (size_t)position < size ? file->size - (size_t)position : size;
    memcpy(buffer, file->data + position, from_data);
  }
  // The stream fills its cache blocks with reads of 64 KiB and reads a larger piece, a
  // name, straight into the model. Past the input only such pieces arrive, unwritten,
  // since the target never looks at their bytes: so names can pile up to the cap at the
  // cost of their allocations, while any structure there ends the file.
  return size > kCacheRead ? (int64_t)size : (int64_t)from_data;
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

// Loads the package on the stream, watching the heap. A load may fail, but never hold more than its
// budget for a package of package_size bytes, give or take what the arena's blocks add to their
// pieces: a large-page alignment for each block of 2 MiB or more, the last block's free tail and
// the tails that small pieces leave (at most one in 64 of a block), and the stream's cache.
Package* LoadWithinBudget(PackageStream* stream, uint64_t package_size) {
#ifdef YAT_WATCH_HEAP
  g_held = g_peak = 0;
  g_large = 0;
  t_watching = true;
#endif
  Package* package = LoadPackage(stream);
#ifdef YAT_WATCH_HEAP
  t_watching = false;
  uint64_t budget = (64ull << 20) + 16 * package_size;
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
  Package* package = LoadWithinBudget(stream, size);
  if (package != nullptr) {
    ListPackage(package, false);
    ListPackage(package, true);
    // Every member that a loaded package promises is there.
    if (package->languages == nullptr || package->component_names == nullptr) abort();
    for (uint16_t i = 0; i < package->file_count; ++i) {
      const FileEntry& entry = package->files[i];
      if (entry.source_name == nullptr || entry.dest_name == nullptr ||
          entry.data_lengths == nullptr || entry.data_offsets == nullptr ||
          entry.variant_count != VariantCount(entry.multi, package->language_count))
        abort();
    }
    FreePackage(package);
  }
  CloseStream(stream);

  if (WantsLargeFile(data, size)) {
    LargeFile file = {data, size};
    PackageStream* large = OpenSourceStream(
        {&file, LargeReadAt, nullptr, (int64_t)kLargeSize, nullptr, nullptr, false});
    if (large == nullptr) abort();
    FreePackage(LoadWithinBudget(large, kLargeSize));
    CloseStream(large);
  }
  if (AllocLiveBlocks() != live) abort();
  return 0;
}

// Loader and listing: any bytes as a package, loaded from a memory stream and, when
// they load, listed in both forms. Every member that a loaded package promises is there,
// the heap that the load held at its peak stayed within the load's budget, and nothing
// stays allocated afterwards. (Loads near the absolute cap of the budget, from a large
// file, are fuzz_budget's.)
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include "fuzz/load_budget.h"
#include "package/alloc.h"
#include "package/layout.h"
#include "package/loader.h"
#include "velkat/velkat.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The listings are printed, so that every name goes through printf, but not kept.
  if (freopen("/dev/null", "w", stdout) == nullptr) abort();
  WatchLoads();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const long live = AllocLiveBlocks();
  PackageStream* stream = OpenMemoryStream(data, size);
  if (stream == nullptr) abort();
  Package* package = LoadWithinBudget(stream, size);
  // The outline refuses what the model refuses, for the same reason, and lists it.
  PackageStream* outline_stream = OpenMemoryStream(data, size);
  if (outline_stream == nullptr) abort();
  LoadFailure why;
  Package* outline = LoadPackageOutline(outline_stream, &why);
  if ((outline == nullptr) != (package == nullptr) && why.problem != kLoadProblemNoMemory) abort();
  if (outline != nullptr) {
    if (ListPackage(outline, outline_stream, false) != 0 ||
        ListPackage(outline, outline_stream, true) != 0)
      abort();
    FreePackage(outline);
  }
  CloseStream(outline_stream);
  if (package != nullptr) {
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
  if (AllocLiveBlocks() != live) abort();
  return 0;
}

// Loader and listing: any bytes as a package, loaded from a memory stream and, when
// they load, listed in both forms. Nothing may stay allocated afterwards.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "package/alloc.h"
#include "package/loader.h"
#include "tool/velkat.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The listings are printed, so that every name goes through printf, but not kept.
  if (freopen("/dev/null", "w", stdout) == nullptr) abort();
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
  if (AllocLiveBlocks() != live) abort();
  return 0;
}

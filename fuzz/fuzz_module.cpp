// Yat.fmt: any bytes as a file that the host shows. Detection on its head, then the
// host's road: open, items until the list ends, close. The host records are exactly
// as large as the module's fields reach, so a copy past a capacity shows at once.
// The file calls are served from the input itself (fuzz/memory_platform.h), and the
// name budget's base is 0 here, so that an input of a few KiB can spend it.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "fmtmodule/cursor.h"
#include "fmtmodule/exports.h"
#include "fmtmodule/module_alloc.h"
#include "fuzz/memory_platform.h"

namespace {

// Allocated once, exactly as large as the module's fields reach.
unsigned char* g_item = nullptr;
unsigned char* g_info = nullptr;

bool Terminated(const unsigned char* field, size_t capacity) {
  return memchr(field, 0, capacity) != nullptr;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_item = static_cast<unsigned char*>(malloc(kHostItemMinSize));
  g_info = static_cast<unsigned char*>(malloc(kHostItemInfoMinSize));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  IsArchive(0, data, (DWORD)size);

  SetMemoryPackage(data, size);
  const long live = ModuleAllocLiveBlocks();
  const long calls = ModuleAllocCalls();
  const uint64_t requested = ModuleAllocRequestedBytes();
  ModuleAllocClearLargest();
  int type = -1;
  if (OpenArchive(kMemoryPackagePath, &type) != 1) {
    // A failed open keeps no file open and nothing of the package.
    if (StandInOpenHandles() != 0 || g_cursor.remaining_records != 0) abort();
    return 0;
  }
  if (type != 0) abort();

  // Each call takes at least one record, and there are at most 65,535.
  long items = 0;
  int result;
  do {
    memset(g_item, 0xA5, kHostItemMinSize);
    memset(g_info, 0xA5, kHostItemInfoMinSize);
    result =
        GetArcItem(reinterpret_cast<HostItem*>(g_item), reinterpret_cast<HostItemInfo*>(g_info));
    if (++items > 65536) abort();
    if (result == kArcItemWritten &&
        (!Terminated(g_item + kHostItemNameOffset, kHostItemNameCapacity) ||
         !Terminated(g_info + kHostInfoSystemOffset, kHostInfoSystemCapacity) ||
         !Terminated(g_info + kHostInfoPathOffset, kHostInfoPathCapacity) ||
         strcmp(reinterpret_cast<char*>(g_info + kHostInfoSystemOffset), "EPOC") != 0))
      abort();
  } while (result == kArcItemWritten);
  if (result != kArcItemListComplete && result != kArcItemLeftFile && result != kArcItemFileError)
    abort();

  if (CloseArchive(0) == 0) abort();
  if (StandInOpenHandles() != 0 || ModuleAllocLiveBlocks() != live) abort();
  // A name buffer is never larger than what the file can deliver.
  if (ModuleAllocLargest() > size + 1) abort();
  // Every name goes into a buffer of its length + 1 bytes: the names read in all stay
  // within the budget of this file.
  const uint64_t names_read =
      (ModuleAllocRequestedBytes() - requested) - (uint64_t)(ModuleAllocCalls() - calls);
  if (names_read > NameBudget(size)) abort();
  return 0;
}

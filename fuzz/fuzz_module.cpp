// Yat.fmt: any bytes as a file that the host shows. Detection on its head, then the
// host's road: open, items until the list ends, close. The host records are exactly
// as large as the module's fields reach, so a copy past a capacity shows at once.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "fmtmodule/exports.h"
#include "fmtmodule/module_alloc.h"
#include "fmtmodule/win32_posix.h"
#include "fuzz/memory_file.h"

namespace {

MemoryFile g_file;

bool Terminated(const unsigned char* field, size_t capacity) {
  return memchr(field, 0, capacity) != nullptr;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_file = OpenMemoryFile();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  IsArchive(0, data, (DWORD)size);

  FillMemoryFile(g_file, data, size);

  const long live = ModuleAllocLiveBlocks();
  ModuleAllocClearLargest();
  int type = -1;
  if (OpenArchive(g_file.path.c_str(), &type) != 1) {
    // A failed open keeps no file open.
    if (StandInOpenHandles() != 0) abort();
    return 0;
  }
  if (type != 0) abort();

  unsigned char* item = static_cast<unsigned char*>(malloc(kHostItemMinSize));
  unsigned char* info = static_cast<unsigned char*>(malloc(kHostItemInfoMinSize));
  // Each call takes at least one record, and there are at most 65,535.
  long calls = 0;
  int result;
  do {
    memset(item, 0xA5, kHostItemMinSize);
    memset(info, 0xA5, kHostItemInfoMinSize);
    result = GetArcItem(reinterpret_cast<HostItem*>(item), reinterpret_cast<HostItemInfo*>(info));
    if (++calls > 65536) abort();
    if (result == kArcItemWritten &&
        (!Terminated(item + kHostItemNameOffset, kHostItemNameCapacity) ||
         !Terminated(info + kHostInfoSystemOffset, kHostInfoSystemCapacity) ||
         !Terminated(info + kHostInfoPathOffset, kHostInfoPathCapacity) ||
         strcmp(reinterpret_cast<char*>(info + kHostInfoSystemOffset), "EPOC") != 0))
      abort();
  } while (result == kArcItemWritten);
  if (result != kArcItemListComplete && result != kArcItemLeftFile && result != kArcItemFileError)
    abort();
  free(item);
  free(info);

  if (CloseArchive(0) == 0) abort();
  if (StandInOpenHandles() != 0 || ModuleAllocLiveBlocks() != live) abort();
  // A name buffer is never larger than what the file can deliver.
  if (ModuleAllocLargest() > size + 1) abort();
  return 0;
}

// Yat.fmt: any bytes as a file that the host shows. Detection on its head, then the
// host's road: open, items until the list ends, close. The host records are exactly
// as large as the module's fields reach, so a copy past a capacity shows at once.
// The file calls are served from the input itself (fuzz/memory_platform.h), and the
// name budget's base is 0 here, so that an input of a few KiB can spend it.
//
// The module reads the file through windows of many records at once. Beside it runs
// the plain walk, record by record with one positioning and one read for each field;
// each GetArcItem must give what the plain walk gives, result and record bytes.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "fmtmodule/cursor.h"
#include "fmtmodule/exports.h"
#include "fmtmodule/module_alloc.h"
#include "fuzz/memory_platform.h"
#include "package/layout.h"

namespace {

// Allocated once, exactly as large as the module's fields reach.
unsigned char* g_item = nullptr;
unsigned char* g_info = nullptr;

unsigned char* g_plain_item = nullptr;
unsigned char* g_plain_info = nullptr;

bool Terminated(const unsigned char* field, size_t capacity) {
  return memchr(field, 0, capacity) != nullptr;
}

// The plain walk is left out of the coverage that guides the fuzzer: its paths mirror
// the module's, and its byte loops would cost more than the module's own work.
#define PLAIN_WALK __attribute__((no_sanitize("coverage")))

// The plain walk's state: its own handle on the same file.
struct PlainWalk {
  HANDLE file;
  uint64_t size;
  uint32_t next_record;
  uint16_t remaining;
  uint16_t languages;
  uint64_t budget;
};

PLAIN_WALK bool PlainSeek(HANDLE file, uint32_t position) {
  return SetFilePointer(file, (LONG)position, nullptr, FILE_BEGIN) != INVALID_SET_FILE_POINTER;
}

// 1 for all of it, 0 for fewer bytes, -1 for a failed read.
PLAIN_WALK int PlainRead(HANDLE file, void* out, uint32_t size) {
  DWORD got = 0;
  if (!ReadFile(file, out, size, &got, nullptr)) return -1;
  return got == size ? 1 : 0;
}

PLAIN_WALK void PlainCopy(unsigned char* field, size_t capacity, const char* text) {
  size_t n = 0;
  for (; n + 1 < capacity && text[n] != 0; ++n) field[n] = (unsigned char)text[n];
  field[n] = 0;
}

PLAIN_WALK bool OpenPlain(PlainWalk* walk, size_t size) {
  walk->file = CreateFileA(kMemoryPackagePath, GENERIC_READ, FILE_SHARE_READ, nullptr,
                           OPEN_EXISTING, 0, nullptr);
  if (walk->file == INVALID_HANDLE_VALUE) return false;
  unsigned char header[kHeaderSize];
  if (PlainRead(walk->file, header, kHeaderSize) != 1) abort();
  walk->size = size;
  walk->next_record = ReadU32Le(header + kHeaderFilesOffset);
  walk->remaining = ReadU16Le(header + kHeaderFileCount);
  walk->languages = ReadU16Le(header + kHeaderLanguageCount);
  walk->budget = NameBudget(size);
  return true;
}

// One GetArcItem, record by record.
PLAIN_WALK int PlainItem(PlainWalk* walk, unsigned char* item, unsigned char* info) {
  for (;;) {
    if (walk->remaining == 0) return 0;
    --walk->remaining;
    const uint32_t record = walk->next_record;
    if (!PlainSeek(walk->file, record)) return 4;
    if (record > (uint32_t)walk->size) return 3;
    unsigned char fixed[kFileRecordFixedSize];
    int read = PlainRead(walk->file, fixed, kFileRecordFixedSize);
    if (read != 1) return read < 0 ? 4 : 0;
    walk->next_record = record + kFileRecordFixedSize;
    const uint32_t length = ReadU32Le(fixed + kRecordDestNameLength);
    const uint32_t offset = ReadU32Le(fixed + kRecordDestNameOffset);
    uint32_t size = 0;
    if (ReadU32Le(fixed + kRecordFileType) == 0 && length != 0) {
      if (!PlainSeek(walk->file, offset)) return 4;
      if (length == 0xFFFFFFFFu || (uint64_t)offset + length > (uint32_t)walk->size) return 0;
      if (length > walk->budget) return 0;
      walk->budget -= length;
      // One buffer, grown as names need it.
      static char* name = nullptr;
      static size_t capacity = 0;
      if ((size_t)length + 1 > capacity) {
        free(name);
        capacity = (size_t)length + 1;
        name = static_cast<char*>(malloc(capacity));
      }
      read = PlainRead(walk->file, name, length);
      if (read == 1 && !PlainSeek(walk->file, walk->next_record)) read = -1;
      unsigned char length_bytes[4];
      if (read == 1) read = PlainRead(walk->file, length_bytes, 4);
      if (read != 1) return read < 0 ? 4 : 0;
      name[length] = 0;
      size = ReadU32Le(length_bytes);
      if (size != 0) {
        const char* last = static_cast<const char*>(memrchr(name, '\\', length));
        const char* base = last != nullptr ? last + 1 : name;
        memcpy(item + kHostItemSizeOffset, &size, 4);
        PlainCopy(item + kHostItemNameOffset, kHostItemNameCapacity, base);
        PlainCopy(info + kHostInfoSystemOffset, kHostInfoSystemCapacity, "EPOC");
        PlainCopy(info + kHostInfoPathOffset, kHostInfoPathCapacity, name);
      }
    }
    walk->next_record = record + FileRecordSize(ReadU32Le(fixed + kRecordMulti), walk->languages);
    if (size != 0) return 1;
  }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_item = static_cast<unsigned char*>(malloc(kHostItemMinSize));
  g_info = static_cast<unsigned char*>(malloc(kHostItemInfoMinSize));
  g_plain_item = static_cast<unsigned char*>(malloc(kHostItemMinSize));
  g_plain_info = static_cast<unsigned char*>(malloc(kHostItemInfoMinSize));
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
  PlainWalk plain;
  if (!OpenPlain(&plain, size)) abort();

  // Each call takes at least one record, and there are at most 65,535.
  long items = 0;
  int result;
  do {
    memset(g_item, 0xA5, kHostItemMinSize);
    memset(g_info, 0xA5, kHostItemInfoMinSize);
    memset(g_plain_item, 0xA5, kHostItemMinSize);
    memset(g_plain_info, 0xA5, kHostItemInfoMinSize);
    const int plain_result = PlainItem(&plain, g_plain_item, g_plain_info);
    result =
        GetArcItem(reinterpret_cast<HostItem*>(g_item), reinterpret_cast<HostItemInfo*>(g_info));
    if (++items > 65536) abort();
    if (result != plain_result || memcmp(g_item, g_plain_item, kHostItemMinSize) != 0 ||
        memcmp(g_info, g_plain_info, kHostItemInfoMinSize) != 0)
      abort();
    if (result == kArcItemWritten &&
        (!Terminated(g_item + kHostItemNameOffset, kHostItemNameCapacity) ||
         !Terminated(g_info + kHostInfoSystemOffset, kHostInfoSystemCapacity) ||
         !Terminated(g_info + kHostInfoPathOffset, kHostInfoPathCapacity) ||
         strcmp(reinterpret_cast<char*>(g_info + kHostInfoSystemOffset), "EPOC") != 0))
      abort();
  } while (result == kArcItemWritten);
  if (result != kArcItemListComplete && result != kArcItemLeftFile && result != kArcItemFileError)
    abort();

  if (CloseArchive(0) == 0 || CloseHandle(plain.file) == 0) abort();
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

// GetArcItem: the walk through the file records, one installable file per call.
#include <string.h>

#include "fmtmodule/cursor.h"
#include "fmtmodule/exports.h"
#include "fmtmodule/module_alloc.h"
#include "package/layout.h"

namespace {

// Copies text up to its first zero byte, cut short to fit capacity bytes with the
// terminating zero. Bytes of the field after the zero are left alone.
void CopyText(unsigned char* field, size_t capacity, const char* text) {
  const size_t n = strnlen(text, capacity - 1);
  memcpy(field, text, n);
  field[n] = 0;
}

// The destination name of a record, read whole into a buffer of length + 1 bytes with
// a zero after it: the buffer (the caller frees it), or null with *walk_end set to the
// result that ends the walk.
char* ReadDestName(PackageCursor* cursor, uint32_t offset, uint32_t length, int* walk_end) {
  if (!PositionCanBeSet(offset)) {
    *walk_end = kArcItemFileError;
    return nullptr;
  }
  *walk_end = kArcItemListComplete; // every end below but a failed read
  // A name that the file cannot deliver in full would end the list at its read; end it
  // before allocating for it. This also covers a length whose buffer would not fit.
  if (length == 0xFFFFFFFFu || (uint64_t)offset + length > cursor->file_size) return nullptr;
  // So does the first name past the budget.
  if (length > cursor->name_budget) return nullptr;
  cursor->name_budget -= length;
  char* buffer = static_cast<char*>(ModuleAlloc((size_t)length + 1));
  if (buffer == nullptr) return nullptr;
  // Names usually lie together after the records, in record order, or among them.
  ReadOutcome read = kReadFull;
  if (!CopyFromWindow(&cursor->records, offset, length, buffer))
    read = ReadThroughWindow(cursor->file, &cursor->names, offset, length, buffer);
  if (read != kReadFull) {
    ModuleFree(buffer);
    if (read == kReadFailed) *walk_end = kArcItemFileError;
    return nullptr;
  }
  buffer[length] = '\0';
  return buffer;
}

// The four fields of a reported item. The base name starts after the last backslash
// of the whole stored name, even past a zero byte inside it; both copies end at the
// first zero byte.
void WriteItem(HostItem* item, HostItemInfo* info, const char* name, uint32_t length,
               uint32_t size) {
  // The last backslash, found through the library's search, which is quick also on a
  // name of many MiB.
  const char* base = name;
  const char* const end = name + length;
  for (const char* at = name;
       (at = static_cast<const char*>(memchr(at, '\\', (size_t)(end - at))));)
    base = ++at;
  unsigned char* item_bytes = reinterpret_cast<unsigned char*>(item);
  unsigned char* info_bytes = reinterpret_cast<unsigned char*>(info);
  memcpy(item_bytes + kHostItemSizeOffset, &size, sizeof size);
  CopyText(item_bytes + kHostItemNameOffset, kHostItemNameCapacity, base);
  CopyText(info_bytes + kHostInfoSystemOffset, kHostInfoSystemCapacity, "EPOC");
  CopyText(info_bytes + kHostInfoPathOffset, kHostInfoPathCapacity, name);
}

} // namespace

// Each step reads what the record-by-record walk reads, in the same order and with
// the same outcome, but through the cursor's windows: a package's records and names
// arrive in a few large reads.
extern "C" int WINAPI GetArcItem(HostItem* item, HostItemInfo* info) {
  PackageCursor* cursor = &g_cursor;
  for (;;) {
    if (cursor->remaining_records == 0) return kArcItemListComplete;
    --cursor->remaining_records;

    const uint32_t record = cursor->next_record;
    if (!PositionCanBeSet(record)) return kArcItemFileError;
    // A position equal to the size passes: the read of the fixed part ends the list.
    if (record > cursor->file_size) return kArcItemLeftFile;

    unsigned char fixed[kFileRecordFixedSize];
    const ReadOutcome read_fixed =
        ReadThroughWindow(cursor->file, &cursor->records, record, kFileRecordFixedSize, fixed);
    if (read_fixed == kReadFailed) return kArcItemFileError;
    if (read_fixed == kReadShort) return kArcItemListComplete;
    cursor->next_record = record + kFileRecordFixedSize;

    const uint32_t multi = ReadU32Le(fixed + kRecordMulti);
    const uint32_t file_type = ReadU32Le(fixed + kRecordFileType);
    const uint32_t name_length = ReadU32Le(fixed + kRecordDestNameLength);
    const uint32_t name_offset = ReadU32Le(fixed + kRecordDestNameOffset);

    uint32_t size = 0;
    if (file_type == kFileTypeFile && name_length != 0) {
      int walk_end = kArcItemListComplete;
      char* name = ReadDestName(cursor, name_offset, name_length, &walk_end);
      if (name == nullptr) return walk_end;
      // The first data length follows the fixed part directly; a walk that reads the
      // name first positions the file back there, which fails past 2^31.
      const uint32_t after_fixed = cursor->next_record;
      unsigned char length_bytes[kTableValueSize];
      const ReadOutcome read_length =
          PositionCanBeSet(after_fixed)
              ? ReadThroughWindow(cursor->file, &cursor->records, after_fixed, kTableValueSize,
                                  length_bytes)
              : kReadFailed;
      if (read_length != kReadFull) {
        ModuleFree(name);
        return read_length == kReadShort ? kArcItemListComplete : kArcItemFileError;
      }
      size = ReadU32Le(length_bytes);
      // Only a reported record reaches the host's records, so after any other result
      // they hold what the host put there.
      if (size != 0) WriteItem(item, info, name, name_length, size);
      ModuleFree(name);
    }

    // The next record follows this one's data lengths and offsets; unsigned 32-bit
    // arithmetic.
    cursor->next_record = record + FileRecordSize(multi, cursor->language_count);
    if (size != 0) return kArcItemWritten;
  }
}

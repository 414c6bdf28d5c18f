// GetArcItem: the walk through the file records, one installable file per call.
#include <string.h>

#include "fmtmodule/cursor.h"
#include "fmtmodule/exports.h"
#include "fmtmodule/module_alloc.h"
#include "package/layout.h"

namespace {

enum ReadOutcome { kReadFull, kReadShort, kReadFailed };

ReadOutcome ReadBytes(HANDLE file, void* buffer, DWORD size) {
  DWORD got = 0;
  if (!ReadFile(file, buffer, size, &got, nullptr)) return kReadFailed;
  return got == size ? kReadFull : kReadShort;
}

// Positions are signed 32-bit distances from the start, so one of 2^31 or more fails.
bool SeekTo(HANDLE file, uint32_t position) {
  return SetFilePointer(file, (LONG)position, nullptr, FILE_BEGIN) != INVALID_SET_FILE_POINTER;
}

// Copies text up to its first zero byte, cut short to fit capacity bytes with the
// terminating zero. Bytes of the field after the zero are left alone.
void CopyText(unsigned char* field, size_t capacity, const char* text) {
  size_t n = 0;
  while (n + 1 < capacity && text[n] != '\0') {
    field[n] = (unsigned char)text[n];
    ++n;
  }
  field[n] = 0;
}

// The destination name of a record, read whole into a buffer of length + 1 bytes with
// a zero after it, and the file positioned back at resume. Returns kArcItemWritten with
// *name set (the caller frees it), or the result that ends the walk.
int ReadDestName(HANDLE file, uint32_t offset, uint32_t length, uint32_t resume, char** name) {
  if (!SeekTo(file, offset)) return kArcItemFileError;
  // A name that the file cannot deliver in full would end the list at its read; end it
  // before allocating for it. This also covers a length whose buffer would not fit.
  if (length == 0xFFFFFFFFu || (uint64_t)offset + length > g_cursor.file_size)
    return kArcItemListComplete;
  char* buffer = static_cast<char*>(ModuleAlloc((size_t)length + 1));
  if (buffer == nullptr) return kArcItemListComplete;
  const ReadOutcome read = ReadBytes(file, buffer, length);
  if (read != kReadFull || !SeekTo(file, resume)) {
    ModuleFree(buffer);
    return read == kReadShort ? kArcItemListComplete : kArcItemFileError;
  }
  buffer[length] = '\0';
  *name = buffer;
  return kArcItemWritten;
}

// The four fields of a reported item. The base name starts after the last backslash
// of the whole stored name, even past a zero byte inside it; both copies end at the
// first zero byte.
void WriteItem(HostItem* item, HostItemInfo* info, const char* name, uint32_t length,
               uint32_t size) {
  const char* base = name;
  for (uint32_t i = length; i > 0; --i) {
    if (name[i - 1] == '\\') {
      base = name + i;
      break;
    }
  }
  unsigned char* item_bytes = reinterpret_cast<unsigned char*>(item);
  unsigned char* info_bytes = reinterpret_cast<unsigned char*>(info);
  memcpy(item_bytes + kHostItemSizeOffset, &size, sizeof size);
  CopyText(item_bytes + kHostItemNameOffset, kHostItemNameCapacity, base);
  CopyText(info_bytes + kHostInfoSystemOffset, kHostInfoSystemCapacity, "EPOC");
  CopyText(info_bytes + kHostInfoPathOffset, kHostInfoPathCapacity, name);
}

} // namespace

extern "C" int WINAPI GetArcItem(HostItem* item, HostItemInfo* info) {
  HANDLE file = g_cursor.file;
  for (;;) {
    if (g_cursor.remaining_records == 0) return kArcItemListComplete;
    --g_cursor.remaining_records;

    const uint32_t record = g_cursor.next_record;
    if (!SeekTo(file, record)) return kArcItemFileError;
    // A position equal to the size passes: the read of the fixed part ends the list.
    if (record > g_cursor.file_size) return kArcItemLeftFile;

    unsigned char fixed[kFileRecordFixedSize];
    const ReadOutcome read_fixed = ReadBytes(file, fixed, kFileRecordFixedSize);
    if (read_fixed == kReadFailed) return kArcItemFileError;
    if (read_fixed == kReadShort) return kArcItemListComplete;
    g_cursor.next_record = record + kFileRecordFixedSize;

    const uint32_t multi = ReadU32Le(fixed + kRecordMulti);
    const uint32_t file_type = ReadU32Le(fixed + kRecordFileType);
    const uint32_t name_length = ReadU32Le(fixed + kRecordDestNameLength);
    const uint32_t name_offset = ReadU32Le(fixed + kRecordDestNameOffset);

    uint32_t size = 0;
    if (file_type == kFileTypeFile && name_length != 0) {
      char* name = nullptr;
      const int got_name =
          ReadDestName(file, name_offset, name_length, g_cursor.next_record, &name);
      if (got_name != kArcItemWritten) return got_name;
      // The first data length follows the fixed part directly.
      unsigned char length_bytes[kTableValueSize];
      const ReadOutcome read_length = ReadBytes(file, length_bytes, kTableValueSize);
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
    g_cursor.next_record = record + FileRecordSize(multi, g_cursor.language_count);
    if (size != 0) return kArcItemWritten;
  }
}

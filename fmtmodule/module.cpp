// Yat.fmt's detection, open and close, and the constant answers about the format.
#include "fmtmodule/cursor.h"
#include "fmtmodule/exports.h"
#include "package/layout.h"

static_assert(sizeof(int) == 4 && sizeof(DWORD) == 4, "every export argument is 32 bits");

PackageCursor g_cursor;

namespace {

const int kFormatType = 0;

// Slot 1 is how the host extracts: velkat's extract command with y, since the host
// cannot answer the overwrite question. The host expands %%A to the package path and
// %%FMQ to the selected names.
const char* const kDefaultCommands[kDefaultCommandSlots] = {
    "", "velkat ey %%A %%FMQ", "", "", "", "", "", "", "", "", "", "", "", "", ""};

// The header's bytes at a position, as many as the file gives; the caller tests only
// the last read.
DWORD ReadHeaderBytes(HANDLE file, unsigned char* buffer, DWORD size) {
  DWORD got = 0;
  if (!ReadFile(file, buffer, size, &got, nullptr)) return 0;
  return got;
}

// Closes the open package, if any, and forgets everything about it.
BOOL ClosePackage(PackageCursor* cursor) {
  const BOOL closed = cursor->file != nullptr ? CloseHandle(cursor->file) : 0;
  ResetCursor(cursor);
  return closed;
}

// An OpenArchive that fails after opening the file closes it again, so that whatever
// the host does next nothing stays open and no record of the earlier package is left.
int FailOpen() {
  ClosePackage(&g_cursor);
  return 0;
}

} // namespace

void ResetCursor(PackageCursor* cursor) {
  cursor->next_record = 0;
  cursor->file = nullptr;
  cursor->file_size = 0;
  cursor->remaining_records = 0;
  cursor->language_count = 0;
  cursor->name_budget = 0;
  EmptyWindow(&cursor->records);
  EmptyWindow(&cursor->names);
}

extern "C" {

int WINAPI IsArchive(DWORD unused, const unsigned char* data, DWORD count) {
  (void)unused;
  if (count < (DWORD)kHeaderSize) return 0;
  return LooksLikePackage(data) ? 1 : 0;
}

int WINAPI OpenArchive(const char* path, int* type) {
  // One package at a time: a host that opens another without closing the first would
  // otherwise leave it open for good. Nothing carries over from it, also on failure.
  ClosePackage(&g_cursor);
  HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (file == INVALID_HANDLE_VALUE || file == nullptr) return 0;
  *type = kFormatType;

  g_cursor.file = file;
  DWORD size_high = 0;
  g_cursor.file_size = GetFileSize(file, &size_high);
  if (g_cursor.file_size < (uint32_t)kHeaderSize) return FailOpen();
  g_cursor.name_budget = NameBudget(((uint64_t)size_high << 32) | g_cursor.file_size);

  // The three fields lie inside any file of header size, so only the last read is
  // tested.
  unsigned char counts[4] = {0, 0, 0, 0};
  unsigned char files_offset[4] = {0, 0, 0, 0};
  SetFilePointer(file, kHeaderLanguageCount, nullptr, FILE_BEGIN);
  ReadHeaderBytes(file, counts, 2);
  ReadHeaderBytes(file, counts + 2, 2);
  SetFilePointer(file, kHeaderFilesOffset, nullptr, FILE_BEGIN);
  const DWORD got = ReadHeaderBytes(file, files_offset, 4);
  g_cursor.language_count = ReadU16Le(counts);
  g_cursor.remaining_records = ReadU16Le(counts + 2);
  g_cursor.next_record = ReadU32Le(files_offset);
  if (got == 0) return FailOpen();
  return 1;
}

int WINAPI CloseArchive(DWORD unused) {
  (void)unused;
  // Nothing open (never opened, already closed, or the open failed): close nothing.
  return ClosePackage(&g_cursor);
}

int WINAPI GetFormatName(int type, char* name, char* extension) {
  if (type != kFormatType) return 0;
  lstrcpyA(name, "YAT");
  lstrcpyA(extension, "yat");
  return 1;
}

int WINAPI GetDefaultCommands(int type, DWORD slot, char* command) {
  if (type != kFormatType || slot >= (DWORD)kDefaultCommandSlots) return 0;
  lstrcpyA(command, kDefaultCommands[slot]);
  return 1;
}

} // extern "C"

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

// An OpenArchive that fails after opening the file closes it again, so that whatever
// the host does next nothing stays open.
int FailOpen() {
  CloseHandle(g_cursor.file);
  g_cursor.file = nullptr;
  return 0;
}

} // namespace

extern "C" {

int WINAPI IsArchive(DWORD unused, const unsigned char* data, DWORD count) {
  (void)unused;
  if (count < (DWORD)kHeaderSize) return 0;
  return ReadU32Le(data + kHeaderFirstUid) == kFirstUid &&
                 ReadU32Le(data + kHeaderSecondUid) == kSecondUid &&
                 ReadU16Le(data + kHeaderZeroTestedA) == 0 &&
                 ReadU16Le(data + kHeaderZeroTestedB) == 0 &&
                 ReadU32Le(data + kHeaderZeroTestedC) == 0
             ? 1
             : 0;
}

int WINAPI OpenArchive(const char* path, int* type) {
  HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (file == INVALID_HANDLE_VALUE || file == nullptr) return 0;
  *type = kFormatType;

  // Nothing carries over from an earlier package.
  g_cursor = PackageCursor();
  g_cursor.file = file;
  g_cursor.file_size = GetFileSize(file, nullptr);
  if (g_cursor.file_size < (uint32_t)kHeaderSize) return FailOpen();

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
  if (g_cursor.file == nullptr) return 0;
  const BOOL closed = CloseHandle(g_cursor.file);
  g_cursor.file = nullptr;
  return closed;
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

// CreateFileA and the other calls of fmtmodule/win32_posix.h over one block of memory.
#include "fuzz/memory_platform.h"

#include <string.h>

// Serves Win32 file calls from bytes the caller owns. SetMemoryPackage lends the block,
// CreateFileA hands out a slot of g_files as a handle, and the other file calls find that slot
// through FileOf. The StandIn setters arm failures that ReadFile and SetFilePointer check as they
// count their calls. The state is in plain globals without locking, and SetMemoryPackage leaves
// open handles, counters and armed failures as they were.
const char kMemoryPackagePath[] = "package.yat";

// The file calls are no part of what the fuzzer explores: their branches stay out of
// its coverage, and it does not pay for tracing them.
#define PLATFORM __attribute__((no_sanitize("coverage")))

namespace {

const uint8_t* g_data = nullptr;
size_t g_size = 0;

// A few handles, each with its own position, as separate opens of one file have.
enum { kHandles = 4 };
struct OpenFile {
  bool open;
  uint64_t position;
};
OpenFile g_files[kHandles];
long g_open_handles = 0;

long g_read_calls = 0;
long g_read_fail_at = -1;
long g_read_fail_from = -1;
long g_seek_calls = 0;
long g_seek_fail_at = -1;

// A handle is its slot number plus 1, so slot 0 is not mistaken for a null handle. A closed slot
// gives null as well.
PLATFORM OpenFile* FileOf(HANDLE handle) {
  const intptr_t slot = (intptr_t)handle - 1;
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE || slot < 0 || slot >= kHandles ||
      !g_files[slot].open)
    return nullptr;
  return &g_files[slot];
}

// Compares the call's number before the increment: with both values at 5, this call fails, the
// counter goes to 6 and the fault is disarmed, so it comes once.
PLATFORM bool FaultDue(long* calls, long* fail_at) {
  const long call = (*calls)++;
  if (*fail_at < 0 || call != *fail_at) return false;
  *fail_at = -1;
  return true;
}

} // namespace

PLATFORM void SetMemoryPackage(const uint8_t* data, size_t size) {
  g_data = data;
  g_size = size;
}

PLATFORM HANDLE WINAPI CreateFileA(LPCSTR name, DWORD access, DWORD share_mode, void* security,
                                   DWORD creation, DWORD flags, HANDLE template_file) {
  (void)share_mode;
  (void)flags;
  if (name == nullptr || access != GENERIC_READ || creation != OPEN_EXISTING ||
      security != nullptr || template_file != nullptr || strcmp(name, kMemoryPackagePath) != 0)
    return INVALID_HANDLE_VALUE;
  for (intptr_t slot = 0; slot < kHandles; ++slot) {
    if (g_files[slot].open) continue;
    g_files[slot] = OpenFile{true, 0};
    ++g_open_handles;
    return (HANDLE)(slot + 1);
  }
  return INVALID_HANDLE_VALUE;
}

PLATFORM DWORD WINAPI GetFileSize(HANDLE file, LPDWORD size_high) {
  if (FileOf(file) == nullptr) return INVALID_FILE_SIZE;
  if (size_high != nullptr) *size_high = (DWORD)((uint64_t)g_size >> 32);
  return (DWORD)g_size;
}

PLATFORM DWORD WINAPI SetFilePointer(HANDLE file, LONG distance, PLONG distance_high,
                                     DWORD method) {
  // Comes before the handle check, so a call with a bad handle uses up a number too.
  if (FaultDue(&g_seek_calls, &g_seek_fail_at)) return INVALID_SET_FILE_POINTER;
  OpenFile* open = FileOf(file);
  if (open == nullptr || distance_high != nullptr) return INVALID_SET_FILE_POINTER;
  int64_t base;
  if (method == FILE_BEGIN)
    base = 0;
  else if (method == FILE_CURRENT)
    base = (int64_t)open->position;
  else
    return INVALID_SET_FILE_POINTER;
  const int64_t target = base + distance;
  // The failure value is itself a DWORD, so that position cannot be reported and is refused. A
  // target past the end of the data is accepted.
  if (target < 0 || target >= (int64_t)INVALID_SET_FILE_POINTER) return INVALID_SET_FILE_POINTER;
  open->position = (uint64_t)target;
  return (DWORD)target;
}

PLATFORM BOOL WINAPI ReadFile(HANDLE file, LPVOID buffer, DWORD to_read, LPDWORD delivered,
                              void* overlapped) {
  if (delivered == nullptr || overlapped != nullptr) return FALSE;
  *delivered = 0;
  // Taken before FaultDue raises the counter, so both fault checks see the same call number.
  const long call = g_read_calls;
  if (FaultDue(&g_read_calls, &g_read_fail_at)) return FALSE;
  if (g_read_fail_from >= 0 && call >= g_read_fail_from) return FALSE;
  OpenFile* open = FileOf(file);
  if (open == nullptr || (buffer == nullptr && to_read != 0)) return FALSE;
  // Guards the unsigned subtraction when the position is past the end. With 100 bytes, position 90
  // and 20 requested, 10 are delivered; at the end the read succeeds with 0.
  const uint64_t left = open->position < g_size ? g_size - open->position : 0;
  const DWORD got = left < to_read ? (DWORD)left : to_read;
  if (got != 0) memcpy(buffer, g_data + open->position, got);
  open->position += got;
  *delivered = got;
  return TRUE;
}

PLATFORM BOOL WINAPI CloseHandle(HANDLE object) {
  OpenFile* open = FileOf(object);
  if (open == nullptr) return FALSE;
  // Frees the slot, so a later CreateFileA can return the same handle value.
  open->open = false;
  --g_open_handles;
  return TRUE;
}

PLATFORM LPSTR WINAPI lstrcpyA(LPSTR to, LPCSTR from) {
  if (to == nullptr || from == nullptr) return nullptr;
  LPSTR at = to;
  while ((*at++ = *from++) != '\0') {
  }
  return to;
}

PLATFORM long StandInOpenHandles() { return g_open_handles; }

PLATFORM void StandInFailReadAt(long n) { g_read_fail_at = n < 0 ? -1 : g_read_calls + n; }

// Unlike the single failure, this one stays armed until a negative n clears it.
PLATFORM void StandInFailReadsFrom(long n) { g_read_fail_from = n < 0 ? -1 : g_read_calls + n; }

PLATFORM void StandInFailSeekAt(long n) { g_seek_fail_at = n < 0 ? -1 : g_seek_calls + n; }

// The Win32 file calls that the module makes, served by POSIX descriptors: only regular
// files open, and no open ever waits.
#include "fmtmodule/win32_posix.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

#ifdef YAT_TEST_HOOKS
long g_open_handles = 0;
long g_read_calls = 0;
long g_read_fail_at = -1;
long g_read_fail_from = -1; // every ReadFile from this call on fails
long g_seek_calls = 0;
long g_seek_fail_at = -1;
#endif

// A handle is the descriptor plus one, so that neither null nor INVALID_HANDLE_VALUE
// can ever name an open file.
HANDLE HandleOf(int fd) { return (HANDLE)(intptr_t)(fd + 1); }

int DescriptorOf(HANDLE handle) {
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return -1;
  const intptr_t value = (intptr_t)handle - 1;
  return value >= 0 && value <= 0x7FFFFFFF ? (int)value : -1;
}

// The test controls' counts and faults; without YAT_TEST_HOOKS nothing counts or fails.
#ifdef YAT_TEST_HOOKS
bool FaultDue(long* calls, long* fail_at) {
  const long call = (*calls)++;
  if (*fail_at < 0 || call != *fail_at) return false;
  *fail_at = -1;
  return true;
}
bool SeekFails() { return FaultDue(&g_seek_calls, &g_seek_fail_at); }
bool ReadFails() {
  const long call = g_read_calls;
  if (FaultDue(&g_read_calls, &g_read_fail_at)) return true;
  return g_read_fail_from >= 0 && call >= g_read_fail_from;
}
void CountOpenHandles(long change) { g_open_handles += change; }
#else
bool SeekFails() { return false; }
bool ReadFails() { return false; }
void CountOpenHandles(long) {}
#endif

} // namespace

HANDLE WINAPI CreateFileA(LPCSTR name, DWORD access, DWORD share_mode, void* security,
                          DWORD creation, DWORD flags, HANDLE template_file) {
  (void)share_mode; // POSIX has no share modes; others may read the file anyway
  if (name == nullptr || access != GENERIC_READ || creation != OPEN_EXISTING ||
      security != nullptr || template_file != nullptr)
    return INVALID_HANDLE_VALUE;
  // Only regular files open, as a package can be nothing else. A FIFO would block the
  // open until a writer came, and a device could act on being opened, so neither is
  // opened at all; the open itself does not block either, in case something else
  // takes the name between the two looks, and what was opened is looked at again.
  struct stat info;
  if (stat(name, &info) != 0 || !S_ISREG(info.st_mode)) return INVALID_HANDLE_VALUE;
  int fd;
  do fd = open(name, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return INVALID_HANDLE_VALUE;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || fcntl(fd, F_SETFL, 0) != 0) {
    close(fd);
    return INVALID_HANDLE_VALUE;
  }
#ifdef POSIX_FADV_SEQUENTIAL
  if (flags & FILE_FLAG_SEQUENTIAL_SCAN) posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
#else
  (void)flags;
#endif
  CountOpenHandles(1);
  return HandleOf(fd);
}

DWORD WINAPI GetFileSize(HANDLE file, LPDWORD size_high) {
  struct stat info;
  const int fd = DescriptorOf(file);
  if (fd < 0 || fstat(fd, &info) != 0) return INVALID_FILE_SIZE;
  const uint64_t size = (uint64_t)info.st_size;
  if (size_high != nullptr) *size_high = (DWORD)(size >> 32);
  return (DWORD)size;
}

DWORD WINAPI SetFilePointer(HANDLE file, LONG distance, PLONG distance_high, DWORD method) {
  if (SeekFails()) return INVALID_SET_FILE_POINTER;
  const int fd = DescriptorOf(file);
  if (fd < 0 || distance_high != nullptr) return INVALID_SET_FILE_POINTER;
  int64_t base;
  if (method == FILE_BEGIN) {
    base = 0;
  } else if (method == FILE_CURRENT) {
    const off_t current = lseek(fd, 0, SEEK_CUR);
    if (current < 0) return INVALID_SET_FILE_POINTER;
    base = (int64_t)current;
  } else {
    return INVALID_SET_FILE_POINTER;
  }
  // The 32-bit form fails for a negative position and for one that does not fit in the
  // result; a position past the end of the file is fine.
  const int64_t target = base + distance;
  if (target < 0 || target >= (int64_t)INVALID_SET_FILE_POINTER) return INVALID_SET_FILE_POINTER;
  if (lseek(fd, (off_t)target, SEEK_SET) < 0) return INVALID_SET_FILE_POINTER;
  return (DWORD)target;
}

BOOL WINAPI ReadFile(HANDLE file, LPVOID buffer, DWORD to_read, LPDWORD delivered,
                     void* overlapped) {
  if (delivered == nullptr || overlapped != nullptr) return FALSE;
  *delivered = 0;
  if (ReadFails()) return FALSE;
  const int fd = DescriptorOf(file);
  if (fd < 0 || (buffer == nullptr && to_read != 0)) return FALSE;
  unsigned char* at = static_cast<unsigned char*>(buffer);
  DWORD total = 0;
  while (total < to_read) {
    const ssize_t got = read(fd, at + total, to_read - total);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return FALSE;
    if (got == 0) break; // end of file
    total += (DWORD)got;
  }
  *delivered = total;
  return TRUE;
}

BOOL WINAPI CloseHandle(HANDLE object) {
  const int fd = DescriptorOf(object);
  if (fd < 0 || close(fd) != 0) return FALSE;
  CountOpenHandles(-1);
  return TRUE;
}

LPSTR WINAPI lstrcpyA(LPSTR to, LPCSTR from) {
  if (to == nullptr || from == nullptr) return nullptr;
  LPSTR at = to;
  while ((*at++ = *from++) != '\0') {
  }
  return to;
}

#ifdef YAT_TEST_HOOKS
long StandInOpenHandles() { return g_open_handles; }

void StandInFailReadAt(long n) { g_read_fail_at = n < 0 ? -1 : g_read_calls + n; }

void StandInFailReadsFrom(long n) { g_read_fail_from = n < 0 ? -1 : g_read_calls + n; }

void StandInFailSeekAt(long n) { g_seek_fail_at = n < 0 ? -1 : g_seek_calls + n; }
#endif

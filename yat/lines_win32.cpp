// The lock of whole lines on Windows: LockFileEx on the file behind standard output,
// which belongs to the process and its handle; a pipe or a console takes none.
#include <windows.h>

#include "yat/lines.h"

namespace {

// A byte no file reaches, so that the lock, which Windows enforces on the bytes it
// covers, keeps no write of data from any process.
const DWORD kLineLockHigh = 0x40000000;

} // namespace

bool HoldStandardOutputLines() {
  const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  if (output == INVALID_HANDLE_VALUE || output == nullptr || GetFileType(output) != FILE_TYPE_DISK)
    return false;
  OVERLAPPED at = {};
  at.OffsetHigh = kLineLockHigh;
  return LockFileEx(output, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &at) != 0;
}

void ReleaseStandardOutputLines() {
  OVERLAPPED at = {};
  at.OffsetHigh = kLineLockHigh;
  UnlockFileEx(GetStdHandle(STD_OUTPUT_HANDLE), 0, 1, 0, &at);
}

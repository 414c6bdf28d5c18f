// The lock of whole lines on POSIX: fcntl's record lock, which belongs to the process.
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include "yat/lines.h"

namespace {

// A byte no file reaches, so that the lock keeps nothing from the file's data and from
// the locks that other programs take on it.
const off_t kLineLockByte = (off_t)1 << (sizeof(off_t) * 8 - 2);

bool LockLines(short type) {
  struct flock lock = {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = kLineLockByte;
  lock.l_len = 1;
  for (;;) {
    if (fcntl(1, type == F_UNLCK ? F_SETLK : F_SETLKW, &lock) == 0) return true;
    if (errno != EINTR) return false;
  }
}

} // namespace

bool HoldStandardOutputLines() { return LockLines(F_WRLCK); }

void ReleaseStandardOutputLines() { LockLines(F_UNLCK); }

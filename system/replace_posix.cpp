// Replacing a file on POSIX: an exclusive temporary renamed over the target (for a new
// file on Linux, a file without a name linked at it), and the signal handlers that
// remove a live temporary before the run ends.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "system/names.h"
#include "system/replace.h"

namespace {

// One in-kernel copy at a time moves at most this much, so that a signal is seen soon.
const size_t kKernelChunk = 16u << 20;
const uint64_t kPageSize = 4096;

// The live temporary. The run has at most one at a time; its name is stored before it
// becomes live, so the handler needs nothing but unlink.
char g_temp_name[64];
unsigned long g_temp_counter = 0;
volatile sig_atomic_t g_temp_live = 0;
// What fopen would give a new file: 0666 less the umask, and the process ID in the
// temporaries' names, both read when a run starts.
unsigned g_new_file_mode = 0644;
long g_pid = 0;

// Every signal that can be caught and whose default ends the process. SIGXFSZ is not
// among them: it is ignored, so that a file too large fails as a write.
const int kEndSignals[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGPIPE,   SIGALRM, SIGTERM,
                           SIGUSR1, SIGUSR2, SIGXCPU, SIGVTALRM, SIGPROF};
const int kEndSignalCount = sizeof kEndSignals / sizeof kEndSignals[0];
struct sigaction g_saved_actions[kEndSignalCount];
bool g_guarded[kEndSignalCount];

// Removes the temporary, puts back what the signal did before and raises it again: the
// run ends as the signal would have ended it, without a file left behind.
void EndBySignal(int signal_number) {
  const int saved_errno = errno;
  if (g_temp_live) unlink(g_temp_name);
  g_temp_live = 0;
  for (int i = 0; i < kEndSignalCount; ++i)
    if (kEndSignals[i] == signal_number) sigaction(signal_number, &g_saved_actions[i], nullptr);
  raise(signal_number); // delivered when this handler returns
  errno = saved_errno;
}

sigset_t EndSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal_number : kEndSignals) sigaddset(&set, signal_number);
  return set;
}

void GuardTemporaries(bool on) {
  for (int i = 0; i < kEndSignalCount; ++i) {
    if (!on) {
      if (g_guarded[i]) sigaction(kEndSignals[i], &g_saved_actions[i], nullptr);
      g_guarded[i] = false;
      continue;
    }
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = EndBySignal;
    action.sa_mask = EndSignals();
    action.sa_flags = SA_RESTART;
    // A signal that the caller set to be ignored stays ignored.
    g_guarded[i] = sigaction(kEndSignals[i], nullptr, &g_saved_actions[i]) == 0 &&
                   g_saved_actions[i].sa_handler != SIG_IGN &&
                   sigaction(kEndSignals[i], &action, nullptr) == 0;
  }
}

int Descriptor(const Replacement* replacement) { return (int)replacement->handle; }

// Whether a file without a name can be made and then linked through /proc: decided once
// per run, and dropped for the run when the file system cannot make one.
bool g_unnamed_files = false;

bool OpenUnnamed(Replacement* replacement) {
#if defined(O_TMPFILE)
  if (!g_unnamed_files) return false;
  const int fd = open(".", O_WRONLY | O_TMPFILE | O_NOCTTY | O_CLOEXEC, 0600);
  if (fd < 0) {
    if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) g_unnamed_files = false;
    return false;
  }
  replacement->handle = fd;
  replacement->unnamed = true;
  return true;
#else
  (void)replacement;
  return false;
#endif
}

// The unnamed file takes the name, which must still be free: a file that appeared there
// since the check is not replaced unasked.
bool LinkUnnamed(int fd, const char* name) {
  char path[40];
  snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
  return linkat(AT_FDCWD, path, AT_FDCWD, name, AT_SYMLINK_FOLLOW) == 0;
}

} // namespace

void StartReplacing() {
  const mode_t mask = umask(0);
  umask(mask);
  g_new_file_mode = 0666 & ~mask;
  g_pid = (long)getpid();
  g_unnamed_files = access("/proc/self/fd", X_OK) == 0;
  GuardTemporaries(true);
}

void StopReplacing() { GuardTemporaries(false); }

// Asks the file system, opens nothing: a FIFO at the name would hold the open, a device
// would see it. A link counts as what it points at, and a dangling one as nothing.
bool NameExists(const char* name) {
  struct stat info;
  if (lstat(name, &info) != 0) return false;
  if (!S_ISLNK(info.st_mode) || stat(name, &info) == 0) return true;
  return errno != ENOENT && errno != ENOTDIR && errno != ELOOP;
}

// Only a regular file or a symbolic link at the name is replaced. A link is the name's
// own entry: it is replaced, never opened, so nothing is written where it points. An
// existing file is tested for writing by opening it without emptying it (access() would
// say yes to root for any file); O_NONBLOCK and O_NOFOLLOW keep that open from waiting
// on a FIFO or following a link that took the file's place since the lstat.
ReplaceStatus BeginReplacement(Replacement* replacement, const char* name) {
  replacement->handle = -1;
  replacement->unnamed = false;
  replacement->replacing = false;
  replacement->keep_owner = false;
  replacement->mode = g_new_file_mode;
  if (name[0] == '\0') return kReplaceOpenFailed;
  struct stat info;
  if (lstat(name, &info) != 0) {
    if (errno != ENOENT) return kReplaceOpenFailed;
  } else if (S_ISLNK(info.st_mode)) {
    replacement->replacing = true;
  } else if (S_ISREG(info.st_mode)) {
    const int fd = open(name, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return kReplaceOpenFailed;
    const bool regular = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    close(fd);
    if (!regular) return kReplaceOpenFailed;
    replacement->replacing = true;
    replacement->keep_owner = true;
    replacement->owner = info.st_uid;
    replacement->group = info.st_gid;
    // Never set-user-ID, set-group-ID or sticky bits for data from a package.
    replacement->mode = info.st_mode & 0777;
  } else {
    return kReplaceOpenFailed; // a directory, FIFO, socket or device stays as it is
  }

  // A new file starts as a file without a name, which takes its name in one step at the
  // commit: nothing to clean up after a signal, and half the directory updates of a
  // named temporary and a rename, which a run of many small files feels.
  if (!replacement->replacing && OpenUnnamed(replacement)) return kReplaceDone;

  // Created exclusively, under a name of this process that no other file has, and
  // readable by its owner alone until its last byte is written. The name counts as live
  // before the open, so that a signal in between cannot leave the file behind; what the
  // handler may unlink then is a name that only this process makes (at worst a
  // temporary that an earlier run of the same process ID left behind).
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    snprintf(g_temp_name, sizeof g_temp_name, ".velkat-%ld-%lu.tmp", g_pid, g_temp_counter++);
    g_temp_live = 1;
    fd = open(g_temp_name, O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0600);
    if (fd < 0) g_temp_live = 0;
    if (fd < 0 && errno != EEXIST) break;
  }
  replacement->handle = fd;
  return fd >= 0 ? kReplaceDone : kReplaceOpenFailed;
}

bool WriteReplacement(Replacement* replacement, const unsigned char* bytes, size_t size) {
  const int fd = Descriptor(replacement);
  while (size > 0) {
    const ssize_t written = write(fd, bytes, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes += written;
    size -= (size_t)written;
  }
  return true;
}

// Where both files allow it, the kernel copies and no data passes through this process:
// a file system that shares extents (btrfs, XFS) or copies on the server (NFS) moves no
// data at all. Only for data that starts on a page boundary, as the output does: any
// other offset makes the kernel shift every byte, split each page's write in two, and
// take half as long again as the loop through the buffer. Reads the source only at
// explicit offsets, so whoever else reads it finds it where they left it.
bool CopyIntoReplacement(Replacement* replacement, int source, uint64_t offset, uint32_t length,
                         uint64_t* done) {
#if defined(__linux__)
  if (source < 0 || offset % kPageSize != 0) return false;
  off64_t from = (off64_t)offset;
  while (*done < length) {
    const uint64_t left = length - *done;
    const ssize_t copied = copy_file_range(source, &from, Descriptor(replacement), nullptr,
                                           left < kKernelChunk ? left : kKernelChunk, 0);
    if (copied < 0 && errno == EINTR) continue;
    if (copied <= 0) return false;
    *done += (uint64_t)copied;
  }
  return true;
#else
  (void)replacement, (void)source, (void)offset, (void)length, (void)done;
  return false;
#endif
}

// The final bits and owner, then the data on the disk when an existing file is to be
// replaced, so that a crash leaves the old file or the new one, never an empty one; a
// new file is not flushed, which would cost a run of many small files dearly. rename
// replaces whatever entry has the name, a symbolic link included, in one step. A
// replaced package stays readable: its open descriptor keeps the old file alive.
ReplaceStatus CommitReplacement(Replacement* replacement, const char* name) {
  const int fd = Descriptor(replacement);
  ReplaceStatus result = kReplaceDone;
  // As root the old owner and group; elsewhere an attempt that fails changes nothing.
  if (replacement->keep_owner) {
    const int ignored = fchown(fd, (uid_t)replacement->owner, (gid_t)replacement->group);
    (void)ignored;
  }
  if (fchmod(fd, (mode_t)replacement->mode) != 0) result = kReplaceOpenFailed;
  // A file system that cannot flush (EINVAL) has nothing to lose in a crash either.
  if (result == kReplaceDone && replacement->replacing && fsync(fd) != 0 && errno != EINVAL)
    result = kReplaceWriteFailed;
  if (replacement->unnamed) {
    const bool linked = result == kReplaceDone && LinkUnnamed(fd, name);
    if (result == kReplaceDone && !linked) result = kReplaceOpenFailed;
    // A deferred write error takes back the name just given: nothing stood there.
    if (close(fd) != 0 && linked) {
      unlink(name);
      result = kReplaceWriteFailed;
    }
    return result;
  }
  // A deferred write error (a full disk on a network file system) shows in the close.
  if (close(fd) != 0 && result == kReplaceDone) result = kReplaceWriteFailed;
  const bool live = g_temp_live != 0;
  if (result == kReplaceDone && (!live || rename(g_temp_name, name) != 0))
    result = kReplaceOpenFailed;
  // Once renamed, the temporary's name is free: a signal before the flag drops finds
  // nothing to unlink.
  if (live && result != kReplaceDone) unlink(g_temp_name);
  g_temp_live = 0;
  return result;
}

void RollbackReplacement(Replacement* replacement) {
  close(Descriptor(replacement));
  if (replacement->unnamed) return; // gone with its descriptor
  if (g_temp_live) unlink(g_temp_name);
  g_temp_live = 0;
}

bool SystemKeepsName(const char*) { return true; }

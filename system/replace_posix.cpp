// Replacing a file on POSIX: an exclusive temporary renamed over the target (for a new
// file, where the system can make one, a file without a name linked at it), every step
// relative to the folder's descriptor, and the signal handlers that remove the live
// temporaries before the run ends.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "system/replace.h"
#include "system/temporaries.h"

const ReplaceFolder kCurrentFolder = AT_FDCWD;

namespace {

// One in-kernel copy at a time moves at most this much, so that a signal is seen soon.
const size_t kKernelChunk = 16u << 20;
const uint64_t kPageSize = 4096;

// What fopen would give a new file: 0666 less the umask, read when a run starts.
unsigned g_new_file_mode = 0644;

// Every signal that can be caught and whose default ends the process. SIGXFSZ is not
// among them: it is ignored, so that a file too large fails as a write.
const int kEndSignals[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGPIPE,   SIGALRM, SIGTERM,
                           SIGUSR1, SIGUSR2, SIGXCPU, SIGVTALRM, SIGPROF};
const int kEndSignalCount = sizeof kEndSignals / sizeof kEndSignals[0];
struct sigaction g_saved_actions[kEndSignalCount];
bool g_guarded[kEndSignalCount];

// Removes every named temporary of the registry (unlinkat is safe in a handler), puts
// back what the signal did before and raises it again: the run ends as the signal would
// have ended it, without a file left behind.
void EndBySignal(int signal_number) {
  const int saved_errno = errno;
  for (Replacement* live = FirstLiveTemporary(); live != nullptr; live = live->next)
    if (live->named) unlinkat((int)live->folder, live->temp_name, 0);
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
int Folder(ReplaceFolder folder) { return (int)folder; }

// Whether a file without a name can be made and then linked through /proc: decided once
// per run, and dropped for the run when the file system cannot make one.
bool g_unnamed_files = false;

bool OpenUnnamed(Replacement* replacement) {
#if defined(O_TMPFILE)
  if (!g_unnamed_files) return false;
  const int fd =
      openat(Folder(replacement->folder), ".", O_WRONLY | O_TMPFILE | O_NOCTTY | O_CLOEXEC, 0600);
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
bool LinkUnnamed(int fd, ReplaceFolder folder, const char* name) {
  char path[40];
  snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
  return linkat(AT_FDCWD, path, Folder(folder), name, AT_SYMLINK_FOLLOW) == 0;
}

// Created exclusively, and readable by its owner alone until its last byte is written.
TemporaryAttempt CreateExclusive(Replacement* replacement, void*) {
  const int fd = openat(Folder(replacement->folder), replacement->temp_name,
                        O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0600);
  if (fd >= 0) {
    replacement->handle = fd;
    return kTemporaryMade;
  }
  return errno == EEXIST ? kTemporaryNameTaken : kTemporaryFailed;
}

// Out of the registry, its name no longer this run's.
void Finish(Replacement* replacement) {
  ForgetTemporaryName(replacement);
  LeaveTemporary(replacement);
  replacement->handle = -1;
  replacement->state = kReplacementGone;
}

} // namespace

void StartReplacing(const char* tag) {
  const mode_t mask = umask(0);
  umask(mask);
  g_new_file_mode = 0666 & ~mask;
  NameTemporaries(tag, (unsigned long)getpid());
  g_unnamed_files = access("/proc/self/fd", X_OK) == 0;
  GuardTemporaries(true);
}

void StopReplacing() { GuardTemporaries(false); }

// Asks the file system, opens nothing: a FIFO at the name would hold the open, a device
// would see it. A link counts as what it points at, and a dangling one as nothing.
bool NameExists(ReplaceFolder folder, const char* name) {
  struct stat info;
  if (fstatat(Folder(folder), name, &info, AT_SYMLINK_NOFOLLOW) != 0) return false;
  if (!S_ISLNK(info.st_mode) || fstatat(Folder(folder), name, &info, 0) == 0) return true;
  return errno != ENOENT && errno != ENOTDIR && errno != ELOOP;
}

// Only a regular file or a symbolic link at the name is replaced. A link is the name's
// own entry: it is replaced, never opened, so nothing is written where it points. An
// existing file is tested for writing by opening it without emptying it (access() would
// say yes to root for any file); O_NONBLOCK and O_NOFOLLOW keep that open from waiting
// on a FIFO or following a link that took the file's place since the lstat.
ReplaceStatus BeginReplacement(Replacement* replacement, ReplaceFolder folder, const char* name) {
  if (replacement->state == kReplacementActive) return kReplaceOpenFailed;
  *replacement = Replacement();
  replacement->folder = folder;
  replacement->mode = g_new_file_mode;
  if (name[0] == '\0') return kReplaceOpenFailed;
  struct stat info;
  if (fstatat(Folder(folder), name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno != ENOENT) return kReplaceOpenFailed;
  } else if (S_ISLNK(info.st_mode)) {
    replacement->replacing = true;
  } else if (S_ISREG(info.st_mode)) {
    const int fd =
        openat(Folder(folder), name, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC);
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
  EnterTemporary(replacement);
  if ((replacement->replacing || !OpenUnnamed(replacement)) &&
      !MakeNamedTemporary(replacement, CreateExclusive, nullptr)) {
    LeaveTemporary(replacement);
    return kReplaceOpenFailed;
  }
  replacement->state = kReplacementActive;
  return kReplaceDone;
}

bool WriteReplacement(Replacement* replacement, const unsigned char* bytes, size_t size) {
  if (replacement->state != kReplacementActive) return false;
  replacement->flushed = false;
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
  if (replacement->state != kReplacementActive) return false;
#if defined(YAT_HAVE_COPY_FILE_RANGE)
  if (source < 0 || offset % kPageSize != 0) return false;
  replacement->flushed = false;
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
  (void)source, (void)offset, (void)length, (void)done, (void)kKernelChunk, (void)kPageSize;
  return false;
#endif
}

// The writes of the whole batch are started first and then waited for one by one: for
// 1,000 small files a third of what a flush of each costs, and bounded by the batch's
// own data, where syncfs would wait for every file of the file system.
bool FlushReplacements(Replacement* const* batch, size_t count) {
#if defined(SYNC_FILE_RANGE_WRITE)
  for (size_t i = 0; i < count; ++i)
    if (batch[i]->state == kReplacementActive)
      sync_file_range(Descriptor(batch[i]), 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
  bool all = true;
  for (size_t i = 0; i < count; ++i) {
    Replacement* replacement = batch[i];
    if (replacement->state != kReplacementActive) {
      all = false;
      continue;
    }
    // A file system that cannot flush (EINVAL) has nothing to lose in a crash either.
    replacement->flushed = fsync(Descriptor(replacement)) == 0 || errno == EINVAL;
    all = all && replacement->flushed;
  }
  return all;
}

// The final bits and owner, then the data on the disk when an existing file is to be
// replaced, so that a crash leaves the old file or the new one, never an empty one; a
// new file is not flushed, which would cost a run of many small files dearly. rename
// replaces whatever entry has the name, a symbolic link included, in one step. A
// replaced package stays readable: its open descriptor keeps the old file alive.
ReplaceStatus CommitReplacement(Replacement* replacement, ReplaceFolder folder, const char* name) {
  if (replacement->state != kReplacementActive) return kReplaceOpenFailed;
  const int fd = Descriptor(replacement);
  ReplaceStatus result = kReplaceDone;
  // As root the old owner and group; elsewhere an attempt that fails changes nothing.
  if (replacement->keep_owner) {
    const int ignored = fchown(fd, (uid_t)replacement->owner, (gid_t)replacement->group);
    (void)ignored;
  }
  if (fchmod(fd, (mode_t)replacement->mode) != 0) result = kReplaceOpenFailed;
  if (result == kReplaceDone && replacement->replacing && !replacement->flushed && fsync(fd) != 0 &&
      errno != EINVAL)
    result = kReplaceWriteFailed;
  if (replacement->unnamed) {
    const bool linked = result == kReplaceDone && LinkUnnamed(fd, folder, name);
    if (result == kReplaceDone && !linked) result = kReplaceRenameFailed;
    // A deferred write error takes back the name just given: nothing stood there.
    if (close(fd) != 0 && linked) {
      unlinkat(Folder(folder), name, 0);
      result = kReplaceWriteFailed;
    }
    Finish(replacement);
    return result;
  }
  // A deferred write error (a full disk on a network file system) shows in the close.
  if (close(fd) != 0 && result == kReplaceDone) result = kReplaceWriteFailed;
  if (result == kReplaceDone &&
      renameat(Folder(replacement->folder), replacement->temp_name, Folder(folder), name) != 0)
    result = kReplaceRenameFailed;
  // Once renamed, the temporary's name is free: a signal before Finish finds nothing to
  // unlink.
  if (result != kReplaceDone) unlinkat(Folder(replacement->folder), replacement->temp_name, 0);
  Finish(replacement);
  return result;
}

void RollbackReplacement(Replacement* replacement) {
  if (replacement->state != kReplacementActive) return;
  close(Descriptor(replacement));
  if (replacement->named) unlinkat(Folder(replacement->folder), replacement->temp_name, 0);
  Finish(replacement);
}

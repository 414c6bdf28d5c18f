// Replacing a file on POSIX: a temporary in the target's folder (a file without a name
// where the system can make one) that takes the name at the commit, every step relative
// to the folder's descriptor, the old file's owner, group, extended attributes and bits
// carried over, and the signal handlers that remove the live temporaries before the run
// ends.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#if defined(YAT_HAVE_XATTR)
#include <sys/xattr.h>
#endif

#include "system/attributes.h"
#include "system/folders.h"
#include "system/replace.h"
#include "system/temporaries.h"

namespace {

// One in-kernel copy at a time moves at most this much, so that a signal is seen soon.
const size_t kKernelChunk = 16u << 20;
const uint64_t kPageSize = 4096;

// --- Signals ---------------------------------------------------------------------------

// The signals whose default action leaves the process running, or that cannot be
// caught; every other one ends it, the real-time signals and the faults included.
bool EndsTheProcess(int signal_number) {
  switch (signal_number) {
  case SIGKILL:
  case SIGSTOP:
  case SIGCHLD:
  case SIGCONT:
  case SIGURG:
  case SIGWINCH:
  case SIGTSTP:
  case SIGTTIN:
  case SIGTTOU: return false;
  default: break;
  }
#if defined(SIGINFO)
  if (signal_number == SIGINFO) return false;
#endif
  return true;
}

struct sigaction g_saved_actions[NSIG];
bool g_guarded[NSIG];

// Removes every named temporary of the registry (unlinkat is safe in a handler), puts
// back what the signal did before and raises it again: the run ends as the signal would
// have ended it, without a file left behind. The signal stays blocked until the handler
// returns, and is delivered then.
void EndBySignal(int signal_number) {
  const int saved_errno = errno;
  for (Replacement* live = FirstLiveTemporary(); live != nullptr; live = live->next)
    if (live->named) unlinkat((int)live->folder, live->temp_name, 0);
  sigaction(signal_number, &g_saved_actions[signal_number], nullptr);
  raise(signal_number);
  errno = saved_errno;
}

// Every signal from 1 to NSIG - 1 that ends the process. One that the caller ignores
// stays ignored: SIGXFSZ, which velkat ignores so that a file too large fails as a
// write, and whatever the caller's own parent chose. The few that the C library keeps
// for itself refuse the handler and stay as they are.
void GuardTemporaries(bool on) {
  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_handler = EndBySignal;
  sigfillset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
    if (!on) {
      if (g_guarded[signal_number])
        sigaction(signal_number, &g_saved_actions[signal_number], nullptr);
      g_guarded[signal_number] = false;
      continue;
    }
    // One call a signal where the caller ignores none: a signal in the moment before an
    // ignored one is put back finds no temporary yet, and is ignored by the handler too.
    struct sigaction* saved = &g_saved_actions[signal_number];
    g_guarded[signal_number] =
        EndsTheProcess(signal_number) && sigaction(signal_number, &action, saved) == 0;
    if (g_guarded[signal_number] && saved->sa_handler == SIG_IGN) {
      sigaction(signal_number, saved, nullptr);
      g_guarded[signal_number] = false;
    }
  }
}

// --- Temporaries -----------------------------------------------------------------------

int Descriptor(const Replacement* replacement) { return (int)replacement->handle; }
int Folder(ReplaceFolder folder) { return (int)folder; }

// Notes the step that failed and errno, and hands back the status.
ReplaceStatus Failed(Replacement* replacement, ReplaceStep step, ReplaceStatus status) {
  replacement->failed_step = step;
  replacement->error = errno;
  return status;
}

NameHolder HolderOf(mode_t mode) {
  if (S_ISREG(mode)) return kHoldsFile;
  if (S_ISLNK(mode)) return kHoldsLink;
  if (S_ISDIR(mode)) return kHoldsFolder;
  if (S_ISFIFO(mode)) return kHoldsFifo;
  if (S_ISSOCK(mode)) return kHoldsSocket;
  return kHoldsDevice;
}

// The mode a temporary is created with. One that will replace a file is readable and
// writable by its owner alone while it is filled, and gets the old file's bits at the
// commit. A new file is created as fopen creates one, so that the umask or the folder's
// default ACL decide, and nothing changes it afterwards.
mode_t CreationMode(const Replacement* replacement) {
  return replacement->keep_owner ? 0600 : 0666;
}

// Whether files without a name can be made and given a name through /proc/self/fd:
// tried on the first one of a run (a /proc that is hidden, or not the system's, gives
// no name or another file's), and dropped for the run when either fails.
enum UnnamedFiles { kUnnamedUntried, kUnnamedWork, kUnnamedFail };
UnnamedFiles g_unnamed_files = kUnnamedUntried;

// Whether linkat takes the descriptor itself (AT_EMPTY_PATH): root may, and since Linux
// 6.10 anyone for a file it opened itself; elsewhere it fails with ENOENT, and the name
// goes through /proc/self/fd, a walk of /proc and its magic link for every file.
enum EmptyPathLinks { kEmptyPathUntried, kEmptyPathWork, kEmptyPathRefused };
EmptyPathLinks g_empty_path_links = kEmptyPathUntried;

// Links the file open as fd at name in folder, which must be free.
int LinkUnnamed(int fd, int folder, const char* name) {
#if defined(AT_EMPTY_PATH)
  if (g_empty_path_links != kEmptyPathRefused) {
    if (linkat(fd, "", folder, name, AT_EMPTY_PATH) == 0) {
      g_empty_path_links = kEmptyPathWork;
      return 0;
    }
    if (errno != ENOENT && errno != EPERM) return -1;
    if (g_empty_path_links == kEmptyPathUntried) g_empty_path_links = kEmptyPathRefused;
  }
#endif
  char path[40];
  snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
  return linkat(AT_FDCWD, path, folder, name, AT_SYMLINK_FOLLOW);
}

// For MakeNamedTemporary: the unnamed file under the temporary's name.
TemporaryAttempt LinkUnnamedAsTemporary(Replacement* replacement, void*) {
  if (LinkUnnamed(Descriptor(replacement), Folder(replacement->folder), replacement->temp_name) ==
      0)
    return kTemporaryMade;
  return errno == EEXIST ? kTemporaryNameTaken : kTemporaryFailed;
}

// Whether a name given through /proc is the file's own: an empty file without a name
// (not the temporary, which once named and unnamed again could not take a name any
// more) is linked under a temporary name, compared by identity, and removed again.
bool UnnamedFilesTakeNames(Replacement* replacement, int flags) {
  const int folder = Folder(replacement->folder);
  const int probe = openat(folder, ".", flags, 0600);
  if (probe < 0) return false;
  const intptr_t handle = replacement->handle;
  replacement->handle = probe;
  struct stat unnamed;
  struct stat linked;
  bool same = fstat(probe, &unnamed) == 0 &&
              MakeNamedTemporary(replacement, LinkUnnamedAsTemporary, nullptr);
  if (same) {
    same = fstatat(folder, replacement->temp_name, &linked, AT_SYMLINK_NOFOLLOW) == 0 &&
           linked.st_dev == unnamed.st_dev && linked.st_ino == unnamed.st_ino;
    unlinkat(folder, replacement->temp_name, 0);
    ForgetTemporaryName(replacement);
  }
  close(probe);
  replacement->handle = handle;
  return same;
}

bool OpenUnnamed(Replacement* replacement) {
#if defined(O_TMPFILE)
  if (g_unnamed_files == kUnnamedFail) return false;
  const int flags = O_WRONLY | O_TMPFILE | O_NOCTTY | O_CLOEXEC;
  const int fd = openat(Folder(replacement->folder), ".", flags, CreationMode(replacement));
  if (fd < 0) {
    // A file system that cannot make one (FUSE, an older kernel). Another folder could
    // be on one that can, but a run seldom mixes them.
    if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) g_unnamed_files = kUnnamedFail;
    return false;
  }
  replacement->handle = fd;
  if (g_unnamed_files == kUnnamedUntried)
    g_unnamed_files = UnnamedFilesTakeNames(replacement, flags) ? kUnnamedWork : kUnnamedFail;
  if (g_unnamed_files == kUnnamedFail) {
    close(fd);
    replacement->handle = -1;
    return false;
  }
  replacement->unnamed = true;
  return true;
#else
  (void)replacement;
  return false;
#endif
}

// Created exclusively under a fresh name.
TemporaryAttempt CreateExclusive(Replacement* replacement, void*) {
  const int fd =
      openat(Folder(replacement->folder), replacement->temp_name,
             O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, CreationMode(replacement));
  if (fd >= 0) {
    replacement->handle = fd;
    return kTemporaryMade;
  }
  return errno == EEXIST ? kTemporaryNameTaken : kTemporaryFailed;
}

// A named temporary takes a name that was free without replacing what may have appeared
// there since: in one step where the file system can, else as a second link and the
// removal of the first. Never a plain rename, which would replace the newcomer.
bool TakeFreeName(int temp_folder, const char* temp, int folder, const char* name) {
#if defined(RENAME_NOREPLACE)
  if (renameat2(temp_folder, temp, folder, name, RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return false;
#endif
  if (linkat(temp_folder, temp, folder, name, 0) != 0) return false;
  unlinkat(temp_folder, temp, 0);
  return true;
}

// --- What a replaced file keeps --------------------------------------------------------

// The extended attributes of the old file that a new one keeps (AttributeCarriesOver:
// its access control list, the user's own; no capability, label or seal), by
// descriptor. One that cannot be read or set is left out, as the owner is where it
// cannot be kept.
void CopyExtendedAttributes(int from, int to) {
#if defined(YAT_HAVE_XATTR)
  char names[64 * 1024]; // the longest list the kernel hands out
  char value[64 * 1024]; // and the largest value
  const ssize_t size = flistxattr(from, names, sizeof names);
  for (ssize_t at = 0; at < size; at += (ssize_t)strlen(names + at) + 1) {
    if (!AttributeCarriesOver(names + at)) continue;
    const ssize_t length = fgetxattr(from, names + at, value, sizeof value);
    if (length < 0) continue;
    const int ignored = fsetxattr(to, names + at, value, (size_t)length, 0);
    (void)ignored;
  }
#else
  (void)from, (void)to;
#endif
}

// The extended attributes of the old file at the name in folder, while it still has the
// name: read by a path through /proc/self/fd (one list, and a read for each attribute
// that carries over), so that no descriptor is held for the old file while it waits in
// a batch; where /proc does not answer, from the file opened for reading.
void CopyAttributesOfName(int folder, const char* name, int to) {
#if defined(YAT_HAVE_XATTR)
  char path[64 + kTemporaryNameSize];
  if (folder == AT_FDCWD)
    snprintf(path, sizeof path, "%s", name);
  else
    snprintf(path, sizeof path, "/proc/self/fd/%d/%s", folder, name);
  char names[64 * 1024]; // the longest list the kernel hands out
  const ssize_t size = llistxattr(path, names, sizeof names);
  if (size < 0 && (errno == ENOENT || errno == ENOTDIR)) {
    const int fd = openat(folder, name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
      CopyExtendedAttributes(fd, to);
      close(fd);
    }
    return;
  }
  char value[64 * 1024]; // and the largest value
  for (ssize_t at = 0; at < size; at += (ssize_t)strlen(names + at) + 1) {
    if (!AttributeCarriesOver(names + at)) continue;
    const ssize_t length = lgetxattr(path, names + at, value, sizeof value);
    if (length < 0) continue;
    const int ignored = fsetxattr(to, names + at, value, (size_t)length, 0);
    (void)ignored;
  }
#else
  (void)folder, (void)name, (void)to;
#endif
}

// The old file's owner and group where the user may (root both, a member of the file's
// group the group alone); then its extended attributes, after the owner, whose change
// would drop a file capability; then its bits, which agree with an ACL just set.
bool KeepWhatTheOldFileHad(const Replacement* replacement, int fd, int folder, const char* name) {
  if (fchown(fd, (uid_t)replacement->owner, (gid_t)replacement->group) != 0) {
    const int ignored = fchown(fd, (uid_t)-1, (gid_t)replacement->group);
    (void)ignored;
  }
  CopyAttributesOfName(folder, name, fd);
  return fchmod(fd, (mode_t)replacement->mode) == 0;
}

// Out of the registry, its name no longer this run's, the old file let go.
void Finish(Replacement* replacement, ReplacementState state) {
  ForgetTemporaryName(replacement);
  LeaveTemporary(replacement);
  replacement->handle = -1;
  replacement->state = state;
}

// The unnamed file at the name: directly where the name was free (a file that appeared
// there since stays), else under a fresh temporary name renamed over the target, so a
// named temporary exists only between the link and the rename.
ReplaceStatus NameUnnamed(Replacement* replacement, int folder, const char* name) {
  const int fd = Descriptor(replacement);
  if (!replacement->replacing) {
    if (LinkUnnamed(fd, folder, name) != 0) {
      // A file that appeared at a name that was free stays.
      const ReplaceStatus taken = errno == EEXIST ? kReplaceExists : kReplaceRenameFailed;
      if (taken == kReplaceExists) replacement->holder = kHoldsFile;
      Failed(replacement, kStepName, taken);
      close(fd);
      return taken;
    }
    // A deferred write error takes back the name just given: nothing stood there.
    if (close(fd) != 0) {
      Failed(replacement, kStepWrite, kReplaceWriteFailed);
      unlinkat(folder, name, 0);
      return kReplaceWriteFailed;
    }
    return kReplaceDone;
  }
  if (!MakeNamedTemporary(replacement, LinkUnnamedAsTemporary, nullptr)) {
    Failed(replacement, kStepName, kReplaceRenameFailed);
    close(fd);
    return kReplaceRenameFailed;
  }
  const int temp_folder = Folder(replacement->folder);
  ReplaceStatus result = kReplaceDone;
  if (close(fd) != 0) result = Failed(replacement, kStepWrite, kReplaceWriteFailed);
  if (result == kReplaceDone && renameat(temp_folder, replacement->temp_name, folder, name) != 0)
    result = Failed(replacement, kStepName, kReplaceRenameFailed);
  if (result != kReplaceDone) unlinkat(temp_folder, replacement->temp_name, 0);
  return result;
}

// The named temporary at the name: a rename over what stands there, or for a new file a
// step that replaces nothing.
ReplaceStatus NameNamed(Replacement* replacement, int folder, const char* name) {
  const int temp_folder = Folder(replacement->folder);
  const char* temp = replacement->temp_name;
  // A deferred write error (a full disk on a network file system) shows in the close.
  ReplaceStatus result = kReplaceDone;
  if (close(Descriptor(replacement)) != 0)
    result = Failed(replacement, kStepWrite, kReplaceWriteFailed);
  if (result == kReplaceDone &&
      !(replacement->replacing ? renameat(temp_folder, temp, folder, name) == 0
                               : TakeFreeName(temp_folder, temp, folder, name))) {
    const bool taken = !replacement->replacing && errno == EEXIST;
    if (taken) replacement->holder = kHoldsFile;
    result = Failed(replacement, kStepName, taken ? kReplaceExists : kReplaceRenameFailed);
  }
  // Once it has the name, the temporary's is free: a signal before Finish finds nothing
  // to unlink.
  if (result != kReplaceDone) unlinkat(temp_folder, temp, 0);
  return result;
}

// A new file made under its own name is whole once closed; a deferred write error
// removes it again.
ReplaceStatus CloseInPlace(Replacement* replacement) {
  if (close(Descriptor(replacement)) == 0) return kReplaceDone;
  Failed(replacement, kStepWrite, kReplaceWriteFailed);
  unlinkat(Folder(replacement->folder), replacement->temp_name, 0);
  return kReplaceWriteFailed;
}

// Whether the effective user may write the existing file at the name, without emptying
// it: asked of the kernel (faccessat2 with AT_EACCESS, which sees the access control
// list and the capabilities as an open would), one call where an open for writing and
// its close are two, and nothing opened that took the file's place since the lstat.
// Where the kernel, or a filter in front of it, does not take that call, the file is
// opened for writing and closed again; O_NONBLOCK and O_NOFOLLOW keep that open from
// waiting on a FIFO or following a link. A running program's file refuses writing
// (ETXTBSY) but is replaced all the same, as a rename never writes it.
bool MayWriteFile(int folder, const char* name) {
#if defined(SYS_faccessat2)
  if (syscall(SYS_faccessat2, folder, name, W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) == 0)
    return true;
  if (errno == ETXTBSY) return true;
  // EPERM is also what a filter that does not know the call says.
  if (errno != ENOSYS && errno != EPERM && errno != EINVAL) return false;
#endif
  const int fd = openat(folder, name, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return errno == ETXTBSY;
  close(fd);
  return true;
}

// What stands at the name, and whether a replacement may take its place: only a regular
// file the user may write (MayWriteFile) or a symbolic link. A link is the name's own
// entry: it is replaced, never opened, so nothing is written where it points. What the
// old file had comes from the lstat (the caller's, when it has just made it), and its
// extended attributes at the commit.
ReplaceStatus InspectTarget(Replacement* replacement, int folder, const char* name,
                            const NameLook* looked) {
  if (name[0] == '\0') {
    errno = ENOENT;
    return Failed(replacement, kStepLook, kReplaceOpenFailed);
  }
  NameLook look;
  if (looked == nullptr) {
    LookAtName(folder, name, false, &look);
    looked = &look;
  }
  if (looked->holder == kHoldsNothing) {
    if (looked->error == 0) return kReplaceDone;
    errno = looked->error;
    return Failed(replacement, kStepLook, kReplaceOpenFailed);
  }
  replacement->holder = looked->holder;
  // The file system the temporary lies on too, for the batch's flush.
  replacement->device = looked->device;
  if (looked->holder == kHoldsLink) {
    replacement->replacing = true;
    return kReplaceDone;
  }
  if (looked->holder != kHoldsFile) {
    // A directory, FIFO, socket or device stays as it is.
    errno = 0;
    return Failed(replacement, kStepLook, kReplaceOpenFailed);
  }
  if (!MayWriteFile(folder, name)) return Failed(replacement, kStepOldFile, kReplaceOpenFailed);
  replacement->replacing = true;
  replacement->keep_owner = true;
  replacement->owner = looked->owner;
  replacement->group = looked->group;
  // Never set-user-ID, set-group-ID or sticky bits for data from a package.
  replacement->mode = looked->mode & 0777;
  return kReplaceDone;
}

// The temporary of a record that InspectTarget (or BeginNewFile) passed. A file without
// a name where the system can make one: nothing to clean up after any ending, and for a
// new file half the directory updates of a named temporary and a rename, which a run of
// many small files feels. Else a named temporary, created exclusively under a name of
// this process that no other file has.
ReplaceStatus MakeTemporary(Replacement* replacement) {
  EnterTemporary(replacement);
  if (!OpenUnnamed(replacement) && !MakeNamedTemporary(replacement, CreateExclusive, nullptr)) {
    Failed(replacement, kStepTemporary, kReplaceOpenFailed);
    const int error = replacement->error;
    Finish(replacement, kReplacementInactive);
    replacement->error = error;
    return kReplaceOpenFailed;
  }
  replacement->state = kReplacementActive;
  return kReplaceDone;
}

// A file of one write, exclusively under its own name. It enters the registry before it
// exists and is marked as the run's own the instant it does, with every signal held
// back in between: a signal never finds it made and unmarked, nor removes a file of
// the same name that was there before.
ReplaceStatus CreateInPlace(Replacement* replacement, const char* name) {
  const size_t length = strlen(name);
  if (length >= sizeof replacement->temp_name) {
    errno = ENAMETOOLONG;
    return Failed(replacement, kStepTemporary, kReplaceOpenFailed);
  }
  memcpy(replacement->temp_name, name, length + 1);
  replacement->in_place = true;
  sigset_t all;
  sigset_t before;
  sigfillset(&all);
  sigprocmask(SIG_BLOCK, &all, &before);
  EnterTemporary(replacement);
  const int fd = openat(Folder(replacement->folder), name,
                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666);
  const int error = errno;
  if (fd >= 0) {
    replacement->handle = fd;
    replacement->named = 1;
  } else {
    LeaveTemporary(replacement);
  }
  sigprocmask(SIG_SETMASK, &before, nullptr);
  if (fd >= 0) {
    replacement->state = kReplacementActive;
    return kReplaceDone;
  }
  replacement->in_place = false;
  errno = error;
  if (error != EEXIST) return Failed(replacement, kStepTemporary, kReplaceOpenFailed);
  struct stat info;
  replacement->holder = fstatat(Folder(replacement->folder), name, &info, AT_SYMLINK_NOFOLLOW) == 0
                            ? HolderOf(info.st_mode)
                            : kHoldsFile;
  return kReplaceExists;
}

} // namespace

void StartReplacing(const char* tag) {
  NameTemporaries(tag, (unsigned long)getpid());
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

ReplaceStatus BeginReplacement(Replacement* replacement, ReplaceFolder folder, const char* name,
                               const NameLook* looked) {
  if (replacement->state == kReplacementActive) return kReplaceOpenFailed;
  *replacement = Replacement();
  replacement->folder = folder;
  const ReplaceStatus inspected = InspectTarget(replacement, Folder(folder), name, looked);
  if (inspected != kReplaceDone) return inspected;
  return MakeTemporary(replacement);
}

ReplaceStatus ProbeReplacement(Replacement* replacement, ReplaceFolder folder, const char* name) {
  if (replacement->state == kReplacementActive) return kReplaceOpenFailed;
  *replacement = Replacement();
  replacement->folder = folder;
  return InspectTarget(replacement, Folder(folder), name, nullptr);
}

// Whether the name is free is asked before a temporary of many writes is filled, so that
// a run does not copy a large entry only to find the name taken; the commit's step that
// replaces nothing is the test that counts.
ReplaceStatus BeginNewFile(Replacement* replacement, ReplaceFolder folder, const char* name,
                           bool one_write, bool new_folder) {
  if (replacement->state == kReplacementActive) return kReplaceOpenFailed;
  *replacement = Replacement();
  replacement->folder = folder;
  if (name[0] == '\0') {
    errno = ENOENT;
    return Failed(replacement, kStepLook, kReplaceOpenFailed);
  }
  if (one_write) return CreateInPlace(replacement, name);
  // A lookup of a name that a folder just made cannot hold costs a search of the folder.
  if (new_folder) return MakeTemporary(replacement);
  struct stat info;
  if (fstatat(Folder(folder), name, &info, AT_SYMLINK_NOFOLLOW) == 0) {
    replacement->holder = HolderOf(info.st_mode);
    return kReplaceExists;
  }
  if (errno != ENOENT) return Failed(replacement, kStepLook, kReplaceOpenFailed);
  return MakeTemporary(replacement);
}

bool WriteReplacement(Replacement* replacement, const unsigned char* bytes, size_t size) {
  if (replacement->state != kReplacementActive) return false;
  replacement->flushed = false;
  const int fd = Descriptor(replacement);
  while (size > 0) {
    const ssize_t written = write(fd, bytes, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      if (written == 0) errno = ENOSPC;
      Failed(replacement, kStepWrite, kReplaceWriteFailed);
      return false;
    }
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
    if (copied <= 0) {
      // The buffer's loop takes the rest, and says a failure that is one.
      if (copied < 0) Failed(replacement, kStepWrite, kReplaceWriteFailed);
      return false;
    }
    *done += (uint64_t)copied;
  }
  return true;
#else
  (void)source, (void)offset, (void)length, (void)done, (void)kKernelChunk, (void)kPageSize;
  return false;
#endif
}

// The writes of the whole batch are started first and then waited for one by one, so
// that the disk may take them in its own order (docs/performance.md has the figures);
// bounded by the batch's own data, where syncfs would wait for every file of the file
// system.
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

bool FlushFileSystemOfReplacements(Replacement* const* batch, size_t count) {
#if defined(YAT_HAVE_SYNCFS)
  // One flush for each file system the batch lies on (a folder in it may be a mount
  // point); a batch spread over more than a few goes file by file.
  uint64_t flushed[4];
  size_t systems = 0;
  bool all = true;
  for (size_t i = 0; i < count && all; ++i) {
    if (batch[i]->state != kReplacementActive) continue;
    // The look at the name found the file system of a replaced entry, its folder's.
    struct stat info;
    uint64_t device = batch[i]->device;
    if (!batch[i]->replacing) {
      all = fstat(Descriptor(batch[i]), &info) == 0;
      device = (uint64_t)info.st_dev;
    }
    size_t known = 0;
    while (all && known < systems && flushed[known] != device) ++known;
    if (!all || known < systems) continue;
    all = systems < sizeof flushed / sizeof flushed[0] && syncfs(Descriptor(batch[i])) == 0;
    if (all) flushed[systems++] = device;
  }
  if (all) {
    for (size_t i = 0; i < count; ++i)
      if (batch[i]->state == kReplacementActive) batch[i]->flushed = true;
    return true;
  }
#endif
  return FlushReplacements(batch, count);
}

// What the old file had, then the data on the disk when an existing entry is to be
// replaced, so that a crash leaves the old file or the new one, never an empty one; a
// new file is not flushed, which would cost a run of many small files dearly. rename
// replaces whatever entry has the name, a symbolic link included, in one step. A
// replaced package stays readable: its open descriptor keeps the old file alive.
ReplaceStatus CommitReplacement(Replacement* replacement, ReplaceFolder folder, const char* name) {
  if (replacement->state != kReplacementActive) return kReplaceOpenFailed;
  const int fd = Descriptor(replacement);
  ReplaceStatus result = kReplaceDone;
  if (replacement->keep_owner && !KeepWhatTheOldFileHad(replacement, fd, Folder(folder), name))
    result = Failed(replacement, kStepOldFile, kReplaceOpenFailed);
  if (result == kReplaceDone && replacement->replacing && !replacement->flushed && fsync(fd) != 0 &&
      errno != EINVAL)
    result = Failed(replacement, kStepFlush, kReplaceWriteFailed);
  if (result != kReplaceDone) {
    close(fd);
    if (replacement->named) unlinkat(Folder(replacement->folder), replacement->temp_name, 0);
  } else if (replacement->in_place) {
    result = CloseInPlace(replacement);
  } else if (replacement->unnamed) {
    result = NameUnnamed(replacement, Folder(folder), name);
  } else {
    result = NameNamed(replacement, Folder(folder), name);
  }
  Finish(replacement, kReplacementGone);
  return result;
}

void RollbackReplacement(Replacement* replacement) {
  if (replacement->state != kReplacementActive) return;
  close(Descriptor(replacement));
  if (replacement->named) unlinkat(Folder(replacement->folder), replacement->temp_name, 0);
  Finish(replacement, kReplacementGone);
}

int64_t ReadSourceAt(int source, uint64_t offset, void* buffer, size_t size) {
  size_t got = 0;
  while (got < size) {
    const ssize_t n =
        pread(source, static_cast<unsigned char*>(buffer) + got, size - got, (off_t)(offset + got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    got += (size_t)n;
  }
  return (int64_t)got;
}

bool DiskIsFull(int error) { return error == ENOSPC || error == EDQUOT; }

// A run holds a descriptor for each staged replacement and one for each open folder:
// a few hundred at most, which the soft limit may not allow where the hard one does.
unsigned DescriptorsAtMost() {
  const rlim_t wanted = 1024;
  struct rlimit limit;
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 256;
  if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < wanted) {
    struct rlimit raised = limit;
    raised.rlim_cur =
        limit.rlim_max == RLIM_INFINITY || limit.rlim_max > wanted ? wanted : limit.rlim_max;
    if (setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  return limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > wanted ? (unsigned)wanted
                                                                    : (unsigned)limit.rlim_cur;
}

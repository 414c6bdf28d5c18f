// The write path on POSIX: *at calls on directory descriptors, openat2 with
// RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS where the kernel has it, O_NOFOLLOW |
// O_DIRECTORY everywhere else.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__linux__)
#include <sys/syscall.h>
#if defined(SYS_openat2)
#include <linux/openat2.h>
#endif
#endif

#include "yat/write.h"

namespace {

// Folders pass through these functions as plain descriptors held in an OutFolder: the one from
// OpenTopFolder becomes the parent for OpenChildFolder, and names are probed and files created
// relative to either until CloseFolder. A new file lives in the replace unit's Replacement:
// CreateNewFile begins it, WriteNewFile and CopyIntoNewFile add data, and FinishNewFile or
// AbandonNewFile ends it. Failures come back as an OutResult, with the errno value in *error where
// there is one to report.
const int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

OutResult Failure(int error, int* out) {
  *out = error;
  // A used-up quota (EDQUOT) counts as a full disk; *error still tells the two apart.
  return error == ENOSPC || error == EDQUOT ? kOutFull : kOutFailed;
}

// An existing folder below parent, by one component: openat2 refuses any link and any
// step out of parent; without it (an older kernel: ENOSYS, or a filter: EPERM) the
// flags alone do it for the one component, which holds no '/'.
int OpenFolderBelow(int parent, const char* name) {
#if defined(__linux__) && defined(SYS_openat2)
  // Kept for the whole process: after one ENOSYS or EPERM, later calls go straight to openat.
  static bool have_openat2 = true;
  if (have_openat2) {
    struct open_how how;
    // The mode must be zero when nothing is created, or openat2 answers EINVAL.
    memset(&how, 0, sizeof how);
    how.flags = (uint64_t)kFolderFlags;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS;
    const long fd = syscall(SYS_openat2, parent, name, &how, sizeof how);
    // Other errors, such as ENOENT or ELOOP, are final: a second try with openat could weaken the
    // refusal, and OpenChildFolder reads the errno left here.
    if (fd >= 0 || (errno != ENOSYS && errno != EPERM)) return (int)fd;
    have_openat2 = false;
  }
#endif
  return openat(parent, name, kFolderFlags);
}

} // namespace

OutResult OpenTopFolder(const char* path, bool make, OutFolder* folder, int* error) {
  *folder = kNoHandle;
  // Not kFolderFlags, whose O_NOFOLLOW would refuse a top folder that is itself a link.
  int fd = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT && !make) return kOutMissing;
  if (fd < 0 && errno == ENOENT) {
    // Each missing parent in turn, as mkdir -p makes them.
    char made[4096];
    const size_t length = strlen(path);
    if (length >= sizeof made) return Failure(ENAMETOOLONG, error);
    memcpy(made, path, length + 1);
    // Starting at 1 keeps a leading '/' from being cut to an empty path, and the final zero counts
    // as an end too: "out/a" makes "out" at i = 3 and "out/a" at i = 5.
    for (size_t i = 1; i <= length; ++i) {
      if (made[i] != '/' && made[i] != '\0') continue;
      const char kept = made[i];
      made[i] = '\0';
      // EEXIST is the normal answer for parents already there; if it was a file, a later mkdir or
      // the open below fails.
      if (mkdir(made, 0777) != 0 && errno != EEXIST) return Failure(errno, error);
      made[i] = kept;
    }
    fd = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  }
  if (fd < 0) return Failure(errno, error);
  *folder = fd;
  return kOutDone;
}

OutResult OpenChildFolder(OutFolder parent, const char* name, bool make, OutFolder* folder,
                          bool* made, int* error) {
  *folder = kNoHandle;
  *made = make && mkdirat((int)parent, name, 0777) == 0;
  // The errno is still mkdirat's here. EEXIST goes on to the open, which decides whether the thing
  // there is a folder.
  if (make && !*made && errno != EEXIST) return Failure(errno, error);
  const int fd = OpenFolderBelow((int)parent, name);
  if (fd < 0) {
    if (!make && errno == ENOENT) return kOutMissing;
    // A link (ELOOP, EXDEV from openat2's refusals) or a file (ENOTDIR) at the name.
    if (errno == ENOTDIR || errno == ELOOP || errno == EXDEV || errno == EAGAIN) {
      *error = errno;
      return kOutNotFolder;
    }
    return Failure(errno, error);
  }
  *folder = fd;
  return kOutDone;
}

void CloseFolder(OutFolder folder) {
  if (folder != kNoHandle) close((int)folder);
}

NameHolder WhatStandsAt(OutFolder folder, const char* name) {
  struct stat info;
  if (fstatat((int)folder, name, &info, AT_SYMLINK_NOFOLLOW) != 0) return kHoldsNothing;
  if (S_ISREG(info.st_mode)) return kHoldsFile;
  if (S_ISLNK(info.st_mode)) return kHoldsLink;
  if (S_ISDIR(info.st_mode)) return kHoldsFolder;
  if (S_ISFIFO(info.st_mode)) return kHoldsFifo;
  if (S_ISSOCK(info.st_mode)) return kHoldsSocket;
  return kHoldsDevice;
}

OutResult CreateNewFile(OutFolder folder, const char* name, bool one_write, NewFile* file,
                        NameHolder* holder, int* error) {
  const ReplaceStatus status = BeginNewFile(&file->replacement, folder, name, one_write);
  *holder = file->replacement.holder;
  if (status == kReplaceExists) return kOutExists;
  if (status != kReplaceDone) return Failure(file->replacement.error, error);
  return kOutDone;
}

OutResult WriteNewFile(NewFile* file, const void* bytes, size_t size, int* error) {
  if (WriteReplacement(&file->replacement, static_cast<const unsigned char*>(bytes), size))
    return kOutDone;
  return Failure(file->replacement.error, error);
}

bool CopyIntoNewFile(NewFile* file, int source, uint64_t offset, uint32_t length, uint64_t* done) {
  return CopyIntoReplacement(&file->replacement, source, offset, length, done);
}

OutResult FinishNewFile(NewFile* file, OutFolder folder, const char* name, int* error) {
  if (CommitReplacement(&file->replacement, folder, name) == kReplaceDone) return kOutDone;
  // The name was taken after CreateNewFile had succeeded, so this is reported like an existing
  // file and *error stays unset.
  if (file->replacement.error == EEXIST) return kOutExists;
  return Failure(file->replacement.error, error);
}

void AbandonNewFile(NewFile* file, OutFolder, const char*) {
  RollbackReplacement(&file->replacement);
}

intptr_t NewFileHandle(const NewFile* file) { return file->replacement.handle; }

bool FileIdentityOf(intptr_t file, FileIdentity* identity) {
  struct stat info;
  if (fstat((int)file, &info) != 0) return false;
  identity->device = (uint64_t)info.st_dev;
  identity->file = (uint64_t)info.st_ino;
  return true;
}

bool FolderIdentity(OutFolder folder, FileIdentity* identity) {
  return FileIdentityOf(folder, identity);
}

bool NameIdentity(OutFolder folder, const char* name, FileIdentity* identity) {
  struct stat info;
  if (fstatat((int)folder, name, &info, AT_SYMLINK_NOFOLLOW) != 0) return false;
  identity->device = (uint64_t)info.st_dev;
  identity->file = (uint64_t)info.st_ino;
  return true;
}

int64_t ReadPackageAt(int source, uint64_t offset, void* buffer, size_t size) {
  size_t got = 0;
  // pread may return less than asked: with size 100 at offset 1000, a first read of 60 leaves 40
  // to be read at 1060.
  while (got < size) {
    const ssize_t n =
        pread(source, static_cast<unsigned char*>(buffer) + got, size - got, (off_t)(offset + got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    // End of file; without this stop the loop would never end.
    if (n == 0) break;
    got += (size_t)n;
  }
  return (int64_t)got;
}

void DescribeError(int error, char* text, size_t size) {
  const char* words = strerror(error);
  snprintf(text, size, "%s", words != nullptr ? words : "unknown error");
}

bool SystemTakesRawNames() { return true; }

bool ReplaceFolderOf(OutFolder folder, const char* name, ReplaceFolder* replace_folder,
                     char* replace_name, size_t size) {
  // The terminating zero needs room too: a size of 8 takes names of up to 7 bytes.
  if (strlen(name) >= size) return false;
  *replace_folder = (ReplaceFolder)folder;
  memcpy(replace_name, name, strlen(name) + 1);
  return true;
}

void* ReadMarkOfTheWeb(const char*, size_t* size) {
  *size = 0;
  return nullptr;
}

void MarkFile(OutFolder, const char*, const void*, size_t) {}

// Held folders on POSIX: *at calls on directory descriptors, openat2 with
// RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS where the kernel has it, O_NOFOLLOW |
// O_DIRECTORY everywhere else.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(YAT_HAVE_OPENAT2)
#include <linux/openat2.h>
#include <sys/syscall.h>
#endif

#include "system/folders.h"

namespace {

const int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

FolderResult Failure(int error, int* out) {
  *out = error;
  return kFolderFailed;
}

// An existing folder below parent, by one component: openat2 refuses any link and any
// step out of parent; without it (an older kernel: ENOSYS, or a filter: EPERM) the
// flags alone do it for the one component, which holds no '/'.
int OpenFolderBelow(int parent, const char* name) {
#if defined(YAT_HAVE_OPENAT2)
  static bool have_openat2 = true;
  if (have_openat2) {
    struct open_how how;
    memset(&how, 0, sizeof how);
    how.flags = (uint64_t)kFolderFlags;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS;
    const long fd = syscall(SYS_openat2, parent, name, &how, sizeof how);
    if (fd >= 0 || (errno != ENOSYS && errno != EPERM)) return (int)fd;
    have_openat2 = false;
  }
#endif
  return openat(parent, name, kFolderFlags);
}

bool IdentityOf(const struct stat& info, FileIdentity* identity) {
  identity->device = (uint64_t)info.st_dev;
  identity->file = (uint64_t)info.st_ino;
  return true;
}

} // namespace

// The current directory as the *at calls name it: nothing to open or close.
ReplaceFolder HoldCurrentFolder() { return AT_FDCWD; }

FolderResult OpenTopFolder(const char* path, bool make, ReplaceFolder* folder, int* error) {
  *folder = kNoFolder;
  int fd = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT && !make) return kFolderMissing;
  if (fd < 0 && errno == ENOENT) {
    // Each missing parent in turn, as mkdir -p makes them.
    char made[4096];
    const size_t length = strlen(path);
    if (length >= sizeof made) return Failure(ENAMETOOLONG, error);
    memcpy(made, path, length + 1);
    for (size_t i = 1; i <= length; ++i) {
      if (made[i] != '/' && made[i] != '\0') continue;
      const char kept = made[i];
      made[i] = '\0';
      if (mkdir(made, 0777) != 0 && errno != EEXIST) return Failure(errno, error);
      made[i] = kept;
    }
    fd = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  }
  if (fd < 0) return Failure(errno, error);
  *folder = fd;
  return kFolderDone;
}

FolderResult OpenChildFolder(ReplaceFolder parent, const char* name, bool make,
                             ReplaceFolder* folder, bool* made, int* error) {
  *folder = kNoFolder;
  *made = make && mkdirat((int)parent, name, 0777) == 0;
  if (make && !*made && errno != EEXIST) return Failure(errno, error);
  const int fd = OpenFolderBelow((int)parent, name);
  if (fd < 0) {
    if (!make && errno == ENOENT) return kFolderMissing;
    // A link (ELOOP, EXDEV from openat2's refusals) or a file (ENOTDIR) at the name.
    if (errno == ENOTDIR || errno == ELOOP || errno == EXDEV || errno == EAGAIN) {
      *error = errno;
      return kFolderNotFolder;
    }
    return Failure(errno, error);
  }
  *folder = fd;
  return kFolderDone;
}

void CloseFolder(ReplaceFolder folder) {
  if (folder >= 0) close((int)folder);
}

NameHolder WhatStandsAt(ReplaceFolder folder, const char* name) {
  NameLook look;
  LookAtName(folder, name, false, &look);
  return look.holder;
}

// One lstat tells it all, the identity included.
void LookAtName(ReplaceFolder folder, const char* name, bool, NameLook* look) {
  *look = NameLook();
  struct stat info;
  if (fstatat((int)folder, name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
    look->error = errno == ENOENT ? 0 : errno;
    return;
  }
  if (S_ISREG(info.st_mode))
    look->holder = kHoldsFile;
  else if (S_ISLNK(info.st_mode))
    look->holder = kHoldsLink;
  else if (S_ISDIR(info.st_mode))
    look->holder = kHoldsFolder;
  else if (S_ISFIFO(info.st_mode))
    look->holder = kHoldsFifo;
  else if (S_ISSOCK(info.st_mode))
    look->holder = kHoldsSocket;
  else
    look->holder = kHoldsDevice;
  look->identified = IdentityOf(info, &look->identity);
  look->mode = (uint32_t)info.st_mode;
  look->owner = (uint32_t)info.st_uid;
  look->group = (uint32_t)info.st_gid;
  look->device = (uint64_t)info.st_dev;
}

bool FileIdentityOf(intptr_t file, FileIdentity* identity) {
  struct stat info;
  return fstat((int)file, &info) == 0 && IdentityOf(info, identity);
}

bool FolderIdentity(ReplaceFolder folder, FileIdentity* identity) {
  return FileIdentityOf(folder, identity);
}

bool NameIdentity(ReplaceFolder folder, const char* name, FileIdentity* identity) {
  struct stat info;
  return fstatat((int)folder, name, &info, AT_SYMLINK_NOFOLLOW) == 0 && IdentityOf(info, identity);
}

void* ReadMarkOfTheWeb(const char*, size_t* size) {
  *size = 0;
  return nullptr;
}

void MarkFile(ReplaceFolder, const char*, const void*, size_t) {}

void DescribeError(int error, char* text, size_t size) {
  const char* words = strerror(error);
  snprintf(text, size, "%s", words != nullptr ? words : "unknown error");
}

bool SystemTakesRawNames() { return true; }

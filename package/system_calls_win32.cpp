// The package library's system calls on Windows.
#include "package/system_calls.h"

#include <io.h>
#include <sys/stat.h>
#include <windows.h>

int SeekFile(FILE* file, int64_t position) { return _fseeki64(file, position, SEEK_SET); }

bool FileCanBePositioned(FILE* file) {
  return GetFileType((HANDLE)_get_osfhandle(_fileno(file))) == FILE_TYPE_DISK;
}

int FileDescriptorOf(FILE* file) { return _fileno(file); }

int64_t RegularFileSize(FILE* file) {
  struct _stat64 info;
  if (_fstat64(_fileno(file), &info) != 0) return -1;
  if ((info.st_mode & S_IFMT) != S_IFREG) return -1;
  return (int64_t)info.st_size;
}

// Large pages need a privilege that a user's process does not have: no advice.
size_t LargePageSize() { return 0; }

void AdviseLargePages(void*, size_t) {}

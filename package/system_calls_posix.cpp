// The package library's system calls on POSIX.
#include "package/system_calls.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

int SeekFile(FILE* file, int64_t position) { return fseeko(file, (off_t)position, SEEK_SET); }

bool FileCanBePositioned(FILE* file) { return lseek(fileno(file), 0, SEEK_CUR) >= 0; }

int FileDescriptorOf(FILE* file) { return fileno(file); }

int64_t RegularFileSize(FILE* file) {
  struct stat info;
  if (fstat(fileno(file), &info) != 0) return -1;
  if ((info.st_mode & S_IFMT) != S_IFREG) return -1;
  return (int64_t)info.st_size;
}

// Transparent huge pages, where the system has them (Linux).
#ifdef MADV_HUGEPAGE
size_t LargePageSize() { return (size_t)2 << 20; }

void AdviseLargePages(void* at, size_t size) { madvise(at, size, MADV_HUGEPAGE); }
#else
size_t LargePageSize() { return 0; }

void AdviseLargePages(void*, size_t) {}
#endif

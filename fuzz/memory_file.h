// The package file that the module's targets hand to OpenArchive: a memfd, which the
// module opens by path through /proc/self/fd, refilled for each input with one write,
// so that an execution pays for the module's own calls only.
#ifndef YAT_FUZZ_MEMORY_FILE_H
#define YAT_FUZZ_MEMORY_FILE_H

#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>

struct MemoryFile {
  int fd;
  std::string path;
};

inline MemoryFile OpenMemoryFile() {
  const int fd = memfd_create("package.yat", MFD_CLOEXEC);
  if (fd < 0) abort();
  return MemoryFile{fd, "/proc/self/fd/" + std::to_string(fd)};
}

// The file holds exactly the size bytes at data afterwards.
inline void FillMemoryFile(const MemoryFile& file, const uint8_t* data, size_t size) {
  if (ftruncate(file.fd, (off_t)size) != 0 || pwrite(file.fd, data, size, 0) != (ssize_t)size)
    abort();
}

#endif

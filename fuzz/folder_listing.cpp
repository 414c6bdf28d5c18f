/*
 * Takes folder records from the kernel a block at a time and steps through them by their own
 * lengths; a failed read leaves the entries already appended.
 */
#include "fuzz/folder_listing.h"

#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <stdint.h>

namespace {

// The kernel's record layout; name runs on past its one declared byte to a zero.
struct LinuxDirent {
  uint64_t inode;
  int64_t next;
  unsigned short length;
  unsigned char type;
  char name[1];
};

} // namespace

bool ListFolder(int fd, std::vector<FolderEntry>* entries) {
  alignas(8) char buffer[16384];
  for (;;) {
    const long got = syscall(SYS_getdents64, fd, buffer, sizeof buffer);
    if (got < 0) return false;
    if (got == 0) return true;
    for (long at = 0; at < got;) {
      const LinuxDirent* entry = reinterpret_cast<const LinuxDirent*>(buffer + at);
      const char* name = entry->name;
      if (strcmp(name, ".") != 0 && strcmp(name, "..") != 0)
        entries->push_back({name, entry->type});
      at += entry->length;
    }
  }
}

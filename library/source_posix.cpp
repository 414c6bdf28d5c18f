// The library's files on POSIX: a path or a descriptor opened for positioned reads.
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "library/handle.h"
#include "package/alloc.h"

namespace {

// Opens a path, or duplicates a caller's descriptor, and wraps it as a LibrarySource whose reads
// name their own position. Both ways end in SourceOver, which accepts only files with a known size
// and puts the descriptor into a heap context that CloseDescriptor later releases. ReadStartOfPath
// uses the same read loop for a short look without making a source.
struct DescriptorContext {
  int descriptor;
};

// Repeats pread until size bytes are in or the file ends, so a count below size means the end was
// reached. An error gives -1 even after some bytes have arrived.
int64_t ReadDescriptorAt(void* context, uint64_t offset, void* buffer, uint64_t size) {
  const int descriptor = static_cast<DescriptorContext*>(context)->descriptor;
  uint64_t done = 0;
  while (done < size) {
    const uint64_t left = size - done;
    // One call asks for at most 1 GiB, so a request of 2.5 GiB takes at least three calls.
    const size_t part = left < (1u << 30) ? (size_t)left : (size_t)1 << 30;
    const ssize_t got =
        pread(descriptor, static_cast<char*>(buffer) + done, part, (off_t)(offset + done));
    // Interrupted before any byte was read: done has not moved, so the same piece is asked for
    // again.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return -1;
    if (got == 0) break;
    done += (uint64_t)got;
  }
  return (int64_t)done;
}

void CloseDescriptor(void* context) {
  DescriptorContext* d = static_cast<DescriptorContext*>(context);
  close(d->descriptor);
  YatFree(d);
}

const char* WhatStands(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode)) return "a character device";
  return "no regular file";
}

// The source over a descriptor of ours, which it closes.
yat_status SourceOver(int descriptor, LibrarySource* source, yat_error* error, const char* what) {
  struct stat st;
  if (fstat(descriptor, &st) != 0) {
    // Saved first, because close may change errno.
    const int e = errno;
    close(descriptor);
    return Fail(error, YAT_ERROR_OPEN, e, "%s cannot be opened: %s", what, strerror(e));
  }
  int64_t size = -1;
  // st_size gives the length of a regular file; a block device is measured by seeking to its end.
  // Everything else keeps -1 and is refused.
  if (S_ISREG(st.st_mode))
    size = st.st_size;
  else if (S_ISBLK(st.st_mode))
    size = lseek(descriptor, 0, SEEK_END);
  if (size < 0) {
    close(descriptor);
    return Fail(error, YAT_ERROR_OPEN, 0, "%s cannot be read at positions: it is %s", what,
                WhatStands(st.st_mode));
  }
  DescriptorContext* context = static_cast<DescriptorContext*>(YatAlloc(sizeof(DescriptorContext)));
  if (context != nullptr) context->descriptor = descriptor;
  if (context == nullptr) {
    // Until the context holds it, the descriptor belongs to this function, so each failure must
    // close it.
    close(descriptor);
    return Fail(error, YAT_ERROR_NO_MEMORY, 0, "out of memory");
  }
  source->read_at = ReadDescriptorAt;
  source->close = CloseDescriptor;
  source->context = context;
  source->bytes = nullptr;
  source->size = (uint64_t)size;
  source->descriptor = descriptor;
  return Succeed(error);
}

} // namespace

yat_status OpenPathSource(const char* path, LibrarySource* source, yat_error* error) {
  // Without waiting: a FIFO is refused, not waited on for a writer.
  int descriptor;
  do descriptor = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  while (descriptor < 0 && errno == EINTR);
  if (descriptor < 0) {
    const int e = errno;
    return Fail(error, YAT_ERROR_OPEN, e, "cannot be opened: %s", strerror(e));
  }
  return SourceOver(descriptor, source, error, "the file");
}

yat_status OpenDescriptorSource(int given, LibrarySource* source, yat_error* error) {
  // The duplicate gets the lowest free number from 3 up, so it never occupies standard input,
  // output or error, and it is closed on exec.
  const int descriptor = fcntl(given, F_DUPFD_CLOEXEC, 3);
  if (descriptor < 0) {
    const int e = errno;
    return Fail(error, YAT_ERROR_OPEN, e, "the descriptor cannot be taken: %s", strerror(e));
  }
  return SourceOver(descriptor, source, error, "the descriptor");
}

int64_t ReadStartOfPath(const char* path, void* bytes, uint64_t size) {
  int descriptor;
  do descriptor = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  while (descriptor < 0 && errno == EINTR);
  if (descriptor < 0) return -1;
  struct stat st;
  int64_t got = -1;
  // Other kinds of file leave got at -1, the same answer as a failed open.
  if (fstat(descriptor, &st) == 0 && (S_ISREG(st.st_mode) || S_ISBLK(st.st_mode))) {
    DescriptorContext context = {descriptor};
    got = ReadDescriptorAt(&context, 0, bytes, size);
  }
  close(descriptor);
  return got;
}

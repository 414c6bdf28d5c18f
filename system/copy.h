// The copy of an entry's data from the package into a replacement: in the kernel where
// the system can, else through a buffer and the stream, with the progress of a large
// entry shown on a terminal.
#ifndef YAT_SYSTEM_COPY_H
#define YAT_SYSTEM_COPY_H

#include <stddef.h>
#include <stdint.h>

#include "package/stream.h"
#include "system/replace.h"

// The largest copy buffer: reads this large go from the file straight into it, past the
// stream's blocks, and memory stays the same for any entry.
const size_t kCopyChunk = 256 * 1024;

// A copy buffer, kept for a whole run and grown when an entry needs more, up to
// kCopyChunk: a run of many small files allocates it once. All zero before the first.
struct CopyBuffer {
  unsigned char* bytes;
  size_t size;
};
// A buffer of at least size bytes; false when it cannot be had, the old one kept.
bool GrowCopyBuffer(CopyBuffer* buffer, size_t size);
void FreeCopyBuffer(CopyBuffer* buffer);

// The percentage shown after "Unpacking NAME ... " while a large entry is copied: four
// characters, rewritten in place with backspaces and erased before the result, so that
// the finished line reads as it does without it.
struct CopyProgress {
  bool on;
  int shown; // the percentage on the screen, -1 for none
  uint64_t shown_at;
};
// On a terminal an entry this large shows how far its copy has come.
const uint32_t kProgressFrom = 64u << 20;
// The progress of copying length bytes: on when it may be shown (standard output is a
// terminal, and the run is not quiet) and the entry is of kProgressFrom bytes or more.
CopyProgress ProgressFor(bool may_show, uint32_t length);
// Erases the percentage from the screen, before the result is printed.
void EraseProgress(const CopyProgress* progress);

// Copies length bytes at offset of the stream's file into the replacement, using
// buffer_size bytes of buffer where the kernel cannot copy: kReplaceDone, or the step
// that failed (a short read, a failed write). The stream stands after what was copied.
ReplaceStatus CopyPackageData(PackageStream* stream, Replacement* out, uint64_t offset,
                              uint32_t length, unsigned char* buffer, size_t buffer_size,
                              CopyProgress* progress);

#endif

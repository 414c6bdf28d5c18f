// Reads of the package file served from blocks held in memory. The walk asks for
// small fields (28, 4 and a few dozen bytes) in forward order; a window answers them
// from one large read, exactly as the reads of those fields alone would have been
// answered by a file that does not change while it is open.
#ifndef YAT_FMTMODULE_READ_WINDOW_H
#define YAT_FMTMODULE_READ_WINDOW_H

#include <stdint.h>

#include "fmtmodule/platform.h"

// A fuzzing build makes the windows small, so that short inputs cross their edges.
#ifndef YAT_READ_WINDOW_SIZE
#define YAT_READ_WINDOW_SIZE (64 * 1024)
#endif
enum { kReadWindowSize = YAT_READ_WINDOW_SIZE };

struct ReadWindow {
  uint32_t start; // file position of bytes[0]
  uint32_t valid; // bytes held; 0 when the window is empty
  bool file_ends; // the fill got fewer than it asked for: the file ends at start + valid
  unsigned char bytes[kReadWindowSize];
};

enum ReadOutcome { kReadFull, kReadShort, kReadFailed };

// Positions are signed 32-bit distances from the start, so one of 2^31 or more cannot
// be set.
inline bool PositionCanBeSet(uint32_t position) { return position < 0x80000000u; }

// Forgets what the window holds.
void EmptyWindow(ReadWindow* window);

// True when the window holds size bytes at position; copies them to out.
bool CopyFromWindow(const ReadWindow* window, uint32_t position, uint32_t size, void* out);

// size bytes at position (one that PositionCanBeSet accepts) into out, from the window or by
// filling it anew at position. A size larger than the window is read directly. A fill
// that fails is tried again as the read of exactly these bytes, so that a bad block
// past them cannot fail a read that by itself would succeed.
ReadOutcome ReadThroughWindow(HANDLE file, ReadWindow* window, uint32_t position, uint32_t size,
                              void* out);

#endif

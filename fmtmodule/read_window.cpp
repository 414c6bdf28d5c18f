// Windows over the package file: one large read in place of many small ones.
#include "fmtmodule/read_window.h"

#include <string.h>

namespace {

bool SeekTo(HANDLE file, uint32_t position) {
  return SetFilePointer(file, (LONG)position, nullptr, FILE_BEGIN) != INVALID_SET_FILE_POINTER;
}

// size bytes at position straight from the file.
ReadOutcome ReadDirect(HANDLE file, uint32_t position, uint32_t size, void* out) {
  if (!SeekTo(file, position)) return kReadFailed;
  DWORD got = 0;
  if (!ReadFile(file, out, size, &got, nullptr)) return kReadFailed;
  return got == size ? kReadFull : kReadShort;
}

} // namespace

void EmptyWindow(ReadWindow* window) {
  window->start = 0;
  window->valid = 0;
  window->file_ends = false;
}

bool CopyFromWindow(const ReadWindow* window, uint32_t position, uint32_t size, void* out) {
  if (position < window->start || position - window->start > window->valid ||
      size > window->valid - (position - window->start))
    return false;
  if (size != 0) memcpy(out, window->bytes + (position - window->start), size);
  return true;
}

ReadOutcome ReadThroughWindow(HANDLE file, ReadWindow* window, uint32_t position, uint32_t size,
                              void* out) {
  if (CopyFromWindow(window, position, size, out)) return kReadFull;
  // The window reaches the end of the file and position lies at or after its start:
  // the file cannot deliver these bytes in full.
  if (window->file_ends && position >= window->start) return kReadShort;
  if (size > (uint32_t)kReadWindowSize) return ReadDirect(file, position, size, out);

  EmptyWindow(window);
  if (!SeekTo(file, position)) return kReadFailed;
  DWORD got = 0;
  if (!ReadFile(file, window->bytes, kReadWindowSize, &got, nullptr))
    return ReadDirect(file, position, size, out);
  window->start = position;
  window->valid = got;
  window->file_ends = got < (DWORD)kReadWindowSize;
  if (CopyFromWindow(window, position, size, out)) return kReadFull;
  return kReadShort;
}

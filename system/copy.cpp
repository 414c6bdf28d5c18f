// The copy of an entry's data into a replacement, its buffer and its progress.
#include "system/copy.h"

#include "package/alloc.h"
#include "system/terminal.h"

namespace {

// The kernel copies an entry with progress in pieces of this size, a multiple of the page.
const uint32_t kProgressPiece = 16u << 20;

// "100%": the percentage's columns.
const int kProgressColumns = 4;

// The percentage goes on only where it fits on the terminal's line with the cursor after
// it: at the edge it would wrap, and the backspaces that erase it stop at the line's
// start. Decided before it is first shown; a terminal that does not tell its width gets it.
void ShowProgress(CopyProgress* progress, uint64_t done, uint64_t length) {
  if (!progress->on || length == 0) return;
  if (progress->shown < 0) {
    const int left = ColumnsLeftOnLine();
    if (left >= 0 && left <= kProgressColumns) {
      progress->on = false;
      return;
    }
  }
  const int percent = (int)(done * 100 / length);
  if (progress->shown >= 0 && (percent == progress->shown || !ProgressDue(&progress->shown_at)))
    return;
  if (progress->shown < 0) progress->shown_at = ClockMilliseconds();
  Print("%s%3d%%", progress->shown >= 0 ? "\b\b\b\b" : "", percent);
  progress->shown = percent;
}

} // namespace

bool GrowCopyBuffer(CopyBuffer* buffer, size_t size) {
  if (size <= buffer->size && buffer->bytes != nullptr) return true;
  unsigned char* grown = static_cast<unsigned char*>(YatAlloc(size));
  if (grown == nullptr) return false;
  YatFree(buffer->bytes);
  buffer->bytes = grown;
  buffer->size = size;
  return true;
}

void FreeCopyBuffer(CopyBuffer* buffer) {
  YatFree(buffer->bytes);
  buffer->bytes = nullptr;
  buffer->size = 0;
}

CopyProgress ProgressFor(bool may_show, uint32_t length) {
  return {may_show && length >= kProgressFrom, -1, 0};
}

void EraseProgress(const CopyProgress* progress) {
  static const char kErase[] = "\b\b\b\b    \b\b\b\b";
  if (progress->on && progress->shown >= 0) Print("%s", kErase);
}

ReplaceStatus CopyPackageData(PackageStream* stream, Replacement* out, uint64_t offset,
                              uint32_t length, unsigned char* buffer, size_t buffer_size,
                              CopyProgress* progress) {
  uint64_t done = 0;
  ShowProgress(progress, 0, length);
  const int source = StreamFileDescriptor(stream);
  bool in_kernel = true;
  do {
    const uint64_t left = length - done;
    const uint32_t piece = progress->on && left > kProgressPiece ? kProgressPiece : (uint32_t)left;
    uint64_t copied = 0;
    in_kernel = CopyIntoReplacement(out, source, offset + done, piece, &copied);
    done += copied;
    ShowProgress(progress, done, length);
  } while (in_kernel && done < length);
  if (in_kernel) {
    StreamSeek(stream, (int64_t)(offset + done));
    return kReplaceDone;
  }
  if (!StreamSeek(stream, (int64_t)(offset + done))) return kReplaceReadFailed;
  while (done < length) {
    const uint64_t left = length - done;
    const size_t part = left < buffer_size ? (size_t)left : buffer_size;
    if (StreamRead(stream, buffer, part) != part) return kReplaceReadFailed;
    if (!WriteReplacement(out, buffer, part)) return kReplaceWriteFailed;
    done += part;
    ShowProgress(progress, done, length);
  }
  return kReplaceDone;
}

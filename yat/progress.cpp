// The line of progress of yat extract.
#include "yat/progress.h"

#include <stdio.h>

#include "system/terminal.h"

namespace {

const uint64_t kProgressEveryMs = 100;

} // namespace

void EraseProgress(Progress* progress) {
  if (!progress->on || !progress->shown) return;
  fputs("\r\033[K", stderr);
  fflush(stderr);
  progress->shown = false;
}

void ShowProgress(Progress* progress, bool force) {
  if (!progress->on) return;
  const uint64_t now = ClockMilliseconds();
  if (!force && progress->shown_at != 0 && now - progress->shown_at < kProgressEveryMs) return;
  progress->shown_at = now;
  fprintf(stderr, "\r\033[Kyat: %u of %u files, %llu bytes", (unsigned)progress->done,
          (unsigned)progress->total, (unsigned long long)progress->bytes);
  fflush(stderr);
  progress->shown = true;
}

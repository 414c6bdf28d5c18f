// The line of progress of yat extract, drawn in place where the terminal is (console.h).
#include "yat/progress.h"

#include <stdio.h>

#include "system/terminal.h"
#include "yat/console.h"

namespace {

const uint64_t kProgressEveryMs = 100;

} // namespace

void EraseProgress(Progress* progress) {
  if (!progress->on || !progress->shown) return;
  EraseProgressLine();
  progress->shown = false;
}

void ShowProgress(Progress* progress, bool force) {
  if (!progress->on) return;
  const uint64_t now = ClockMilliseconds();
  if (!force && progress->shown_at != 0 && now - progress->shown_at < kProgressEveryMs) return;
  progress->shown_at = now;
  char line[96];
  snprintf(line, sizeof line, "yat: %u of %u files, %llu bytes", (unsigned)progress->done,
           (unsigned)progress->total, (unsigned long long)progress->bytes);
  ShowProgressLine(line);
  progress->shown = true;
}

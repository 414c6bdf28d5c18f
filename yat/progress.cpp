// The line of progress of yat extract, drawn in place where the terminal is (console.h).
#include "yat/progress.h"

#include <stdio.h>

#include "system/terminal.h"
#include "yat/console.h"

void EraseProgress(Progress* progress) {
  if (!progress->on || !progress->shown) return;
  EraseProgressLine();
  progress->shown = false;
}

void ShowProgress(Progress* progress, bool force) {
  if (!progress->on) return;
  if (force)
    progress->shown_at = ClockMilliseconds();
  else if (!ProgressDue(&progress->shown_at))
    return;
  char line[96];
  snprintf(line, sizeof line, "yat: %u of %u files, %llu bytes", (unsigned)progress->done,
           (unsigned)progress->total, (unsigned long long)progress->bytes);
  ShowProgressLine(line);
  progress->shown = true;
}

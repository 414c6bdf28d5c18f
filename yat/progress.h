// yat extract's one line of progress on standard error for the whole package, when it is
// a terminal: files done of all, bytes, at most ten updates a second, erased before each
// -v line and at the end.
#ifndef YAT_YAT_PROGRESS_H
#define YAT_YAT_PROGRESS_H

#include <stdint.h>

struct Progress {
  bool on;
  bool shown;
  uint64_t shown_at;
  uint32_t total;
  uint32_t done;
  uint64_t bytes;
};

void EraseProgress(Progress* progress);
// Shows the line unless it was shown less than a tenth of a second ago (force: always).
void ShowProgress(Progress* progress, bool force);

#endif

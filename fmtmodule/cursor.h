// The state of the one open package, shared by the module's exports.
#ifndef YAT_FMTMODULE_CURSOR_H
#define YAT_FMTMODULE_CURSOR_H

#include <stdint.h>

#include "fmtmodule/platform.h"
#include "fmtmodule/read_window.h"
#include "package/layout.h"

struct PackageCursor {
  uint32_t next_record;       // absolute position of the next file record
  HANDLE file;                // null when no package is open
  uint32_t file_size;         // low 32 bits
  uint16_t remaining_records; // file records not yet taken
  uint16_t language_count;
  uint32_t name_budget; // bytes of destination names the walk may still read
  // File bytes held from earlier reads: one window follows the records, one the names.
  ReadWindow records;
  ReadWindow names;
};

// One module-wide instance, all zero at load. Only OpenArchive, GetArcItem and
// CloseArchive touch it; the host calls them one at a time.
extern PackageCursor g_cursor;

// No package open, nothing held: what the module is at load.
void ResetCursor(PackageCursor* cursor);

// Bytes of destination names that the walk of one package may read: the read budget of
// its size (package/layout.h). Records may share one huge name, and without a limit a
// few MiB of package would cost hours of reading. A fuzzing build lowers the base so
// that small inputs meet the limit too.
#ifndef YAT_NAME_BUDGET_BASE
#define YAT_NAME_BUDGET_BASE kReadBudgetBase
#endif

inline uint32_t NameBudget(uint64_t file_size) {
  return (uint32_t)ReadBudget(file_size, YAT_NAME_BUDGET_BASE);
}

#endif

// The state of the one open package, shared by the module's exports.
#ifndef YAT_FMTMODULE_CURSOR_H
#define YAT_FMTMODULE_CURSOR_H

#include <stdint.h>

#include "fmtmodule/platform.h"
#include "fmtmodule/read_window.h"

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

// Bytes of destination names that the walk of one package may read: 64 MiB and 16 for
// every byte of the file, never more than 256 MiB. Records may share one huge name,
// and without a limit a few MiB of package would cost hours of reading. A fuzzing
// build lowers the base so that small inputs meet the limit too.
#ifndef YAT_NAME_BUDGET_BASE
#define YAT_NAME_BUDGET_BASE (64u << 20)
#endif
static const uint32_t kNameBudgetPerByte = 16;
static const uint32_t kNameBudgetCap = 256u << 20;

inline uint32_t NameBudget(uint64_t file_size) {
  const uint64_t counted = file_size < kNameBudgetCap ? file_size : kNameBudgetCap;
  const uint64_t budget = (uint64_t)YAT_NAME_BUDGET_BASE + counted * kNameBudgetPerByte;
  return budget < kNameBudgetCap ? (uint32_t)budget : kNameBudgetCap;
}

#endif

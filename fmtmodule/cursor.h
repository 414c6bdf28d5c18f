// The state of the one open package, shared by the module's exports.
#ifndef YAT_FMTMODULE_CURSOR_H
#define YAT_FMTMODULE_CURSOR_H

#include <stdint.h>

#include "fmtmodule/platform.h"

struct PackageCursor {
  uint32_t next_record;       // absolute position of the next file record
  HANDLE file;                // null when no package is open
  uint32_t file_size;         // low 32 bits
  uint16_t remaining_records; // file records not yet taken
  uint16_t language_count;
};

// One module-wide instance, all zero at load. Only OpenArchive, GetArcItem and
// CloseArchive touch it; the host calls them one at a time.
extern PackageCursor g_cursor;

#endif

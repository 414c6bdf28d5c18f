// Finding a file entry by the base name of its destination: a walk over the entries, or
// a hash table of their base names that a run builds once when it looks up many names.
#ifndef YAT_TOOL_NAME_INDEX_H
#define YAT_TOOL_NAME_INDEX_H

#include <stdint.h>

#include "package/loader.h"

struct NameSlot;

// The index of one Package's entries. Zeroed by InitNameIndex; the table is made at
// need by FindFileEntry, or at once by BuildNameIndex.
struct NameIndex {
  NameSlot* slots;  // null until built
  uint32_t mask;    // slot count - 1; the count is a power of two
  uint32_t seed;    // of the hash, new for every table
  int walks;        // lookups answered by a walk before the table was built
  bool unavailable; // its memory could not be had: every lookup walks
};

void InitNameIndex(NameIndex* index);

// Makes the table of package's entries now. False when its memory cannot be had; the
// lookups then walk the entries, with the same results.
bool BuildNameIndex(NameIndex* index, const Package* package);

// The 0-based index of the last file entry of package whose destination base name equals
// name, the letters A to Z matched without regard to case and no other byte folded, or -1.
// An entry with an empty destination name never matches. With a null index the entries
// are walked; otherwise index must only ever be used with this package, and the table
// is built at the lookup where it starts to pay.
int FindFileEntry(const Package* package, NameIndex* index, const char* name);

// Releases the table and makes index as InitNameIndex left it.
void FreeNameIndex(NameIndex* index);

#ifdef YAT_TEST_HOOKS
// Only where the index is compiled for a test (velkat_core is not).

// The base names that lookups and builds have found since the program started, and the
// bytes of destination names that those searches went through.
struct NameIndexWork {
  long base_names;
  uint64_t bytes_searched;
};
NameIndexWork NameIndexWorkDone();
#endif

#endif

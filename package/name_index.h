// Which entry a base name reaches, as velkat finds the file it is asked for: a walk over
// the entries, or a table of their base names that a run builds once when it looks up
// many names. yat asks the same rule for the entries that no name reaches.
#ifndef YAT_PACKAGE_NAME_INDEX_H
#define YAT_PACKAGE_NAME_INDEX_H

#include <stdint.h>

#include "package/hash_table.h"
#include "package/loader.h"

// An entry's base name as the table knows it: found once, when the entry goes in, so
// that a probe compares the name as it stands and entries that share a base name cost
// the length of that name at each collision, not the length of the whole destination.
struct NameKey {
  uint32_t hash; // the low bits of HashFoldedName
  uint32_t base; // where the base name starts in the destination name
};

// The index of one Package's entries. Zeroed by InitNameIndex; the table is made at
// need by FindFileEntry, or at once by BuildNameIndex.
struct NameIndex {
  HashTable table;  // the entries by base name; no slots until built
  NameKey* keys;    // one for each entry with a name; null until built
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

// What FindFileEntry gives for each entry's own base name, into reached[0 ..
// file_count): the entry itself where its name reaches it, else the later entry that
// hides it, and -1 for an empty destination name, which no name reaches. False when
// the memory for the table cannot be had.
bool FindReachedEntries(const Package* package, int32_t* reached);

// Releases the table and makes index as InitNameIndex left it.
void FreeNameIndex(NameIndex* index);

#ifdef YAT_TEST_HOOKS
// Only in the test build of the package library.

// The base names that lookups and builds have found since the program started, and the
// bytes of destination names that those searches went through.
struct NameIndexWork {
  long base_names;
  uint64_t bytes_searched;
};
NameIndexWork NameIndexWorkDone();
#endif

#endif

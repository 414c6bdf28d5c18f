// Looking up a file entry by base name: a walk for a few names, a hash table built once
// per run for many.
#include "package/name_index.h"

#include <stdint.h>
#include <string.h>

#include "package/alloc.h"
#include "package/folding.h"

namespace {

// A small package is walked: the walk costs less than a microsecond, and the run keeps
// the memory it had.
const int kFewestIndexedEntries = 64;
// A run that looks up one name pays one walk, never a build (which costs a few walks);
// the table is made at the second lookup, once the run has more than one name.
const int kWalksBeforeIndex = 1;

#ifdef YAT_TEST_HOOKS
NameIndexWork g_work;
#endif

// The base name of a destination: a search of the whole destination for its last
// backslash.
const char* BaseOf(const char* dest) {
#ifdef YAT_TEST_HOOKS
  ++g_work.base_names;
  g_work.bytes_searched += strlen(dest);
#endif
  return BaseName(dest);
}

// From the last entry to the first, so that the later of two equal names wins.
int WalkEntries(const Package* package, const char* name) {
  for (int i = package->file_count - 1; i >= 0; --i) {
    const char* dest = package->files[i].dest_name;
    if (dest[0] != '\0' && SameName(BaseOf(dest), name)) return i;
  }
  return -1;
}

// The slot that holds the entry of name's base name, or the empty slot where it would go.
uint32_t* FindSlot(const NameIndex* index, const Package* package, const char* name,
                   uint32_t hash) {
  return FindHashSlot(&index->table, hash, [&](uint32_t entry) {
    const NameKey& key = index->keys[entry];
    return key.hash == hash && SameName(package->files[entry].dest_name + key.base, name);
  });
}

} // namespace

void InitNameIndex(NameIndex* index) {
  index->table = {nullptr, 0, 0};
  index->keys = nullptr;
  index->walks = 0;
  index->unavailable = false;
}

bool BuildNameIndex(NameIndex* index, const Package* package) {
  FreeNameIndex(index);
  index->keys = static_cast<NameKey*>(YatAlloc(sizeof(NameKey) * (package->file_count + 1)));
  if (index->keys == nullptr || !MakeHashTable(&index->table, package->file_count)) {
    FreeNameIndex(index);
    index->unavailable = true;
    return false;
  }
  // The first of the backward walk to take a name keeps it, as in WalkEntries.
  for (int i = package->file_count - 1; i >= 0; --i) {
    const char* dest = package->files[i].dest_name;
    if (dest[0] == '\0') continue;
    const char* base = BaseOf(dest);
    const uint32_t hash = (uint32_t)HashFoldedName(base, 0);
    index->keys[i] = {hash, (uint32_t)(base - dest)};
    uint32_t* slot = FindSlot(index, package, base, hash);
    if (*slot == kNoItem) FillHashSlot(&index->table, slot, (uint32_t)i);
  }
  return true;
}

int FindFileEntry(const Package* package, NameIndex* index, const char* name) {
  if (index == nullptr) return WalkEntries(package, name);
  if (index->table.slots == nullptr) {
    if (index->unavailable || package->file_count < kFewestIndexedEntries ||
        index->walks < kWalksBeforeIndex) {
      ++index->walks;
      return WalkEntries(package, name);
    }
    if (!BuildNameIndex(index, package)) return WalkEntries(package, name);
  }
  const uint32_t entry = *FindSlot(index, package, name, (uint32_t)HashFoldedName(name, 0));
  return entry == kNoItem ? -1 : (int)entry;
}

bool FindReachedEntries(const Package* package, int32_t* reached) {
  NameIndex index;
  InitNameIndex(&index);
  if (!BuildNameIndex(&index, package)) return false;
  // Every entry with a name has its key, the hidden ones too.
  for (uint32_t i = 0; i < package->file_count; ++i) {
    const char* dest = package->files[i].dest_name;
    const NameKey& key = index.keys[i];
    reached[i] =
        dest[0] == '\0' ? -1 : (int32_t)*FindSlot(&index, package, dest + key.base, key.hash);
  }
  FreeNameIndex(&index);
  return true;
}

void FreeNameIndex(NameIndex* index) {
  FreeHashTable(&index->table);
  YatFree(index->keys);
  InitNameIndex(index);
}

#ifdef YAT_TEST_HOOKS
NameIndexWork NameIndexWorkDone() { return g_work; }
#endif

// Looking up a file entry by base name: a walk for a few names, a hash table built once
// per run for many.
#include "tool/name_index.h"

#include <stdint.h>
#include <string.h>
#include <time.h>

#include "package/alloc.h"
#include "system/names.h"

// One slot of the open-addressed table: an entry, its base name and the name's hash.
// The base name is found once, when the entry goes in: a probe that meets the slot
// compares it as it stands, so that entries that share a base name cost the length of
// that name at each collision, not the length of the whole destination.
struct NameSlot {
  uint32_t hash;
  int32_t entry; // -1: empty
  const char* base;
};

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

// Spreads every bit of value over all the others (the finalizer of MurmurHash3).
uint32_t Mix(uint32_t value) {
  value ^= value >> 16;
  value *= 0x85ebca6bu;
  value ^= value >> 13;
  value *= 0xc2b2ae35u;
  return value ^ (value >> 16);
}

// FNV-1a of the folded bytes from a starting value of the table's own, mixed, so that
// names equal under SameName hash alike. A package's names are chosen by its author:
// with a fixed hash, names made to share the low bits would put every entry on one
// run of slots, and each lookup would walk them all.
uint32_t HashName(const char* name, uint32_t seed) {
  uint32_t hash = 2166136261u ^ seed;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p != 0; ++p)
    hash = (hash ^ FoldAsciiLetter(*p)) * 16777619u;
  return Mix(hash);
}

// A seed that the package cannot know: where the system put the table and this call's
// stack (both moved about from run to run where addresses are randomised), and the time.
uint32_t NewSeed(const void* table) {
  const uintptr_t here = (uintptr_t)&table;
  const uint64_t bits = (uint64_t)(uintptr_t)table ^ ((uint64_t)here << 7) ^
                        (uint64_t)time(nullptr) ^ ((uint64_t)clock() << 21);
  return Mix((uint32_t)bits ^ Mix((uint32_t)(bits >> 32)));
}

// From the last entry to the first, so that the later of two equal names wins.
int WalkEntries(const Package* package, const char* name) {
  for (int i = package->file_count - 1; i >= 0; --i) {
    const char* dest = package->files[i].dest_name;
    if (dest[0] != '\0' && SameName(BaseOf(dest), name)) return i;
  }
  return -1;
}

// The slot that holds name, or the empty slot where it would go. The table always has
// empty slots, at least half of them.
NameSlot* FindSlot(const NameIndex* index, const char* name, uint32_t hash) {
  for (uint32_t at = hash & index->mask;; at = (at + 1) & index->mask) {
    NameSlot* slot = &index->slots[at];
    if (slot->entry < 0) return slot;
    if (slot->hash == hash && SameName(slot->base, name)) return slot;
  }
}

} // namespace

void InitNameIndex(NameIndex* index) {
  index->slots = nullptr;
  index->mask = 0;
  index->seed = 0;
  index->walks = 0;
  index->unavailable = false;
}

bool BuildNameIndex(NameIndex* index, const Package* package) {
  FreeNameIndex(index);
  uint32_t count = 2;
  while (count < 2u * package->file_count) count *= 2;
  index->slots = static_cast<NameSlot*>(YatAlloc(count * sizeof(NameSlot)));
  if (index->slots == nullptr) {
    index->unavailable = true;
    return false;
  }
  index->mask = count - 1;
  index->seed = NewSeed(index->slots);
  for (uint32_t at = 0; at < count; ++at) index->slots[at].entry = -1;
  // The first of the backward walk to take a name keeps it, as in WalkEntries.
  for (int i = package->file_count - 1; i >= 0; --i) {
    const char* dest = package->files[i].dest_name;
    if (dest[0] == '\0') continue;
    const char* base = BaseOf(dest);
    const uint32_t hash = HashName(base, index->seed);
    NameSlot* slot = FindSlot(index, base, hash);
    if (slot->entry >= 0) continue;
    slot->hash = hash;
    slot->entry = i;
    slot->base = base;
  }
  return true;
}

int FindFileEntry(const Package* package, NameIndex* index, const char* name) {
  if (index == nullptr) return WalkEntries(package, name);
  if (index->slots == nullptr) {
    if (index->unavailable || package->file_count < kFewestIndexedEntries ||
        index->walks < kWalksBeforeIndex) {
      ++index->walks;
      return WalkEntries(package, name);
    }
    if (!BuildNameIndex(index, package)) return WalkEntries(package, name);
  }
  return FindSlot(index, name, HashName(name, index->seed))->entry;
}

void FreeNameIndex(NameIndex* index) {
  YatFree(index->slots);
  InitNameIndex(index);
}

#ifdef YAT_TEST_HOOKS
NameIndexWork NameIndexWorkDone() { return g_work; }
#endif

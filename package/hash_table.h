// The one hash table of the programs: open addressing with linear probes, never more
// than half full, whose slots hold the numbers of the caller's items (an entry, a plan
// node, a record); the caller hashes its keys and says which item a key is. velkat's
// name index, yat's plan and the identities yat extract made all stand on it.
#ifndef YAT_PACKAGE_HASH_TABLE_H
#define YAT_PACKAGE_HASH_TABLE_H

#include <stddef.h>
#include <stdint.h>

#include "package/folding.h"

enum : uint32_t { kNoItem = UINT32_MAX };

struct HashTable {
  uint32_t* slots; // item numbers, kNoItem where empty; null before MakeHashTable
  uint32_t mask;   // slot count - 1; the count is a power of two
  uint32_t count;  // items held
};

// Spreads every bit of value over all the others (the finalizer of SplitMix64).
inline uint64_t MixHash(uint64_t value) {
  value ^= value >> 30;
  value *= 0xbf58476d1ce4e5b9ull;
  value ^= value >> 27;
  value *= 0x94d049bb133111ebull;
  return value ^ (value >> 31);
}

// The seed of every hash of the process, made at its first use.
uint64_t HashSeed();

// FNV-1a from the seed and salt over bytes as fold gives them, mixed. A hash of names
// starts with HashStart, takes each folded byte with HashByte and ends with HashEnd.
inline uint64_t HashStart(uint64_t salt) { return MixHash(HashSeed() ^ salt); }
inline uint64_t HashByte(uint64_t hash, unsigned char byte) {
  return (hash ^ byte) * 0x100000001b3ull;
}
inline uint64_t HashEnd(uint64_t hash) { return MixHash(hash); }

// The hash of length bytes of name with A to Z folded, so that names equal under
// SameName (and SameFoldedBytes) hash alike; salt sets apart names of different places
// (the folder that holds a name, say).
inline uint64_t HashFoldedName(const char* name, size_t length, uint64_t salt) {
  uint64_t hash = HashStart(salt);
  for (size_t i = 0; i < length; ++i)
    hash = HashByte(hash, FoldAsciiLetter((unsigned char)name[i]));
  return HashEnd(hash);
}
// The same for a name up to its zero byte.
uint64_t HashFoldedName(const char* name, uint64_t salt);

// The hash of two numbers (a file's device and number, say).
inline uint64_t HashNumbers(uint64_t first, uint64_t second) {
  return MixHash(HashSeed() ^ MixHash(first) ^ (second * 0x9e3779b97f4a7c15ull));
}

// An empty table with room for items items (slots for twice as many). False when its
// memory cannot be had; the table is then as FreeHashTable leaves it.
bool MakeHashTable(HashTable* table, uint32_t items);
// Releases the slots; the table is then empty, without slots.
void FreeHashTable(HashTable* table);

// The slot that holds the item for which same(item) holds, or the empty slot where an
// item of this hash would go. The table must have slots.
template <typename Same>
uint32_t* FindHashSlot(const HashTable* table, uint64_t hash, const Same& same) {
  for (uint32_t at = (uint32_t)hash & table->mask;; at = (at + 1) & table->mask) {
    uint32_t* slot = &table->slots[at];
    if (*slot == kNoItem || same(*slot)) return slot;
  }
}

// Puts item into the empty slot that FindHashSlot gave.
inline void FillHashSlot(HashTable* table, uint32_t* slot, uint32_t item) {
  *slot = item;
  ++table->count;
}

// Makes room for one more item: a table without slots gets its first, one that would
// then be more than half full twice as many, its items put back where hash_of(item)
// says. False when the memory cannot be had; the table is then as it was. Slots that
// FindHashSlot gave before are stale after it.
template <typename HashOf> bool MakeRoomInHashTable(HashTable* table, const HashOf& hash_of) {
  if (table->slots != nullptr && (uint64_t)(table->count + 1) * 2 <= (uint64_t)table->mask + 1)
    return true;
  HashTable grown;
  if (!MakeHashTable(&grown, table->slots == nullptr ? 16 : table->mask + 1)) return false;
  for (uint32_t at = 0; table->slots != nullptr && at <= table->mask; ++at) {
    const uint32_t item = table->slots[at];
    if (item == kNoItem) continue;
    FillHashSlot(&grown, FindHashSlot(&grown, hash_of(item), [](uint32_t) { return false; }), item);
  }
  FreeHashTable(table);
  *table = grown;
  return true;
}

#endif

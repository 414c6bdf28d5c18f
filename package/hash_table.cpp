// The seed of the hashes, and the table's slots.
#include "package/hash_table.h"

#include <string.h>
#include <time.h>

#include "package/alloc.h"

namespace {

// A package's names are chosen by its author: with a hash the author can know, names
// made to share the low bits of their hashes would put every entry on one run of slots,
// and each lookup would walk them all. So the seed mixes where the system put this
// function's stack and a static (both moved about from run to run where addresses are
// randomised) with the time and the processor time: addresses alone are fixed wherever
// they are not randomised, and Windows XP, a target, randomises none.
uint64_t NewSeed() {
  static const unsigned char kPlace = 0;
  const unsigned char local = 0;
  const uint64_t here = (uint64_t)(uintptr_t)&kPlace ^ ((uint64_t)(uintptr_t)&local << 7);
  return MixHash(here ^ (uint64_t)time(nullptr) ^ ((uint64_t)clock() << 21));
}

// Made before main, or as a program loads the library, so before any thread can ask and
// without a guard of its own (which would bring in the C++ runtime library).
const uint64_t g_seed = NewSeed();

} // namespace

uint64_t HashSeed() { return g_seed; }

uint64_t HashFoldedName(const char* name, uint64_t salt) {
  uint64_t hash = HashStart(salt);
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p != 0; ++p)
    hash = HashByte(hash, FoldAsciiLetter(*p));
  return HashEnd(hash);
}

bool MakeHashTable(HashTable* table, uint32_t items) {
  uint32_t slots = 16;
  while (slots < 2u * (uint64_t)items && slots < (1u << 31)) slots *= 2;
  table->count = 0;
  table->mask = 0;
  table->slots = static_cast<uint32_t*>(YatAlloc(sizeof(uint32_t) * slots));
  if (table->slots == nullptr) return false;
  memset(table->slots, 0xFF, sizeof(uint32_t) * slots);
  table->mask = slots - 1;
  return true;
}

void FreeHashTable(HashTable* table) {
  YatFree(table->slots);
  table->slots = nullptr;
  table->mask = 0;
  table->count = 0;
}

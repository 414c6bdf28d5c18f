// The set of the identities a run made, on the programs' hash table.
#include "yat/identities.h"

#include <string.h>

#include "package/alloc.h"
#include "package/grow.h"
#include "yat/plan.h"

namespace {

// Records stand in an array in the order they came, and the hash table holds their indices. A
// lookup hashes device and file together, then compares both with the record a slot points to.
uint64_t HashOf(const FileIdentity& id) { return HashNumbers(id.device, id.file); }

uint32_t* SlotOf(const Identities* set, const FileIdentity& id) {
  return FindHashSlot(&set->table, HashOf(id), [&](uint32_t record) {
    const FileIdentity& known = set->records[record].id;
    return known.device == id.device && known.file == id.file;
  });
}

} // namespace

uint32_t FindIdentity(const Identities* set, const FileIdentity& id) {
  // A zeroed set has no slots yet, so there is nothing to probe.
  if (set->table.slots == nullptr) return kNoNode;
  const uint32_t record = *SlotOf(set, id);
  return record == kNoItem ? kNoNode : set->records[record].node;
}

bool AddIdentity(Identities* set, const FileIdentity& id, uint32_t node) {
  if (set->table.slots != nullptr) {
    const uint32_t record = *SlotOf(set, id);
    if (record != kNoItem) {
      set->records[record].node = node;
      return true;
    }
  }
  const uint32_t count = set->table.count;
  // Both table and array get their room before either is written, so a failure leaves the count
  // and records unchanged.
  if (!MakeRoomInHashTable(&set->table,
                           [&](uint32_t record) { return HashOf(set->records[record].id); }) ||
      !Grow(&set->records, &set->capacity, count, 1))
    return false;
  set->records[count] = {id, node};
  // The slot is searched afresh, since making room can rebuild the table.
  FillHashSlot(&set->table, SlotOf(set, id), count);
  return true;
}

void FreeIdentities(Identities* set) {
  FreeHashTable(&set->table);
  YatFree(set->records);
  memset(set, 0, sizeof *set);
}

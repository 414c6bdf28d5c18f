// The hash set of the identities a run made.
#include "yat/identities.h"

#include <string.h>

#include "package/alloc.h"
#include "yat/plan.h"

namespace {

uint32_t IdentitySlot(const Identities* set, const FileIdentity& id) {
  uint64_t h = id.device * 0x9E3779B97F4A7C15ull ^ id.file;
  h ^= h >> 29;
  h *= 0xBF58476D1CE4E5B9ull;
  h ^= h >> 32;
  uint32_t slot = (uint32_t)h & set->mask;
  while (set->nodes[slot] != kNoNode &&
         (set->keys[slot].device != id.device || set->keys[slot].file != id.file))
    slot = (slot + 1) & set->mask;
  return slot;
}

} // namespace

uint32_t FindIdentity(const Identities* set, const FileIdentity& id) {
  if (set->mask == 0) return kNoNode;
  return set->nodes[IdentitySlot(set, id)];
}

bool AddIdentity(Identities* set, const FileIdentity& id, uint32_t node) {
  if ((uint64_t)(set->count + 1) * 2 > (uint64_t)set->mask + 1) {
    const uint32_t slots = set->mask == 0 ? 64 : (set->mask + 1) * 2;
    FileIdentity* keys = static_cast<FileIdentity*>(YatAlloc(sizeof(FileIdentity) * slots));
    uint32_t* nodes = static_cast<uint32_t*>(YatAlloc(sizeof(uint32_t) * slots));
    if (keys == nullptr || nodes == nullptr) {
      YatFree(keys);
      YatFree(nodes);
      return false;
    }
    memset(nodes, 0xFF, sizeof(uint32_t) * slots);
    Identities grown = {keys, nodes, 0, slots - 1};
    for (uint32_t i = 0; set->mask != 0 && i <= set->mask; ++i)
      if (set->nodes[i] != kNoNode) {
        const uint32_t slot = IdentitySlot(&grown, set->keys[i]);
        grown.keys[slot] = set->keys[i];
        grown.nodes[slot] = set->nodes[i];
        ++grown.count;
      }
    YatFree(set->keys);
    YatFree(set->nodes);
    *set = grown;
  }
  const uint32_t slot = IdentitySlot(set, id);
  if (set->nodes[slot] == kNoNode) ++set->count;
  set->keys[slot] = id;
  set->nodes[slot] = node;
  return true;
}

void FreeIdentities(Identities* set) {
  YatFree(set->keys);
  YatFree(set->nodes);
  memset(set, 0, sizeof *set);
}

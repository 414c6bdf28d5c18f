// The identities of the files and folders a run of yat extract made, each with its plan
// node: a name that turns out to be one of them under another path (a file system that
// folds more than A to Z, an 8.3 name, a hard link planted meanwhile) is refused.
#ifndef YAT_YAT_IDENTITIES_H
#define YAT_YAT_IDENTITIES_H

#include <stdint.h>

#include "package/hash_table.h"
#include "system/folders.h"

struct IdentityRecord {
  FileIdentity id;
  uint32_t node; // the plan node that made it
};

// Zeroed, an empty set.
struct Identities {
  HashTable table;         // the records by identity
  IdentityRecord* records; // in the order they came
  size_t capacity;         // of records
};

// The node that made the file of this identity, or kNoNode.
uint32_t FindIdentity(const Identities* set, const FileIdentity& id);
// false when memory ran out; the set is then as it was.
bool AddIdentity(Identities* set, const FileIdentity& id, uint32_t node);
void FreeIdentities(Identities* set);

#endif

// The one pass over all entries of a package that decides, before anything is written,
// what yat extract writes where: every destination through the name policy, the entries
// selected by name or glob, and the tree that the accepted ones make.
//
// Paths are compared with A to Z folded, as the device's file system compares them: one
// folder or file per folded path, spelled as it was first seen; a file path that several
// entries name gets the data of the last of them. A path that one entry needs as a
// folder and another as a file goes to the entry that came first; the other is refused.
#ifndef YAT_YAT_PLAN_H
#define YAT_YAT_PLAN_H

#include <stddef.h>
#include <stdint.h>

#include "package/hash_table.h"
#include "package/loader.h"
#include "yat/paths.h"

struct CodePage;

const uint32_t kNoNode = 0xFFFFFFFFu;

enum EntryFate {
  kFateWritten,     // the entry's data goes to its file node
  kFateSuperseded,  // a later entry names the same file: other is that entry
  kFateRefused,     // the name policy refused the destination: verdict says why
  kFateConflict,    // needs as a folder a file (or as a file a folder) of entry other
  kFateEmptyName,   // no destination: names no file, skipped
  kFateNotSelected, // not among the names and globs asked for
  kFateExcluded     // matched an --exclude glob
};

struct PlanEntry {
  uint8_t fate;
  uint8_t verdict; // a NameVerdict, for kFateRefused
  // For kFateConflict: the entry needs as a folder what entry other writes as a file
  // (false: needs as a file a folder that entry other needs).
  bool needs_folder;
  // Written entries from another drive than the one that first made the path (the
  // drives were dropped, so their files meet): warned about.
  bool drives_meet;
  uint32_t node;  // the file node (written, superseded), kNoNode otherwise
  uint32_t other; // see EntryFate
};

struct PlanNode {
  uint32_t parent; // kNoNode for a node directly below the folder
  uint32_t name;   // offset of its spelling in Plan::text
  uint16_t name_length;
  bool folder;
  char drive;     // of the entry that made it
  uint32_t entry; // a file's winning entry; the entry that made a folder
  uint32_t hash;  // the low bits of the hash of its name in its parent
};

struct Plan {
  PlanEntry* entries; // one per file entry of the package
  uint32_t entry_count;
  PlanNode* nodes; // every folder before what it holds
  uint32_t node_count;
  uint32_t node_capacity;
  uint32_t file_count;   // nodes that are files
  uint32_t folder_count; // nodes that are folders
  char* text;            // the spellings
  size_t text_size;
  size_t text_capacity;
  HashTable table; // the nodes by parent and folded spelling
  // Raw names of a double-byte page: only a character of one byte is folded.
  const CodePage* fold_page;
  bool fold_like_the_system; // see PlanRequest
  bool* pattern_matched;     // one per name or glob asked for
};

struct PlanRequest {
  NamePolicy policy;
  int pattern_count; // names and globs; none selects every entry
  const char* const* patterns;
  int exclude_count;
  const char* const* excludes;
  // One flag for each entry of the package, which selects those set in place of the
  // names and globs; null for none.
  const bool* chosen = nullptr;
  bool no_wildcards = false; // names and excludes are names, not globs (A to Z still folded)
  // Paths compared as a file system that folds more than A to Z compares them (Windows):
  // every letter's case, as UpperCaseForTheSystem gives it, not A to Z alone.
  bool fold_like_the_system = false;
};

// Makes the plan for every entry of the package; false when memory ran out (the plan
// is then empty and may be freed).
bool MakePlan(const Package* package, const PlanRequest& request, Plan* plan);
void FreePlan(Plan* plan);

// The entry whose data the file of a superseded entry gets: the last that names it.
inline uint32_t PlanWinner(const Plan* plan, uint32_t entry) {
  return plan->nodes[plan->entries[entry].node].entry;
}

// The relative path of a node as written (components joined by '/'), into out of
// capacity bytes with a zero byte; returns its length (0 when it does not fit).
size_t PlanNodePath(const Plan* plan, uint32_t node, char* out, size_t capacity);

// Whether name is text, A to Z folded, with '/' and '\' the same: a name given with
// --no-wildcards, which holds a '[' or '*' as itself.
bool NameMatches(const char* name, const char* text, size_t text_length);

// Whether the glob (names and globs as given: '*', '?', [set], with '/' or '\' between
// folders) matches a path or a base name with A to Z folded. The exact name matches
// itself.
bool GlobMatches(const char* pattern, const char* text, size_t text_length);

#endif

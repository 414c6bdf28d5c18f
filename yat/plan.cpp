// The pass before writing: names through the policy, selection, and the folded tree.
#include "yat/plan.h"

#include <string.h>

#include "package/alloc.h"
#include "package/grow.h"
#include "system/names.h"

static_assert(kNoNode == kNoItem, "a slot without a node is an empty slot of the table");

namespace {

bool Separator(char c) { return c == '/' || c == '\\'; }

// A [set] at pattern (just past '['), against the byte c: whether it matches, and where
// the set ends in *end. A '[' without its ']' is the byte '[' itself.
bool SetMatches(const char* pattern, const char* limit, unsigned char c, const char** end) {
  const char* p = pattern;
  const bool negated = p < limit && (*p == '!' || *p == '^');
  if (negated) ++p;
  bool matched = false;
  bool first = true;
  while (p < limit && (*p != ']' || first)) {
    first = false;
    unsigned char low = (unsigned char)FoldAsciiLetter((unsigned char)*p);
    unsigned char high = low;
    if (p + 2 < limit && p[1] == '-' && p[2] != ']') {
      high = (unsigned char)FoldAsciiLetter((unsigned char)p[2]);
      p += 2;
    }
    if (FoldAsciiLetter(c) >= low && FoldAsciiLetter(c) <= high) matched = true;
    ++p;
  }
  if (p >= limit) { // no closing ']'
    *end = nullptr;
    return false;
  }
  *end = p + 1;
  return matched != negated;
}

// One component of a glob against one component of a name.
bool SegmentMatches(const char* p, const char* p_end, const char* t, const char* t_end) {
  const char* star = nullptr;
  const char* star_text = nullptr;
  while (t < t_end) {
    if (p < p_end && *p == '*') {
      star = ++p;
      star_text = t;
      continue;
    }
    if (p < p_end) {
      const char* next = p + 1;
      bool ok;
      if (*p == '?') {
        ok = true;
      } else if (*p == '[') {
        const char* end = nullptr;
        ok = SetMatches(p + 1, p_end, (unsigned char)*t, &end);
        if (end == nullptr)
          ok = *t == '[';
        else
          next = end;
      } else {
        ok = FoldAsciiLetter((unsigned char)*p) == FoldAsciiLetter((unsigned char)*t);
      }
      if (ok) {
        p = next;
        ++t;
        continue;
      }
    }
    if (star == nullptr) return false;
    p = star;
    t = ++star_text;
  }
  while (p < p_end && *p == '*') ++p;
  return p == p_end;
}

// The slot of the node (parent, name), or of the empty slot where it would go: the
// names of one folder are told apart with A to Z folded.
uint32_t* FindSlot(const Plan* plan, uint32_t parent, const char* name, size_t length) {
  return FindHashSlot(&plan->table, HashFoldedName(name, length, parent), [&](uint32_t node) {
    const PlanNode& n = plan->nodes[node];
    return n.parent == parent && n.name_length == length &&
           SameFoldedBytes(plan->text + n.name, name, length);
  });
}

uint32_t AddNode(Plan* plan, uint32_t parent, const char* name, size_t length, bool folder,
                 char drive, uint32_t entry) {
  const auto hash_of = [plan](uint32_t node) {
    const PlanNode& n = plan->nodes[node];
    return HashFoldedName(plan->text + n.name, n.name_length, n.parent);
  };
  if (!MakeRoomInHashTable(&plan->table, hash_of)) return kNoNode;
  size_t nodes = plan->node_capacity;
  const bool room = Grow(&plan->nodes, &nodes, plan->node_count, 1) &&
                    Grow(&plan->text, &plan->text_capacity, plan->text_size, length);
  plan->node_capacity = (uint32_t)nodes;
  if (!room) return kNoNode;
  const uint32_t node = plan->node_count++;
  PlanNode& n = plan->nodes[node];
  n.parent = parent;
  n.name = (uint32_t)plan->text_size;
  n.name_length = (uint16_t)length;
  n.folder = folder;
  n.drive = drive;
  n.entry = entry;
  memcpy(plan->text + plan->text_size, name, length);
  plan->text_size += length;
  FillHashSlot(&plan->table, FindSlot(plan, parent, name, length), node);
  if (folder)
    ++plan->folder_count;
  else
    ++plan->file_count;
  return node;
}

// Whether a name or glob picks the entry: its destination as stored, without the drive
// and leading backslashes, as written, or its base name.
bool Picks(const char* pattern, const FileEntry& entry, const SafePath* path) {
  const char* dest = entry.dest_name;
  const size_t length = entry.dest_name_length;
  if (GlobMatches(pattern, dest, length)) return true;
  size_t at = 0;
  if (length >= 2 && dest[1] == ':') at = 2;
  while (at < length && dest[at] == '\\') ++at;
  if (GlobMatches(pattern, dest + at, length - at)) return true;
  const char* base = BaseName(dest);
  if (GlobMatches(pattern, base, strlen(base))) return true;
  if (path != nullptr) {
    if (GlobMatches(pattern, path->text, path->length)) return true;
    const char* last = path->text + path->starts[path->count - 1];
    if (GlobMatches(pattern, last, strlen(last))) return true;
  }
  return false;
}

// Places an accepted entry in the tree.
bool PlaceEntry(Plan* plan, const Package* package, uint32_t index, const SafePath& path) {
  PlanEntry& entry = plan->entries[index];
  // First the walk over what exists, which alone can find a conflict; then the nodes that
  // are new, so a refused entry leaves no folder behind.
  uint32_t parent = kNoNode;
  uint16_t level = 0;
  for (; level < path.count; ++level) {
    const char* name = path.text + path.starts[level];
    const size_t length = level + 1 < path.count
                              ? (size_t)(path.starts[level + 1] - 1 - path.starts[level])
                              : (size_t)(path.length - path.starts[level]);
    const uint32_t node = *FindSlot(plan, parent, name, length);
    if (node == kNoNode) break;
    const bool last = level + 1 == path.count;
    const PlanNode& n = plan->nodes[node];
    if (n.folder == last) {
      entry.fate = kFateConflict;
      entry.needs_folder = !last;
      entry.other = n.entry;
      return true;
    }
    if (last) {
      // The later entry's data, the spelling first seen.
      PlanEntry& earlier = plan->entries[n.entry];
      earlier.fate = kFateSuperseded;
      earlier.other = index;
      entry.drives_meet = earlier.drives_meet || n.drive != path.drive;
      plan->nodes[node].entry = index;
      entry.fate = kFateWritten;
      entry.node = node;
      return true;
    }
    parent = node;
  }
  for (; level < path.count; ++level) {
    const char* name = path.text + path.starts[level];
    const bool last = level + 1 == path.count;
    const size_t length = !last ? (size_t)(path.starts[level + 1] - 1 - path.starts[level])
                                : (size_t)(path.length - path.starts[level]);
    const uint32_t node = AddNode(plan, parent, name, length, !last, path.drive, index);
    if (node == kNoNode) return false;
    parent = node;
  }
  entry.fate = kFateWritten;
  entry.node = parent;
  (void)package;
  return true;
}

} // namespace

bool GlobMatches(const char* pattern, const char* text, size_t text_length) {
  const char* p = pattern;
  const char* p_limit = pattern + strlen(pattern);
  const char* t = text;
  const char* t_limit = text + text_length;
  for (;;) {
    const char* p_end = p;
    while (p_end < p_limit && !Separator(*p_end)) ++p_end;
    const char* t_end = t;
    while (t_end < t_limit && !Separator(*t_end)) ++t_end;
    if (!SegmentMatches(p, p_end, t, t_end)) return false;
    if (p_end == p_limit || t_end == t_limit) return p_end == p_limit && t_end == t_limit;
    p = p_end + 1;
    t = t_end + 1;
  }
}

bool MakePlan(const Package* package, const PlanRequest& request, Plan* plan) {
  memset(plan, 0, sizeof *plan);
  plan->entry_count = package->file_count;
  plan->entries = static_cast<PlanEntry*>(YatAlloc(sizeof(PlanEntry) * (package->file_count + 1u)));
  plan->pattern_matched = static_cast<bool*>(YatAlloc((size_t)request.pattern_count + 1));
  SafePath* path = static_cast<SafePath*>(YatAlloc(sizeof(SafePath)));
  bool ok = plan->entries != nullptr && plan->pattern_matched != nullptr && path != nullptr &&
            MakeHashTable(&plan->table, 32);
  if (ok) {
    memset(plan->pattern_matched, 0, (size_t)request.pattern_count + 1);
  }
  for (uint32_t i = 0; ok && i < package->file_count; ++i) {
    const FileEntry& file = package->files[i];
    PlanEntry& entry = plan->entries[i];
    entry.fate = kFateEmptyName;
    entry.verdict = kNameAccepted;
    entry.drives_meet = false;
    entry.needs_folder = false;
    entry.node = kNoNode;
    entry.other = kNoNode;
    if (file.dest_name_length == 0) continue;
    const NameVerdict verdict =
        MakeSafePath(file.dest_name, file.dest_name_length, request.policy, path);
    const SafePath* accepted = verdict == kNameAccepted ? path : nullptr;
    bool selected = request.chosen != nullptr ? request.chosen[i] : request.pattern_count == 0;
    for (int p = 0; p < request.pattern_count; ++p)
      if (Picks(request.patterns[p], file, accepted)) plan->pattern_matched[p] = selected = true;
    if (!selected) {
      entry.fate = kFateNotSelected;
      continue;
    }
    bool excluded = false;
    for (int p = 0; p < request.exclude_count && !excluded; ++p)
      excluded = Picks(request.excludes[p], file, accepted);
    if (excluded) {
      entry.fate = kFateExcluded;
      continue;
    }
    if (verdict != kNameAccepted) {
      entry.fate = kFateRefused;
      entry.verdict = (uint8_t)verdict;
      continue;
    }
    ok = PlaceEntry(plan, package, i, *path);
  }
  YatFree(path);
  if (!ok) FreePlan(plan);
  return ok;
}

void FreePlan(Plan* plan) {
  YatFree(plan->entries);
  YatFree(plan->nodes);
  YatFree(plan->text);
  FreeHashTable(&plan->table);
  YatFree(plan->pattern_matched);
  memset(plan, 0, sizeof *plan);
}

size_t PlanNodePath(const Plan* plan, uint32_t node, char* out, size_t capacity) {
  size_t length = 0;
  for (uint32_t n = node; n != kNoNode; n = plan->nodes[n].parent)
    length += plan->nodes[n].name_length + (n == node ? 0 : 1);
  if (length + 1 > capacity) return 0;
  out[length] = '\0';
  size_t end = length;
  for (uint32_t n = node; n != kNoNode; n = plan->nodes[n].parent) {
    const PlanNode& p = plan->nodes[n];
    if (n != node) out[--end] = '/';
    end -= p.name_length;
    memcpy(out + end, plan->text + p.name, p.name_length);
  }
  return length;
}

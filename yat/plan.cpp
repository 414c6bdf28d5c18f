// The pass before writing: names through the policy, selection, and the folded tree.
#include "yat/plan.h"

#include <string.h>

#include "package/alloc.h"
#include "package/grow.h"
#include "system/names.h"
#include "yat/code_pages.h"

static_assert(kNoNode == kNoItem, "a slot without a node is an empty slot of the table");

namespace {

bool Separator(char c) { return c == '/' || c == '\\'; }

// A [set] at pattern (just past '['), against the byte c: whether it matches, and where
// the set ends in *end. A '[' without its ']' is the byte '[' itself.
bool SetMatches(const char* pattern, const char* limit, unsigned char c, const char** end) {
  // limit is the end of the component, so a set cannot reach across a separator: in "[a/b]" the
  // '[' is an ordinary byte.
  const char* p = pattern;
  const bool negated = p < limit && (*p == '!' || *p == '^');
  if (negated) ++p;
  bool matched = false;
  bool first = true;
  // first lets a ']' directly after "[" or "[!" be a member: "[]a]" matches ']' and 'a'.
  while (p < limit && (*p != ']' || first)) {
    first = false;
    unsigned char low = (unsigned char)FoldAsciiLetter((unsigned char)*p);
    unsigned char high = low;
    // A '-' just before the closing ']' is a plain member: "[a-]" matches 'a' and '-'.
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
  // On a mismatch the match returns to the last '*' and lets it take one byte more. "*.sis"
  // against "a.b.sis" tries the '*' as nothing, "a", "a." and then "a.b", which fits. Earlier
  // stars need no second try, as the last one can take up whatever they would.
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
    // Also reached when the pattern is used up and text remains.
    if (star == nullptr) return false;
    p = star;
    t = ++star_text;
  }
  while (p < p_end && *p == '*') ++p;
  return p == p_end;
}

// The character of a UTF-8 spelling at *at, upper-cased as the system compares it; *at
// moves past it. A byte that starts no character of the form is a character of its own.
uint32_t NextSystemFolded(const char* name, size_t length, size_t* at) {
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(name) + *at;
  const size_t left = length - *at;
  uint32_t c = bytes[0];
  size_t size = 1;
  if (c >= 0xC2 && c < 0xE0 && left >= 2 && (bytes[1] & 0xC0) == 0x80) {
    c = ((c & 0x1F) << 6) | (bytes[1] & 0x3F);
    size = 2;
  } else if (c >= 0xE0 && c < 0xF0 && left >= 3 && (bytes[1] & 0xC0) == 0x80 &&
             (bytes[2] & 0xC0) == 0x80) {
    c = ((c & 0x0F) << 12) | ((uint32_t)(bytes[1] & 0x3F) << 6) | (bytes[2] & 0x3F);
    size = 3;
  }
  *at += size;
  return UpperCaseForTheSystem(c);
}

uint64_t HashSystemFolded(const char* name, size_t length, uint64_t salt) {
  uint64_t hash = HashStart(salt);
  for (size_t at = 0; at < length;) {
    const uint32_t c = NextSystemFolded(name, length, &at);
    for (int shift = 0; shift < 24; shift += 8) hash = HashByte(hash, (unsigned char)(c >> shift));
  }
  return HashEnd(hash);
}

// Two spellings of any lengths, as the system compares them.
bool SameSystemFolded(const char* a, size_t a_length, const char* b, size_t b_length) {
  size_t i = 0, j = 0;
  while (i < a_length && j < b_length)
    if (NextSystemFolded(a, a_length, &i) != NextSystemFolded(b, b_length, &j)) return false;
  return i == a_length && j == b_length;
}

// The byte at i of a spelling, A to Z folded where it is a character of its own: with
// raw names of a double-byte page (fold_page), the second byte of a character is not a
// letter, and the step over the character is in *step.
unsigned char FoldedByte(const CodePage* fold_page, const char* name, size_t length, size_t i,
                         size_t* step) {
  const unsigned char byte = (unsigned char)name[i];
  *step = 1;
  if (fold_page != nullptr && byte >= 0x80) {
    *step = DecodeCharacter(fold_page, (const unsigned char*)name + i, length - i).length;
    return byte;
  }
  return FoldAsciiLetter(byte);
}

// The hash of a node's name in its folder, A to Z folded as FoldedByte folds, or as the
// file system folds where it folds more.
uint64_t HashNodeName(const Plan* plan, uint32_t parent, const char* name, size_t length) {
  if (plan->fold_like_the_system) return HashSystemFolded(name, length, parent);
  if (plan->fold_page == nullptr) return HashFoldedName(name, length, parent);
  uint64_t h = HashStart(parent);
  size_t step = 1;
  for (size_t i = 0; i < length; i += step) {
    h = HashByte(h, FoldedByte(plan->fold_page, name, length, i, &step));
    for (size_t k = 1; k < step && i + k < length; ++k) h = HashByte(h, (unsigned char)name[i + k]);
  }
  return HashEnd(h);
}

bool SameNodeName(const Plan* plan, const char* a, const char* b, size_t length) {
  if (plan->fold_page == nullptr) return SameFoldedBytes(a, b, length);
  size_t step = 1;
  for (size_t i = 0; i < length; i += step) {
    size_t other = 1;
    if (FoldedByte(plan->fold_page, a, length, i, &step) !=
            FoldedByte(plan->fold_page, b, length, i, &other) ||
        step != other)
      return false;
    for (size_t k = 1; k < step && i + k < length; ++k)
      if (a[i + k] != b[i + k]) return false;
  }
  return true;
}

// The slot of the node (parent, name), whose HashNodeName is hash, or of the empty slot
// where it would go: the names of one folder are told apart with A to Z folded, or as
// the file system folds them where it folds more.
uint32_t* FindSlot(const Plan* plan, uint64_t hash, uint32_t parent, const char* name,
                   size_t length) {
  return FindHashSlot(&plan->table, hash, [&](uint32_t node) {
    const PlanNode& n = plan->nodes[node];
    if (n.hash != (uint32_t)hash || n.parent != parent) return false;
    if (plan->fold_like_the_system)
      return SameSystemFolded(plan->text + n.name, n.name_length, name, length);
    return n.name_length == length && SameNodeName(plan, plan->text + n.name, name, length);
  });
}

// A new node (parent, name) whose HashNodeName is hash.
uint32_t AddNode(Plan* plan, uint64_t hash, uint32_t parent, const char* name, size_t length,
                 bool folder, char drive, uint32_t entry) {
  // A table's slots are picked by the low bits alone, which each node keeps: a grown
  // table takes its nodes back without hashing their names again.
  const auto hash_of = [plan](uint32_t node) { return (uint64_t)plan->nodes[node].hash; };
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
  n.hash = (uint32_t)hash;
  memcpy(plan->text + plan->text_size, name, length);
  plan->text_size += length;
  FillHashSlot(&plan->table, FindSlot(plan, hash, parent, name, length), node);
  if (folder)
    ++plan->folder_count;
  else
    ++plan->file_count;
  return node;
}

// A destination, as stored or decoded: whether the pattern picks it whole, without its
// drive and leading backslashes, or by its base name (after the last backslash).
bool PicksDestination(const char* pattern, const char* dest, size_t length, bool literal) {
  bool (*matches)(const char*, const char*, size_t) = literal ? NameMatches : GlobMatches;
  if (matches(pattern, dest, length)) return true;
  size_t at = 0;
  if (length >= 2 && dest[1] == ':') at = 2;
  while (at < length && dest[at] == '\\') ++at;
  if (matches(pattern, dest + at, length - at)) return true;
  size_t base = length;
  while (base > 0 && dest[base - 1] != '\\') --base;
  return base > 0 && matches(pattern, dest + base, length - base);
}

// Whether a name or glob picks the entry: its destination as stored, or decoded from the
// code page (as list shows it and the completion offers it), whole, without the drive
// and leading backslashes, or its base name; or its path as written, or its last part.
bool Picks(const char* pattern, const FileEntry& entry, const SafePath* path,
           const PlanRequest& request, char* decoded, size_t decoded_size) {
  const bool literal = request.no_wildcards;
  bool (*matches)(const char*, const char*, size_t) = literal ? NameMatches : GlobMatches;
  const char* dest = entry.dest_name;
  if (PicksDestination(pattern, dest, entry.dest_name_length, literal)) return true;
  const char* base = BaseName(dest);
  if (matches(pattern, base, strlen(base))) return true;
  size_t length = 0;
  if (DecodeText(request.policy.code_page, dest, entry.dest_name_length, decoded, decoded_size,
                 &length) &&
      PicksDestination(pattern, decoded, length, literal))
    return true;
  if (path != nullptr) {
    if (matches(pattern, path->text, path->length)) return true;
    const char* last = path->text + path->starts[path->count - 1];
    if (matches(pattern, last, strlen(last))) return true;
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
  uint64_t hash = 0; // of the component at level, once the walk has hashed it
  for (; level < path.count; ++level) {
    const char* name = path.text + path.starts[level];
    const size_t length = level + 1 < path.count
                              ? (size_t)(path.starts[level + 1] - 1 - path.starts[level])
                              : (size_t)(path.length - path.starts[level]);
    hash = HashNodeName(plan, parent, name, length);
    const uint32_t node = *FindSlot(plan, hash, parent, name, length);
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
  for (bool hashed = true; level < path.count; ++level, hashed = false) {
    const char* name = path.text + path.starts[level];
    const bool last = level + 1 == path.count;
    const size_t length = !last ? (size_t)(path.starts[level + 1] - 1 - path.starts[level])
                                : (size_t)(path.length - path.starts[level]);
    if (!hashed) hash = HashNodeName(plan, parent, name, length);
    const uint32_t node = AddNode(plan, hash, parent, name, length, !last, path.drive, index);
    if (node == kNoNode) return false;
    parent = node;
  }
  entry.fate = kFateWritten;
  entry.node = parent;
  (void)package;
  return true;
}

} // namespace

bool NameMatches(const char* name, const char* text, size_t text_length) {
  if (strlen(name) != text_length) return false;
  for (size_t i = 0; i < text_length; ++i) {
    const bool separators = Separator(name[i]) && Separator(text[i]);
    if (!separators &&
        FoldAsciiLetter((unsigned char)name[i]) != FoldAsciiLetter((unsigned char)text[i]))
      return false;
  }
  return true;
}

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
  if (request.policy.raw_names && request.policy.code_page != nullptr &&
      DoubleBytePage(request.policy.code_page))
    plan->fold_page = request.policy.code_page;
  plan->fold_like_the_system = request.fold_like_the_system;
  plan->entries = static_cast<PlanEntry*>(YatAlloc(sizeof(PlanEntry) * (package->file_count + 1u)));
  plan->pattern_matched = static_cast<bool*>(YatAlloc((size_t)request.pattern_count + 1));
  SafePath* path = static_cast<SafePath*>(YatAlloc(sizeof(SafePath)));
  // A destination decoded, for the names and globs (a character takes at most three bytes).
  const size_t decoded_size = 3 * kMaxPathBytes + 1;
  char* decoded = request.pattern_count + request.exclude_count > 0
                      ? static_cast<char*>(YatAlloc(decoded_size))
                      : nullptr;
  bool ok = plan->entries != nullptr && plan->pattern_matched != nullptr && path != nullptr &&
            MakeHashTable(&plan->table, 32) &&
            (decoded != nullptr || request.pattern_count + request.exclude_count == 0);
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
      if (Picks(request.patterns[p], file, accepted, request, decoded, decoded_size))
        plan->pattern_matched[p] = selected = true;
    if (!selected) {
      entry.fate = kFateNotSelected;
      continue;
    }
    bool excluded = false;
    for (int p = 0; p < request.exclude_count && !excluded; ++p)
      excluded = Picks(request.excludes[p], file, accepted, request, decoded, decoded_size);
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
  YatFree(decoded);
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
  // Walks from the node up to the top, so out is filled from its end: for "bc" in folder "a",
  // length is 4, "bc" goes to offset 2, '/' to 1 and "a" to 0.
  for (uint32_t n = node; n != kNoNode; n = plan->nodes[n].parent) {
    const PlanNode& p = plan->nodes[n];
    if (n != node) out[--end] = '/';
    end -= p.name_length;
    memcpy(out + end, plan->text + p.name, p.name_length);
  }
  return length;
}

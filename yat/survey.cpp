// Hidden entries, as velkat's lookup finds them, and overlapping data, found by one sort.
#include "yat/survey.h"

#include <stddef.h>
#include <string.h>

#include <algorithm>

#include "package/alloc.h"
#include "package/grow.h"
#include "package/name_index.h"

namespace {

// The range reaching furthest, and the one reaching furthest among the other entries':
// a range that begins inside some range of another entry begins inside one of these.
struct Reach {
  DataRange best;
  // Once set, its entry is never best's: Extend gives it either the old best, just overtaken by
  // another entry, or a range whose entry is not best's.
  DataRange other; // empty at 0: none yet
};

// Say best is entry 1 ending at 100. A range of entry 2 ending at 150 takes its place and pushes
// it into other; a later range of entry 1 ending at 120 then replaces other, not best.
void Extend(Reach* reach, const DataRange& range) {
  if (range.entry == reach->best.entry) {
    if (RangeEnd(range) > RangeEnd(reach->best)) reach->best = range;
  } else if (RangeEnd(range) > RangeEnd(reach->best)) {
    reach->other = reach->best;
    reach->best = range;
  } else if (RangeEnd(range) > RangeEnd(reach->other)) {
    reach->other = range;
  }
}

} // namespace

int32_t* FindHiddenEntries(const Package* package) {
  const uint32_t count = package->file_count;
  int32_t* hidden = static_cast<int32_t*>(YatAlloc((count + 1) * sizeof(int32_t)));
  if (hidden == nullptr || !FindReachedEntries(package, hidden)) {
    YatFree(hidden);
    return nullptr;
  }
  // FindReachedEntries leaves the index that each name reaches, negative for none. Reached values
  // 2, -1, 2 become 2, kNoName, kReachable; a -1 left as it is would read as kReachable.
  for (uint32_t i = 0; i < count; ++i)
    hidden[i] = hidden[i] < 0 ? kNoName : hidden[i] == (int32_t)i ? kReachable : hidden[i];
  return hidden;
}

DataRange* SortDataRanges(const Package* package, uint64_t* count) {
  uint64_t ranges = 0;
  for (uint32_t i = 0; i < package->file_count; ++i)
    for (uint32_t v = 0; v < package->files[i].variant_count; ++v)
      if (package->files[i].data_lengths[v] != 0) ++ranges;
  *count = ranges;
  // *count is already set here, which lets a caller tell a package without data from a lack of
  // memory. The division keeps the size below from wrapping where size_t is 32 bits.
  if (ranges == 0 || ranges > SIZE_MAX / sizeof(DataRange)) return nullptr;
  DataRange* sorted = static_cast<DataRange*>(YatAlloc((size_t)ranges * sizeof(DataRange)));
  if (sorted == nullptr) return nullptr;
  uint64_t n = 0;
  for (uint32_t i = 0; i < package->file_count; ++i) {
    const FileEntry* entry = &package->files[i];
    for (uint32_t v = 0; v < entry->variant_count; ++v) {
      if (entry->data_lengths[v] == 0) continue;
      sorted[n++] = {entry->data_offsets[v], entry->data_lengths[v], i, v};
    }
  }
  SortRanges(sorted, n);
  return sorted;
}

void SortRanges(DataRange* ranges, uint64_t count) {
  // std::sort is not stable; entry and variant settle equal offsets, so the order does not depend
  // on how it moves them.
  std::sort(ranges, ranges + count, [](const DataRange& a, const DataRange& b) {
    if (a.offset != b.offset) return a.offset < b.offset;
    return a.entry != b.entry ? a.entry < b.entry : a.variant < b.variant;
  });
}

bool FindOverlaps(const Package* package, OverlapList* list) {
  uint64_t n = 0;
  DataRange* sorted = SortDataRanges(package, &n);
  if (sorted == nullptr) {
    list->items = nullptr;
    list->count = 0;
    return n == 0;
  }
  const bool found = OverlapsOfSortedRanges(sorted, n, list);
  YatFree(sorted);
  return found;
}

bool OverlapsOfSortedRanges(const DataRange* sorted, uint64_t n, OverlapList* list) {
  list->items = nullptr;
  list->count = 0;
  if (n == 0) return true;
  // A pair for each range that begins inside another entry's; few packages have any.
  Overlap* pairs = nullptr;
  uint32_t found = 0;
  size_t capacity = 0;
  bool held = true;
  Reach reach = {sorted[0], {0, 0, 0, 0}};
  for (uint64_t k = 1; k < n && held; ++k) {
    const DataRange& range = sorted[k];
    // Ranges seen earlier begin at or before this one, so they overlap it just when they end
    // beyond range.offset: one ending at 10 does not overlap one starting at 10. A range adds one
    // pair at most: entries 0 at [0,100), 1 at [10,90) and 2 at [20,30) give 0-1 and 0-2, but not
    // 1-2.
    const DataRange& inside = reach.best.entry != range.entry ? reach.best : reach.other;
    if (RangeEnd(inside) > range.offset) {
      held = Grow(&pairs, &capacity, found, 1);
      if (!held) break;
      const uint64_t end = std::min(RangeEnd(inside), RangeEnd(range));
      pairs[found++] = {inside.entry, range.entry, range.offset, end - range.offset};
    }
    Extend(&reach, range);
  }
  if (!held) {
    YatFree(pairs);
    return false;
  }
  // Each pair of entries once: where it was found first, at the lowest offset.
  std::sort(pairs, pairs + found, [](const Overlap& a, const Overlap& b) {
    // Pairs 3-1 and 1-3 get equal keys, low 1 and high 3, and so end up side by side for the loop
    // below, the lowest offset in front.
    const uint32_t a_low = std::min(a.first, a.second), b_low = std::min(b.first, b.second);
    const uint32_t a_high = std::max(a.first, a.second), b_high = std::max(b.first, b.second);
    if (a_low != b_low) return a_low < b_low;
    return a_high != b_high ? a_high < b_high : a.offset < b.offset;
  });
  uint32_t kept = 0;
  for (uint32_t k = 0; k < found; ++k) {
    if (kept > 0) {
      const Overlap& last = pairs[kept - 1];
      if (std::min(last.first, last.second) == std::min(pairs[k].first, pairs[k].second) &&
          std::max(last.first, last.second) == std::max(pairs[k].first, pairs[k].second))
        continue;
    }
    // kept never passes k, so this overwrites no pair still to be read.
    pairs[kept++] = pairs[k];
  }
  std::sort(pairs, pairs + kept,
            [](const Overlap& a, const Overlap& b) { return a.offset < b.offset; });
  list->items = pairs;
  list->count = kept;
  return true;
}

void FreeOverlaps(OverlapList* list) {
  YatFree(list->items);
  list->items = nullptr;
  list->count = 0;
}

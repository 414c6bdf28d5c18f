// What a package's records imply beyond the records themselves: which entries velkat
// cannot reach by name, and where the data of two entries overlaps. info and test
// report them; the format allows both.
#ifndef YAT_YAT_SURVEY_H
#define YAT_YAT_SURVEY_H

#include <stdint.h>

#include "package/loader.h"

// For each entry, from 0: kReachable, kNoName (an empty destination name, which no name
// matches), or the entry (from 0) that hides it, as velkat's lookup (FindFileEntry)
// answers its base name: the last entry whose base name matches, A to Z without regard
// to case, so only the last of each base name is reachable. Null when the memory cannot
// be had; release with YatFree.
enum { kReachable = -1, kNoName = -2 };
int32_t* FindHiddenEntries(const Package* package);

// The data of one variant of an entry, [start, end), never empty.
struct DataRange {
  uint32_t offset;
  uint32_t length;
  uint32_t entry;
  uint32_t variant;
};
// Where a range ends: past 4 GiB when the offset and the length add up to it.
inline uint64_t RangeEnd(const DataRange& range) { return (uint64_t)range.offset + range.length; }

// Every variant's data that is not empty, sorted by start (then entry, variant): *count
// ranges in a block to release with YatFree. Null when there are none (*count 0) or
// when the memory cannot be had (*count not 0).
DataRange* SortDataRanges(const Package* package, uint64_t* count);
// Sorts ranges in that order.
void SortRanges(DataRange* ranges, uint64_t count);

// Two entries whose data share bytes: the range of a variant of second begins inside a
// range of first (first < second not implied), and offset, length is what they share.
struct Overlap {
  uint32_t first;
  uint32_t second;
  uint64_t offset;
  uint64_t length;
};

// Every entry whose data overlaps another entry's appears in at least one pair; each
// pair of entries at most once, in the order of the offsets. Empty ranges overlap
// nothing, and the variants of one entry are not compared with each other. False when
// the memory cannot be had.
struct OverlapList {
  Overlap* items;
  uint32_t count;
};
bool FindOverlaps(const Package* package, OverlapList* list);
// The same pairs from count ranges that SortRanges has put in order.
bool OverlapsOfSortedRanges(const DataRange* sorted, uint64_t count, OverlapList* list);
void FreeOverlaps(OverlapList* list);

#endif

// An entry's data read at any position, and the test of a package: every variant's data
// within the file and readable, read once however the entries overlap.
#include <stdio.h>
#include <string.h>

#include "library/handle.h"
#include "package/alloc.h"
#include "yat/languages.h"
#include "yat/paths.h"
#include "yat/plan.h"
#include "yat/survey.h"

namespace {

// The most that one read asks for, so memory stays fixed however long the data is: a run of 600
// KiB is read as 256, 256 and 88 KiB.
const uint64_t kTestBufferSize = 256 * 1024;

// A caller may pass no callback; the checks still run and still fill the counts. other is -1 where
// a finding concerns no second entry.
void Report(yat_finding_fn finding, void* context, yat_test_finding kind, uint32_t entry,
            int64_t other, const char* text) {
  if (finding != nullptr) finding(context, kind, entry, other, text);
}

// The data past the end of the file, then the union of all data read once. False when
// memory for the list or the buffer could not be had.
bool TestData(const yat_package* p, const Package* package, yat_finding_fn finding, void* context,
              yat_test_result* result) {
  const uint64_t size = p->source.size;
  char text[1200];
  for (uint32_t i = 0; i < package->file_count; ++i) {
    const FileEntry* entry = &package->files[i];
    for (uint32_t v = 0; v < entry->variant_count; ++v) {
      // Widened before adding, since an offset and a length near the 32-bit limit would wrap to a
      // small end and pass the check.
      const uint64_t end = (uint64_t)entry->data_offsets[v] + entry->data_lengths[v];
      // Data that ends exactly at the end of the file is within it, and an empty variant passes
      // whatever its offset.
      if (entry->data_lengths[v] == 0 || end <= size) continue;
      char what[kLanguageTextSize + 16];
      DescribeVariant(package, entry, v, what, sizeof what);
      // In a file of 1000 bytes, 20 bytes at 1000 "lies" past the end, while 20 bytes at 990
      // "runs" past it.
      snprintf(text, sizeof text, "%s (%u bytes at %u) %s past the end of the file (%llu bytes)",
               what, (unsigned)entry->data_lengths[v], (unsigned)entry->data_offsets[v],
               entry->data_offsets[v] >= size ? "lies" : "runs", (unsigned long long)size);
      Report(finding, context, YAT_FINDING_PAST_END, i, -1, text);
      ++result->past_end;
    }
  }
  uint64_t count = 0;
  DataRange* ranges = SortDataRanges(package, &count);
  // A null list with a count of zero means that there is no data to read, not that memory ran out.
  if (ranges == nullptr && count != 0) return false;
  unsigned char* buffer = static_cast<unsigned char*>(YatAlloc(kTestBufferSize));
  if (buffer == nullptr) {
    YatFree(ranges);
    return false;
  }
  for (uint64_t k = 0; k < count;) {
    // Merges ranges into one run for as long as the next starts at or before the run's end, which
    // relies on ascending offsets. Ranges 0-10, 5-20, 20-30 and 40-50 become the runs 0-30 and
    // 40-50, so shared bytes are read and counted once.
    uint64_t start = ranges[k].offset, end = RangeEnd(ranges[k]);
    const uint64_t first = k;
    for (++k; k < count && ranges[k].offset <= end; ++k)
      if (RangeEnd(ranges[k]) > end) end = RangeEnd(ranges[k]);
    // The part past the end was reported by the first loop; only what the file holds is read here,
    // and a run wholly outside it is skipped.
    if (end > size) end = size;
    if (start >= end) continue;
    uint64_t at = start;
    while (at < end) {
      const uint64_t want = end - at < kTestBufferSize ? end - at : kTestBufferSize;
      const int64_t got = ReadSourceAt(&p->source, at, buffer, want);
      // A short read still moves the position, so bytes_read counts what arrived and the finding
      // names the first byte that did not. The failure ends this run only; the next one is still
      // tried.
      if (got > 0) at += (uint64_t)got;
      if (got != (int64_t)want) break;
    }
    result->bytes_read += at - start;
    if (at < end) {
      ++result->unreadable;
      snprintf(text, sizeof text, "reading the data failed at byte %llu (of bytes %llu to %llu)",
               (unsigned long long)at, (unsigned long long)start, (unsigned long long)end - 1);
      // A run can join several entries, so the finding carries the entry of its first range.
      Report(finding, context, YAT_FINDING_UNREADABLE, ranges[first].entry, -1, text);
    }
  }
  YatFree(buffer);
  YatFree(ranges);
  return true;
}

// The notes: overlapping data, and the entries that yat extract, with its defaults,
// would not write. False when memory for them could not be had.
bool TestNotes(const Package* package, yat_finding_fn finding, void* context,
               yat_test_result* result) {
  char text[256];
  OverlapList overlaps;
  if (!FindOverlaps(package, &overlaps)) return false;
  for (uint32_t k = 0; k < overlaps.count; ++k) {
    const Overlap& o = overlaps.items[k];
    snprintf(text, sizeof text, "the data of entries %u and %u overlap (%llu bytes at %llu)",
             (unsigned)o.first + 1, (unsigned)o.second + 1, (unsigned long long)o.length,
             (unsigned long long)o.offset);
    // The callback gets indexes from zero, while the text counts entries from one.
    Report(finding, context, YAT_FINDING_OVERLAP, o.first, o.second, text);
  }
  result->overlaps = overlaps.count;
  FreeOverlaps(&overlaps);
  PlanRequest request = {{false, 'c', false, false, nullptr}, 0, nullptr, 0, nullptr};
  Plan plan;
  if (!MakePlan(package, request, &plan)) {
    FreePlan(&plan);
    return false;
  }
  for (uint32_t i = 0; i < plan.entry_count; ++i) {
    const PlanEntry& e = plan.entries[i];
    if (e.fate == kFateRefused)
      snprintf(text, sizeof text, "not extracted by yat extract: the name %s",
               NameVerdictText((NameVerdict)e.verdict));
    else if (e.fate == kFateConflict)
      snprintf(text, sizeof text,
               "not extracted by yat extract: its path meets entry %u as a file and a folder",
               (unsigned)e.other + 1);
    else
      continue;
    // Refused names and path conflicts share this count; only a conflict passes on the index of
    // the other entry.
    ++result->names_refused;
    Report(finding, context, YAT_FINDING_NAME, i, e.fate == kFateConflict ? (int64_t)e.other : -1,
           text);
  }
  FreePlan(&plan);
  return true;
}

} // namespace

extern "C" {

yat_status yat_read(const yat_package* package, uint32_t index, uint32_t variant, uint64_t offset,
                    void* buffer, uint64_t size, uint64_t* got, yat_error* error) {
  // Cleared before any check, so every failure leaves a count of zero.
  if (got != nullptr) *got = 0;
  if (package == nullptr || index >= package->outline->file_count)
    return Fail(error, YAT_ERROR_ARGUMENT, 0, "no entry %u", (unsigned)index);
  const Package* model = Model(package, error);
  if (model == nullptr) return error != nullptr ? error->status : YAT_ERROR_NO_MEMORY;
  const FileEntry& file = model->files[index];
  if (variant >= file.variant_count)
    return Fail(error, YAT_ERROR_ARGUMENT, 0, "entry %u has no variant %u", (unsigned)index + 1,
                (unsigned)variant);
  if (buffer == nullptr && size != 0) return Fail(error, YAT_ERROR_ARGUMENT, 0, "no buffer");
  const uint64_t length = file.data_lengths[variant];
  const uint64_t start = file.data_offsets[variant];
  // The whole variant must lie within the file, even when the part asked for would. Empty data is
  // exempt, wherever its offset points.
  if (length != 0 && start + length > package->source.size)
    return Fail(error, YAT_ERROR_READ, 0,
                "its data (%llu bytes at %llu) lies past the end of the package (%llu bytes)",
                (unsigned long long)length, (unsigned long long)start,
                (unsigned long long)package->source.size);
  // Reading at or past the end succeeds with zero bytes, which lets a caller loop until nothing
  // comes. It also keeps the subtraction below from wrapping.
  if (offset >= length) return Succeed(error);
  // With a length of 100, an offset of 90 and a size of 64, want is 10. Comparing with the
  // remainder avoids adding offset and size, which could overflow.
  const uint64_t want = size < length - offset ? size : length - offset;
  const int64_t read = ReadSourceAt(&package->source, start + offset, buffer, want);
  if (read != (int64_t)want)
    return Fail(error, YAT_ERROR_READ, 0, "reading its data failed at byte %llu",
                (unsigned long long)(start + offset + (read > 0 ? (uint64_t)read : 0)));
  if (got != nullptr) *got = want;
  return Succeed(error);
}

yat_status yat_test(const yat_package* package, yat_finding_fn finding, void* context,
                    yat_test_result* result, yat_error* error) {
  if (package == nullptr) return Fail(error, YAT_ERROR_ARGUMENT, 0, "no package");
  // The caller must set size before the call; a smaller structure is rejected because the copy
  // below writes a full yat_test_result.
  if (result != nullptr && result->size < sizeof(yat_test_result))
    return Fail(error, YAT_ERROR_ARGUMENT, 0, "the result is of an unknown size");
  // Counting in a local lets the checks run when the caller wants no result.
  yat_test_result tally;
  memset(&tally, 0, sizeof tally);
  tally.size = sizeof tally;
  const Package* model = Model(package, error);
  if (model == nullptr) return error != nullptr ? error->status : YAT_ERROR_NO_MEMORY;
  const bool checked = TestData(package, model, finding, context, &tally) &&
                       TestNotes(model, finding, context, &tally);
  // Copied even when memory ran out, so the caller gets the counts made up to then.
  if (result != nullptr) *result = tally;
  if (!checked)
    return Fail(error, YAT_ERROR_NO_MEMORY, 0, "out of memory: not every check was made");
  // Overlaps and refused names are only notes: a package that has them and nothing worse still
  // succeeds.
  if (tally.past_end != 0 || tally.unreadable != 0)
    return Fail(error, YAT_ERROR_NOT_WHOLE, 0,
                "%u of the data past the end of the file, %u unreadable", (unsigned)tally.past_end,
                (unsigned)tally.unreadable);
  return Succeed(error);
}

} // extern "C"

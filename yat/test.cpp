// The test command: every structure loads, every variant's data lies within the file and
// can be read. The format has no checksums, so this is what "whole" can mean.
#include <getopt.h>
#include <stdio.h>
#include <string.h>

#include "package/alloc.h"
#include "yat/code_pages.h"
#include "yat/languages.h"
#include "yat/messages.h"
#include "yat/open.h"
#include "yat/output.h"
#include "yat/plan.h"
#include "yat/platform.h"
#include "yat/survey.h"
#include "yat/yat.h"

namespace {

const char kTestHelp[] =
    "Usage: yat test [--charset CP] [--raw-names] PACKAGE...\n"
    "Check that each package is whole: every structure loads, and every language's data\n"
    "of every entry lies within the file and can be read. The format has no checksums,\n"
    "so this checks bounds and readability, not the data's content. Entries whose data\n"
    "overlap are noted (the format allows it). Each package gets a line OK or FAILED;\n"
    "what is wrong is said on standard error. Ends 1 when any package is not whole.\n"
    "\n"
    "  --charset CP   names decoded from code page CP (windows-1251, cp932, ...; auto:\n"
    "                 from the package's first language), as yat extract decodes them\n"
    "  --raw-names    names as stored, undecoded, to a pipe or file\n"
    "  --help         this text\n";

// Says that a variant's data is not in the file, and where it would be.
void SayOutOfBounds(const char* path, const Package* package, uint32_t i, uint32_t variant,
                    int64_t size) {
  const FileEntry* entry = &package->files[i];
  char what[kLanguageTextSize + 16];
  DescribeVariant(package, entry, variant, what, sizeof what);
  const uint32_t offset = entry->data_offsets[variant];
  // The offset decides the verb: in a file of 1000 bytes, data at 1000 lies past the end, while 20
  // bytes at 990 run past it. Entries are counted from 1 in the message, from 0 in the code.
  SayAbout(path,
           "entry %u (%.1024s): %s (%u byte%s at %u) %s past the end of the file (%lld bytes)",
           (unsigned)i + 1, entry->dest_name, what, (unsigned)entry->data_lengths[variant],
           entry->data_lengths[variant] == 1 ? "" : "s", (unsigned)offset,
           (int64_t)offset >= size ? "lies" : "runs", (long long)size);
}

// Reads [start, end) of the stream; false at the first read that fails or falls short.
bool ReadRange(PackageStream* stream, uint64_t start, uint64_t end, unsigned char* buffer,
               size_t buffer_size, uint64_t* failed_at) {
  if (!StreamSeek(stream, (int64_t)start)) {
    *failed_at = start;
    return false;
  }
  for (uint64_t at = start; at < end;) {
    // The remainder is compared in 64 bits before it is narrowed. With TestData's buffer of 262144
    // bytes, a range of 300000 is read as 262144 and then 37856.
    const size_t want = end - at < buffer_size ? (size_t)(end - at) : buffer_size;
    const size_t got = StreamRead(stream, buffer, want);
    // Added before the check, so that after a short read at is the first byte that was not had,
    // which is what failed_at reports.
    at += got;
    if (got != want) {
      *failed_at = at;
      return false;
    }
  }
  return true;
}

struct TestTally {
  uint32_t past_end;   // variants whose data is not within the file
  uint32_t unreadable; // stretches of data whose read failed
  uint64_t ranges;     // variants with data
  // Overlapping data counts once; of a stretch that fails, the bytes before the failure count too.
  uint64_t bytes_read;
};

// Checks every variant's bounds, then reads the union of all data once: overlapping
// ranges are read a single time, so a package cannot ask for more reading than its size.
bool TestData(const OpenedPackage* opened, TestTally* tally) {
  const Package* package = opened->package;
  const int64_t size = opened->size;
  for (uint32_t i = 0; i < package->file_count; ++i) {
    const FileEntry* entry = &package->files[i];
    for (uint32_t v = 0; v < entry->variant_count; ++v) {
      // In 64 bits, since offset and length are 32 bits wide: 4294967295 and 2 would otherwise
      // wrap to 1 and pass as within the file.
      const uint64_t end = (uint64_t)entry->data_offsets[v] + entry->data_lengths[v];
      // With a negative size no bound is checked here and limit below is left open, so only the
      // reads can show that data is missing. An empty variant may point anywhere.
      if (size >= 0 && entry->data_lengths[v] != 0 && end > (uint64_t)size) {
        SayOutOfBounds(opened->path, package, i, v, size);
        ++tally->past_end;
      }
    }
  }
  DataRange* ranges = SortDataRanges(package, &tally->ranges);
  if (ranges == nullptr && tally->ranges != 0) {
    SayAbout(opened->path, "the data cannot be read: no memory for its list");
    return false;
  }
  enum { kBufferSize = 256 * 1024 };
  unsigned char* buffer = static_cast<unsigned char*>(YatAlloc(kBufferSize));
  // A package without data needs no buffer, so a failed allocation matters only when there is
  // something to read.
  if (buffer == nullptr && tally->ranges != 0) {
    YatFree(ranges);
    SayAbout(opened->path, "the data cannot be read: no memory to read it into");
    return false;
  }
  const uint64_t limit = size >= 0 ? (uint64_t)size : UINT64_MAX;
  for (uint64_t k = 0; k < tally->ranges;) {
    // One stretch: the ranges that overlap or touch it, within the file.
    uint64_t start = ranges[k].offset, end = RangeEnd(ranges[k]);
    const uint64_t first = k;
    // The ranges are sorted by offset, so one pass finds the whole stretch: [0,100), [50,80) and
    // [100,150) become [0,150), the last joined because touching is enough. end grows as ranges
    // join, and the condition tests against the grown end. k is left at the first range of the
    // next stretch.
    for (++k; k < tally->ranges && ranges[k].offset <= end; ++k)
      if (RangeEnd(ranges[k]) > end) end = RangeEnd(ranges[k]);
    // Data past the end was counted in past_end above; cutting it off here keeps it from counting
    // as unreadable too. With a size of 1000, a stretch [1200,1300) gets end 1000 and is skipped.
    if (end > limit) end = limit;
    if (start >= end) continue;
    uint64_t failed_at = 0;
    if (ReadRange(opened->stream, start, end, buffer, kBufferSize, &failed_at)) {
      tally->bytes_read += end - start;
      continue;
    }
    // A failure does not end the test: the next stretch seeks to its own start. The entry named
    // below is that of the stretch's first range, though the stretch may hold data of several.
    tally->bytes_read += failed_at - start;
    ++tally->unreadable;
    const FileEntry* entry = &opened->package->files[ranges[first].entry];
    SayAbout(opened->path,
             "entry %u (%.1024s): reading the data failed at byte %llu (of bytes %llu to %llu)",
             (unsigned)ranges[first].entry + 1, entry->dest_name, (unsigned long long)failed_at,
             (unsigned long long)start, (unsigned long long)end - 1);
  }
  YatFree(buffer);
  YatFree(ranges);
  return tally->past_end == 0 && tally->unreadable == 0;
}

// The notes below return false when memory for what they look for ran out.
bool PutOverlapNotes(Output* out, const OpenedPackage* opened) {
  OverlapList overlaps;
  // On failure the list is left empty, so there is nothing to free.
  if (!FindOverlaps(opened->package, &overlaps)) {
    PutPath(out, opened->path, strlen(opened->path));
    PutText(out, ": note: overlapping data not looked for (no memory for it)\n");
    return false;
  }
  for (uint32_t k = 0; k < overlaps.count; ++k) {
    const Overlap& o = overlaps.items[k];
    PutPath(out, opened->path, strlen(opened->path));
    PutFormat(out, ": note: the data of entries %u and %u overlap (%llu byte%s at %llu)\n",
              (unsigned)o.first + 1, (unsigned)o.second + 1, (unsigned long long)o.length,
              o.length == 1 ? "" : "s", (unsigned long long)o.offset);
  }
  FreeOverlaps(&overlaps);
  return true;
}

// A note for each entry that yat extract would not write, by the same pass before
// writing that extract makes (with its default options): a name the policy refuses, or a
// path that two entries need as a file and as a folder. The package is whole all the
// same; only its names are odd.
bool PutNameNotes(Output* out, const OpenedPackage* opened) {
  const Package* package = opened->package;
  // The plan is made with out->code_page, so TestOne has to choose the package's code page before
  // it calls this.
  PlanRequest request = {{false, 'c', false, false, out->code_page}, 0, nullptr, 0, nullptr};
  Plan plan;
  if (!MakePlan(package, request, &plan)) {
    FreePlan(&plan);
    PutPath(out, opened->path, strlen(opened->path));
    PutText(out, ": note: names not checked (no memory for it)\n");
    return false;
  }
  for (uint32_t i = 0; i < plan.entry_count; ++i) {
    const PlanEntry& e = plan.entries[i];
    if (e.fate == kFateSuperseded) {
      const uint32_t winner = PlanWinner(&plan, i);
      PutPath(out, opened->path, strlen(opened->path));
      PutFormat(out, ": note: entries %u (", (unsigned)i + 1);
      PutName(out, package->files[i].dest_name, strlen(package->files[i].dest_name));
      PutFormat(out, ") and %u (", (unsigned)winner + 1);
      PutName(out, package->files[winner].dest_name, strlen(package->files[winner].dest_name));
      PutFormat(out, ") are one file to yat extract (A to Z folded); entry %u's data wins\n",
                (unsigned)winner + 1);
      continue;
    }
    if (e.fate != kFateRefused && e.fate != kFateConflict) continue;
    PutPath(out, opened->path, strlen(opened->path));
    PutFormat(out, ": note: entry %u is not extracted by yat extract: ", (unsigned)i + 1);
    if (e.fate == kFateRefused) {
      PutText(out, "the name ");
      PutText(out, NameVerdictText((NameVerdict)e.verdict));
    } else {
      PutFormat(out, "its path meets entry %u as a file and a folder", (unsigned)e.other + 1);
    }
    PutChar(out, '\n');
  }
  FreePlan(&plan);
  return true;
}

struct TestRun {
  Output* out;
  CharsetChoice charset;
};

// ForEachPackage calls this for one package after another and keeps the highest status returned,
// so a failed package does not stop the rest from being tested. The notes on a package come first,
// its OK or FAILED line last.
int TestOne(void* context, const char* path) {
  TestRun* run = static_cast<TestRun*>(context);
  Output* out = run->out;
  OpenedPackage opened;
  PackageTrouble trouble;
  const bool loaded = OpenLoadableOrSay(path, &opened, &trouble);
  // A package that loaded but has trouble noted fails too. ClosePackage runs even when opening
  // failed, so OpenLoadableOrSay has to leave opened in a state that can be closed.
  if (!loaded || trouble.kind != kTroubleNone) {
    ClosePackage(&opened);
    PutPath(out, path, strlen(path));
    PutText(out, trouble.kind == kTroubleOpen         ? ": FAILED: cannot be opened\n"
                 : trouble.kind == kTroubleNotPackage ? ": FAILED: no EPOC install package\n"
                                                      : ": FAILED: cannot be read\n");
    FlushOutput(out);
    return kYatFailed;
  }
  // Chosen anew for each package, as the choice may depend on its languages.
  out->code_page =
      ChooseCodePage(&run->charset, opened.package->languages, opened.package->language_count);
  TestTally tally = {0, 0, 0, 0};
  // Overlaps and odd names do not touch whole: only data past the end, failed reads or a lack of
  // memory inside TestData make it false.
  const bool whole = TestData(&opened, &tally);
  // A check that could not be made is no success, whole as the package may be.
  const bool overlaps_looked_for = PutOverlapNotes(out, &opened);
  const bool names_checked = PutNameNotes(out, &opened);
  bool surveyed = true;
  if (!overlaps_looked_for || !names_checked) {
    // Sends out the notes gathered so far before the message goes to standard error, so that the
    // two appear in order.
    FlushOutput(out);
    // At least one check failed here, so when overlaps_looked_for is true it was the names that
    // were missed; the last text is for both.
    SayAbout(path, "out of memory: %s not checked",
             overlaps_looked_for ? "the names are"
             : names_checked     ? "the overlapping data is"
                                 : "the overlapping data and the names are");
    surveyed = false;
  }
  PutPath(out, path, strlen(path));
  const unsigned entries = opened.package->file_count;
  // Whole data gets the OK line even when memory ran out for a note; the status returned below is
  // kYatFailed all the same.
  if (whole) {
    PutFormat(out,
              ": OK: %u entr%s, %llu byte%s of data read; bounds and readability checked "
              "(the format has no checksums)\n",
              entries, entries == 1 ? "y" : "ies", (unsigned long long)tally.bytes_read,
              tally.bytes_read == 1 ? "" : "s");
  } else {
    PutFormat(out, ": FAILED: %u variant%s of data past the end of the file, %u unreadable\n",
              (unsigned)tally.past_end, tally.past_end == 1 ? "" : "s", (unsigned)tally.unreadable);
  }
  ClosePackage(&opened);
  // A result line that could not be written also makes the status kYatFailed.
  const bool written = FlushOutput(out);
  return whole && surveyed && written ? kYatDone : kYatFailed;
}

} // namespace

int TestCommand(int argc, char** argv) {
  enum { kOptionCharset = kFirstLongOption, kOptionRawNames, kOptionHelp };
  static const struct option kOptions[] = {{"charset", required_argument, nullptr, kOptionCharset},
                                           {"raw-names", no_argument, nullptr, kOptionRawNames},
                                           {"help", no_argument, nullptr, kOptionHelp},
                                           {}};
  CharsetChoice charset = {DefaultCodePage()};
  bool raw_names = false;
  // Turns off getopt's own messages; OptionError reports a bad option instead.
  opterr = 0;
  // With glibc, 0 rather than 1 makes getopt_long start afresh, whatever was parsed before in this
  // process.
  optind = 0;
  for (;;) {
    // No short options are taken. The leading colon makes a missing argument come back as ':'
    // instead of '?', which tells it from an unknown option.
    const int option = getopt_long(argc, argv, ":", kOptions, nullptr);
    if (option == -1) break;
    switch (option) {
    case kOptionCharset:
      if (!ParseCharset(optarg, &charset))
        return UsageError("test", "unknown code page '%s' (%s)", optarg, CharsetNames());
      break;
    case kOptionRawNames: raw_names = true; break;
    case kOptionHelp: WriteTextToStandardOutput(kTestHelp); return kYatDone;
    default: return OptionError("test", option, argv, kOptions);
    }
  }
  if (optind >= argc) return UsageError("test", "no package given");
  static Output out;
  InitStandardOutput(&out, raw_names);
  TestRun run = {&out, charset};
  int status = ForEachPackage(argc - optind, argv + optind, TestOne, &run);
  // Comes after the last package: a failure to finish the output overrides even a good status.
  if (!FinishOutput(&out)) status = kYatFailed;
  return status;
}

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "package/alloc.h"
#include "package/loader.h"
#include "tests/builder/package_builder.h"
#include "tests/support/fields.h"
#include "tests/support/loaded.h"
#include "tests/support/package_seams.h"

namespace {

using Bytes = std::vector<unsigned char>;
using support::Loaded;

// Why a load of bytes failed; kLoadProblemNone when it did not. The outline of the same
// bytes fails (or loads) alike, at the same step for the same problem.
LoadFailure Refusal(const Bytes& bytes) {
  PackageStream* stream = OpenMemoryStream(bytes.data(), bytes.size());
  LoadFailure failure;
  Package* package = LoadPackageTellingWhy(stream, &failure);
  EXPECT_EQ(package == nullptr, failure.problem != kLoadProblemNone);
  // The null of a refused load is freed like a model: nothing given back, nothing taken.
  const long calls = AllocCalls();
  const long live = AllocLiveBlocks();
  FreePackage(package);
  if (package == nullptr) {
    EXPECT_EQ(AllocCalls(), calls);
    EXPECT_EQ(AllocLiveBlocks(), live);
  }
  CloseStream(stream);
  stream = OpenMemoryStream(bytes.data(), bytes.size());
  LoadFailure outline_failure;
  Package* outline = LoadPackageOutline(stream, &outline_failure);
  EXPECT_EQ(outline == nullptr, package == nullptr);
  EXPECT_EQ(outline_failure.step, failure.step);
  EXPECT_EQ(outline_failure.problem, failure.problem);
  EXPECT_EQ(outline_failure.index, failure.index);
  FreePackage(outline);
  CloseStream(stream);
  return failure;
}

::testing::AssertionResult RefusedFor(const LoadFailure& failure, LoadStep step,
                                      LoadProblem problem) {
  // Step and problem are compared together, and the message prints both pairs as numbers, so a
  // refusal for the wrong reason can be told from a load that went through.
  if (failure.step == step && failure.problem == problem) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "refused at step " << failure.step << " for problem " << failure.problem
         << ", not step " << step << " for problem " << problem;
}

TEST(LoadPackage, ReadsEveryStructure) {
  builder::Description d;
  d.languages = {1, 2};
  d.files = {builder::MakeFile("c:\\apps\\a.app", {"AAA", "aa"}, 1),
             builder::MakeFile("b.txt", {"B"})};
  // The values set on the second file and the bytes set at different places in the two requisites
  // differ from their neighbours, so a record read at the wrong place shows.
  d.files[1].file_type = 3;
  d.files[1].detail = 7;
  builder::Requisite r1, r2;
  r1.fixed[0] = 0x11;
  r1.names = {"first en", "first fr"};
  r2.fixed[11] = 0x22;
  r2.names = {"second en", ""};
  d.requisites = {r1, r2};
  d.components = {"Demo", "Démo"};
  builder::Layout layout;
  // Build reports in layout where it put each piece, and the data offsets in the model are checked
  // against that below.
  const Bytes bytes = builder::Build(d, &layout);

  Loaded loaded(bytes);
  const Package* p = loaded.package;
  // Fatal, as everything after it goes through p.
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(0, memcmp(p->header, bytes.data(), kHeaderSize));
  EXPECT_EQ(p->language_count, 2);
  EXPECT_EQ(p->languages[0], 1);
  EXPECT_EQ(p->languages[1], 2);
  ASSERT_EQ(p->file_count, 2);
  const FileEntry& a = p->files[0];
  EXPECT_STREQ(a.dest_name, "c:\\apps\\a.app");
  EXPECT_STREQ(a.source_name, "src\\a.app");
  // Multi value 1 gives the first file one data entry for each of the two languages, "AAA" and
  // "aa", hence lengths 3 and 2. The second file was made without it and has one entry.
  EXPECT_EQ(a.variant_count, 2);
  EXPECT_EQ(a.data_lengths[0], 3u);
  EXPECT_EQ(a.data_lengths[1], 2u);
  EXPECT_EQ(a.data_offsets[0], layout.data[0][0]);
  EXPECT_EQ(a.data_offsets[1], layout.data[0][1]);
  const FileEntry& b = p->files[1];
  EXPECT_EQ(b.variant_count, 1);
  EXPECT_EQ(b.file_type, 3u);
  EXPECT_EQ(b.detail, 7u);
  ASSERT_EQ(p->requisite_count, 2);
  EXPECT_EQ(p->requisites[0].fixed[0], 0x11);
  EXPECT_EQ(p->requisites[1].fixed[11], 0x22);
  EXPECT_STREQ(p->requisites[0].names[1], "first fr");
  EXPECT_STREQ(p->requisites[1].names[0], "second en");
  EXPECT_STREQ(p->requisites[1].names[1], "");
  EXPECT_STREQ(p->component_names[1], "Démo");
}

TEST(LoadPackage, ChecksNoHeaderValue) {
  builder::Description d;
  d.first_uid = 0;
  d.second_uid = 0xFFFFFFFF;
  Bytes bytes = builder::Build(d);
  // Written into the finished bytes. Together with the two uids at 0 and at the largest value, it
  // shows that the loader passes these fields on without judging them.
  builder::PutU32(bytes, kHeaderZeroTestedC, 0xFFFFFFFF);
  Loaded loaded(bytes);
  EXPECT_NE(loaded.package, nullptr);
}

TEST(LoadPackage, EmptySectionsAreNeverVisited) {
  builder::Description d;
  Bytes bytes = builder::Build(d);
  // Both offsets lie far past the end of the small package, so a loader that went there for
  // sections with a count of 0 would fail.
  builder::PutU32(bytes, kHeaderFilesOffset, 0xFFFFFFF0);
  builder::PutU32(bytes, kHeaderRequisitesOffset, 0xFFFFFFF0);
  Loaded loaded(bytes);
  ASSERT_NE(loaded.package, nullptr);
  EXPECT_EQ(loaded.package->files, nullptr);
  EXPECT_EQ(loaded.package->requisites, nullptr);
  // No seek at all also means that whatever else was read was reached by reading straight on from
  // the header.
  EXPECT_EQ(StreamStatistics(loaded.stream).seeks, 0);
}

TEST(LoadPackage, VariantCountFollowsOnlyBitZero) {
  struct Case {
    uint32_t multi;
    uint16_t variants;
  } cases[] = {{0, 1}, {1, 3}, {2, 1}, {3, 3}, {5, 3}, {0xFFFFFFFF, 3}, {0xFFFFFFFE, 1}};
  for (const Case& c : cases) {
    builder::Description d;
    d.languages = {1, 2, 3};
    d.files = {builder::MakeFile("x", {"1", "22", "333"}, c.multi),
               builder::MakeFile("y", {"after"})};
    Loaded loaded(builder::Build(d));
    ASSERT_NE(loaded.package, nullptr) << c.multi;
    EXPECT_EQ(loaded.package->files[0].variant_count, c.variants) << c.multi;
    // The data of variant k is k bytes long, so the last length equals the count: data_lengths[2]
    // is 3 with three variants, data_lengths[0] is 1 with one.
    EXPECT_EQ(loaded.package->files[0].data_lengths[c.variants - 1], c.variants) << c.multi;
    // The next record begins right after this one's tables.
    EXPECT_STREQ(loaded.package->files[1].dest_name, "y") << c.multi;
  }
}

TEST(LoadPackage, EmptyNamesAreReadWithoutLookingAtTheirOffsets) {
  builder::Description d;
  d.files = {builder::MakeFile("", {"data"})};
  d.files[0].source = "";
  builder::Layout layout;
  Bytes bytes = builder::Build(d, &layout);
  // Neither offset lies within the package, so the load succeeds only if a length of 0 keeps the
  // loader from using them.
  builder::PutU32(bytes, layout.file_records[0] + kRecordSourceNameOffset, 0xFFFFFFFF);
  builder::PutU32(bytes, layout.file_records[0] + kRecordDestNameOffset, 0x7FFFFFFF);
  Loaded loaded(bytes);
  ASSERT_NE(loaded.package, nullptr);
  EXPECT_STREQ(loaded.package->files[0].source_name, "");
  EXPECT_STREQ(loaded.package->files[0].dest_name, "");
  // Only the unconditional seek to the record section: the tables follow the fixed part.
  EXPECT_EQ(StreamStatistics(loaded.stream).seeks, 1);
}

TEST(LoadPackage, SeeksOnlyWhereTheRuleSays) {
  builder::Description d;
  d.languages = {1, 2};
  d.files = {builder::MakeFile("a", {"A"}), builder::MakeFile("b", {"B"})};
  builder::Requisite r;
  // Empty requisite names cost no seek of their own, which leaves just the unconditional one after
  // each requisite to count.
  r.names = {"", ""};
  d.requisites = {r, r};
  Loaded loaded(builder::Build(d));
  ASSERT_NE(loaded.package, nullptr);
  // Files offset; per file: source name, dest name (adjacent, so no seek), back to the
  // tables; requisites offset; after each requisite one unconditional seek; the
  // component table follows the last requisite, so no seek there.
  EXPECT_EQ(StreamStatistics(loaded.stream).seeks, 1 + 2 * 2 + 1 + 2);
}

TEST(LoadPackage, ZeroByteInsideNameEndsIt) {
  builder::Description d;
  // The length 9 is needed: built from the literal alone, the string would stop at the zero byte
  // and "cd" would never reach the package.
  d.files = {builder::MakeFile(std::string("dir\\ab\0cd", 9), {"x"})};
  Loaded loaded(builder::Build(d));
  ASSERT_NE(loaded.package, nullptr);
  EXPECT_STREQ(loaded.package->files[0].dest_name, "dir\\ab");
  EXPECT_STREQ(BaseName(loaded.package->files[0].dest_name), "ab");
}

// Each case breaks one structure of a valid package; every one of them fails the load.
TEST(LoadPackage, FailsWhenAnyStructureCannotBeRead) {
  builder::Description d;
  d.languages = {1, 2};
  d.files = {builder::MakeFile("c:\\a.app", {"A", "a"}, 1), builder::MakeFile("b.txt", {"B"})};
  builder::Requisite r;
  r.names = {"req en", "req fr"};
  d.requisites = {r, r};
  d.components = {"Comp en", "Comp fr"};
  builder::Layout layout;
  const Bytes good = builder::Build(d, &layout);
  // The undamaged package must load, or the cases below could fail for a reason other than the
  // damage they do.
  ASSERT_NE(Loaded(good).package, nullptr);

  struct Case {
    const char* what;
    // A plain function pointer, so the lambdas capture nothing and get the offsets they need
    // through the layout argument.
    void (*breakit)(Bytes&, const builder::Layout&);
    LoadStep step;
    LoadProblem problem;
  } cases[] = {
      {"header of 67 bytes", [](Bytes& b, const builder::Layout&) { b.resize(67); },
       kLoadStepHeader, kLoadProblemShortRead},
      {"language count 0",
       [](Bytes& b, const builder::Layout&) { builder::PutU16(b, kHeaderLanguageCount, 0); },
       kLoadStepLanguages, kLoadProblemEmptyRead},
      {"language table past the end",
       [](Bytes& b, const builder::Layout&) {
         // One byte is left at this offset, too little for a table of two languages.
         builder::PutU32(b, kHeaderLanguagesOffset, (uint32_t)b.size() - 1);
       },
       kLoadStepLanguages, kLoadProblemPastEnd},
      {"fixed part cut short",
       [](Bytes& b, const builder::Layout&) {
         // Leaves one byte less than a single fixed part, so the section is refused as a whole and
         // not one of its records.
         builder::PutU32(b, kHeaderFilesOffset, (uint32_t)b.size() - (kFileRecordFixedSize - 1));
       },
       kLoadStepFileSection, kLoadProblemPastEnd},
      {"destination name past the end",
       [](Bytes& b, const builder::Layout& l) {
         // The second record is the damaged one, so the load fails with the first file already
         // read and has to give that back too.
         builder::PutU32(b, l.file_records[1] + kRecordDestNameOffset, (uint32_t)b.size() + 10);
       },
       kLoadStepDestName, kLoadProblemPastEnd},
      {"source name running past the end",
       [](Bytes& b, const builder::Layout& l) {
         // Here the name starts inside the package, five bytes before its end, and only its length
         // takes it out, so checking the offset alone would not do.
         builder::PutU32(b, l.file_records[0] + kRecordSourceNameLength, 1000);
         builder::PutU32(b, l.file_records[0] + kRecordSourceNameOffset, (uint32_t)b.size() - 5);
       },
       kLoadStepSourceName, kLoadProblemPastEnd},
      {"data tables cut short",
       [](Bytes& b, const builder::Layout& l) {
         // Both records again at the very end, the second with one of its two table
         // values: the section is long enough for two records, the second's tables are
         // cut short.
         const uint32_t first = l.file_records[0];
         const uint32_t second = l.file_records[1];
         const uint32_t end = (uint32_t)b.size();
         b.insert(b.end(), b.begin() + first, b.begin() + second);
         b.insert(b.end(), b.begin() + second,
                  b.begin() + second + kFileRecordFixedSize + kTableValueSize);
         builder::PutU32(b, kHeaderFilesOffset, end);
       },
       kLoadStepDataTables, kLoadProblemPastEnd},
      {"string length 0xFFFFFFFF",
       [](Bytes& b, const builder::Layout& l) {
         // One more than this length wraps to 0 in 32 bits. The refusal must name the end of the
         // package, not memory, so the length has to be checked before room is made for the name.
         builder::PutU32(b, l.file_records[0] + kRecordDestNameLength, 0xFFFFFFFF);
       },
       kLoadStepDestName, kLoadProblemPastEnd},
      {"requisite name unreadable",
       [](Bytes& b, const builder::Layout& l) {
         // The second name of the second requisite: one whole requisite and one name are read
         // before the failure.
         const uint32_t names = support::RequisiteNames(l.requisite_records[1]);
         builder::PutU32(b, support::NameOffsetField(names, 2, 1), 0xFFFFFF00);
       },
       kLoadStepRequisiteNames, kLoadProblemPastEnd},
      {"requisite section past the end",
       [](Bytes& b, const builder::Layout&) {
         // An offset equal to the size is already past the end, with no byte left to read.
         builder::PutU32(b, kHeaderRequisitesOffset, (uint32_t)b.size());
       },
       kLoadStepRequisiteSection, kLoadProblemPastEnd},
      {"component name unreadable",
       [](Bytes& b, const builder::Layout& l) {
         builder::PutU32(b, support::NameLengthField(l.components, 1), 50000);
       },
       kLoadStepComponentNames, kLoadProblemPastEnd},
      {"component table past the end",
       [](Bytes& b, const builder::Layout&) {
         // As a signed 32-bit number this offset would be negative; it has to be taken as a large
         // position past the end.
         builder::PutU32(b, kHeaderComponentNameOffset, 0x80000000);
       },
       kLoadStepComponentNames, kLoadProblemPastEnd},
  };
  for (const Case& c : cases) {
    // Each case starts from a fresh copy, so that the damage of one does not carry over to the
    // next.
    Bytes bytes = good;
    c.breakit(bytes, layout);
    // Counted before Refusal opens its stream and again after it has closed it, so stream and
    // half-built model both have to be gone.
    const long live = AllocLiveBlocks();
    EXPECT_TRUE(RefusedFor(Refusal(bytes), c.step, c.problem)) << c.what;
    EXPECT_EQ(AllocLiveBlocks(), live) << c.what;
  }
}

// A name that cannot be read in full is refused before the arena is asked for it: the
// load makes the same allocations whatever the name's length, even where a name of
// that length would take a block of its own.
TEST(LoadPackage, NamePastTheEndMakesNoAllocation) {
  builder::Description d;
  d.files = {builder::MakeFile("c:\\a.app", {"A"})};
  builder::Layout layout;
  const Bytes good = builder::Build(d, &layout);
  auto allocations = [&](uint32_t length) {
    Bytes bytes = good;
    builder::PutU32(bytes, layout.file_records[0] + kRecordDestNameLength, length);
    // One byte is left for the name, so 2, the reference length below, is the shortest that is
    // refused.
    builder::PutU32(bytes, layout.file_records[0] + kRecordDestNameOffset,
                    (uint32_t)bytes.size() - 1);
    PackageStream* stream = OpenMemoryStream(bytes.data(), bytes.size());
    // Taken after the stream is open, so that only the load's own allocations are counted.
    const long before = AllocCalls();
    LoadFailure failure;
    EXPECT_EQ(LoadPackageTellingWhy(stream, &failure), nullptr) << length;
    const long made = AllocCalls() - before;
    EXPECT_TRUE(RefusedFor(failure, kLoadStepDestName, kLoadProblemPastEnd)) << length;
    CloseStream(stream);
    return made;
  };
  const long reference = allocations(2);
  // 64 KiB, 1 MiB and 32 MiB must cost no more allocations than 2 bytes do; a loader that asked
  // for room first would show a different count for a name needing a block of its own.
  for (const uint32_t length : {64u << 10, 1u << 20, 32u << 20})
    EXPECT_EQ(allocations(length), reference) << length;
}

TEST(LoadPackage, EveryAllocationFailureGivesNullAndLeavesNothing) {
  builder::Description small;
  small.languages = {1, 2};
  small.files = {builder::MakeFile("c:\\a.app", {"A", "a"}, 1), builder::MakeFile("b", {"B"}),
                 builder::MakeFile("", {})};
  builder::Requisite r;
  r.names = {"req en", ""};
  small.requisites = {r};
  small.components = {"Comp", "Comp fr"};
  // Large enough that the model takes several blocks, the later ones in the middle of
  // the file records.
  builder::Description large = builder::Synthetic(3000, 3);
  for (const builder::Description* d : {&small, &large}) {
    const Bytes bytes = builder::Build(*d);
    PackageStream* stream = OpenMemoryStream(bytes.data(), bytes.size());
    const long allocations = support::FailEachLoadAllocation(stream);
    // The lower bounds guard the test itself: if the large package fitted into fewer blocks, no
    // failure would strike in the middle of its records.
    EXPECT_GE(allocations, d == &small ? 2 : 4);
    CloseStream(stream);
  }
}

TEST(LoadPackage, EveryFailingTellOrSeekFailsTheLoad) {
  builder::Description d;
  d.languages = {1, 2};
  d.files = {builder::MakeFile("c:\\a.app", {"A", "a"}, 1), builder::MakeFile("b", {"B"})};
  builder::Requisite r;
  r.names = {"req", "req"};
  d.requisites = {r};
  const Bytes bytes = builder::Build(d);
  PackageStream* stream = OpenMemoryStream(bytes.data(), bytes.size());
  // Kept outside the lambda, so that load can return whether there was a package and the callers
  // can still check the reason.
  LoadProblem problem = kLoadProblemNone;
  const auto load = [&](long n) {
    LoadFailure failure;
    Package* package = LoadPackageTellingWhy(stream, &failure);
    // A negative n is the run with nothing failing, which must succeed for the other runs to mean
    // anything.
    if (n < 0) {
      EXPECT_NE(package, nullptr);
    }
    FreePackage(package);
    problem = failure.problem;
    return package != nullptr;
  };
  // Each load leaves the stream wherever it stopped, and the next one has to start at the header
  // again.
  const auto rewind = [&] { StreamSeek(stream, 0); };
  support::FailEachStepInTurn(
      support::StreamSeeks(stream),
      [&](long n) {
        EXPECT_EQ(load(n), n < 0);
        // Every seek counts here: whichever one fails, the load is refused and names the seek as
        // the problem.
        EXPECT_EQ(problem, n < 0 ? kLoadProblemNone : kLoadProblemSeek);
      },
      rewind);
  // A failing tell inside the loops fails the load; elsewhere it only costs a seek.
  int failed = 0;
  support::FailEachStepInTurn(
      support::StreamTells(stream),
      [&](long n) {
        const bool loaded = load(n);
        // Adds 1 for each run in which the failing tell cost the load, leaving out the run with
        // nothing failing.
        failed += n >= 0 && !loaded;
        EXPECT_EQ(problem, loaded ? kLoadProblemNone : kLoadProblemTell);
      },
      rewind);
  // Two files and one requisite make 3. A record type that gains or loses a tell after its fixed
  // part changes this number.
  EXPECT_EQ(failed, 2 + 1); // the tell after each fixed part
  CloseStream(stream);
}

// Many names pointing at one large string would make the model far larger than the file.
TEST(LoadPackage, RefusesToAmplifyBeyondItsBudget) {
  auto build = [](int names) {
    builder::Description d;
    // The large string is stored once and every name points at it, so the package hardly grows
    // with the number of files while the model grows with each.
    d.share_strings = true;
    const std::string big(1 << 20, 'n');
    for (int i = 0; i < names; ++i) d.files.push_back(builder::MakeFile(big, {}));
    return builder::Build(d);
  };
  // About 1 MiB of file: the budget is 64 MiB + 16 MiB, each file costs two copies.
  EXPECT_NE(Loaded(build(30)).package, nullptr);
  const long live = AllocLiveBlocks();
  EXPECT_EQ(Refusal(build(60)).problem, kLoadProblemOverBudget);
  EXPECT_EQ(AllocLiveBlocks(), live);
}

// The budget grows with the package's size up to 256 MiB and no further, so that a
// sparse file of many GiB cannot buy more.
TEST(LoadPackage, BudgetFollowsTheSizeUpToItsCap) {
  const uint64_t MiB = 1 << 20;
  struct Case {
    int64_t size;
    uint64_t budget;
  } cases[] = {{-1, 64 * MiB},
               {0, 64 * MiB},
               {(int64_t)MiB, 80 * MiB},
               {(int64_t)(12 * MiB), 256 * MiB},
               {(int64_t)(12 * MiB) + 1, 256 * MiB},
               {(int64_t)64 << 30, 256 * MiB},
               {INT64_MAX, 256 * MiB}};
  for (const Case& c : cases) EXPECT_EQ(NewArena(c.size).budget_left, c.budget) << c.size;
}

TEST(BaseName, FinalComponentAfterTheLastBackslash) {
  struct Case {
    const char* name;
    // Only a backslash separates: "a/b" and "c:x" come back whole, and a name that ends in a
    // backslash has an empty base.
    const char* base;
  } cases[] = {{"a\\b\\c.txt", "c.txt"},
               {"readme.txt", "readme.txt"},
               {"", ""},
               {"dir\\", ""},
               {"\\x", "x"},
               {"a/b", "a/b"},
               {"c:x", "c:x"}};
  for (const Case& c : cases) EXPECT_STREQ(BaseName(c.name), c.base) << c.name;
}

} // namespace

// The outline keeps no entry and no name, whatever the package holds; the walk reads back
// what the model holds, for every language, also a name longer than the walk's window
// and one that a zero byte cuts short.
TEST(LoadPackageOutline, KeepsNoEntryAndTheWalkReadsWhatTheModelHolds) {
  builder::Description d = builder::Synthetic(3000, 3);
  d.files[7].dest = "c:\\long\\" + std::string(300 << 10, 'n');
  d.files[8].dest = std::string("c:\\cut\0short", 13);
  d.files[9].multi = 0;
  const Bytes bytes = builder::Build(d);
  Loaded model(bytes);
  ASSERT_NE(model.package, nullptr);
  PackageStream* stream = OpenMemoryStream(bytes.data(), bytes.size());
  const long before = AllocCalls();
  LoadFailure failure;
  Package* outline = LoadPackageOutline(stream, &failure);
  ASSERT_NE(outline, nullptr);
  EXPECT_LE(AllocCalls() - before, 4); // the package, a block, the window: never a name
  EXPECT_EQ(outline->files, nullptr);
  EXPECT_EQ(outline->file_count, 3000);
  EXPECT_EQ(outline->languages[2], model.package->languages[2]);
  static RecordWalk walk;
  for (uint16_t position = 0; position < 3; ++position) {
    StartRecordWalk(outline, stream, position, &walk);
    for (uint32_t i = 0; i < 3000; ++i) {
      const FileEntry& want = model.package->files[i];
      const WalkedRecord* record = WalkNextRecord(&walk);
      ASSERT_NE(record, nullptr) << i;
      EXPECT_EQ(record->entry.multi, want.multi) << i;
      EXPECT_EQ(record->entry.file_type, want.file_type) << i;
      EXPECT_EQ(record->entry.detail, want.detail) << i;
      EXPECT_EQ(record->length, want.data_lengths[(want.multi & kMultiBit) ? position : 0]) << i;
      std::string name;
      const char* view = nullptr;
      size_t size = 0;
      if (WalkDestName(&walk, record->entry, &view, &size)) {
        name.assign(view, size);
      } else {
        ASSERT_FALSE(walk.failed) << i;
        char piece[1000];
        for (bool complete = false; !complete;) {
          const size_t got = ReadVisibleName(stream, record->entry.dest_name_offset + name.size(),
                                             record->entry.dest_name_length - name.size(), piece,
                                             sizeof piece, &complete);
          ASSERT_TRUE(got > 0 || complete) << i;
          name.append(piece, got);
        }
      }
      EXPECT_EQ(name, want.dest_name) << i;
    }
    EXPECT_EQ(WalkNextRecord(&walk), nullptr);
    EXPECT_FALSE(walk.failed);
  }
  FreePackage(outline);
  CloseStream(stream);
}

// The walk through the file records: what is reported, what is passed over, how the
// walk steps and where it stops.
#include <unistd.h>

#include "fmtmodule/cursor.h"
#include "fmtmodule/module_alloc.h"
#include "package/layout.h"
#include "tests/builder/package_builder.h"
#include "tests/module/module_support.h"
#include "tests/support/fields.h"

namespace {

using modtest::HostRecords;
using modtest::Item;
using modtest::Walk;

// Leaves the rest of the description, languages included, at the builder's defaults; a test that
// needs other values sets them on the result.
builder::Description Files(std::vector<builder::File> files) {
  builder::Description d;
  d.files = std::move(files);
  return d;
}

// One file whose record ends the file-record section; its name points into header
// bytes that no reader interprets (from the end of the zero-tested fields to the
// language-table offset, 32 to 47), so the file can be cut anywhere after the record.
struct CuttablePackage {
  std::vector<unsigned char> bytes;
  // Where the record starts in bytes; resizing to record + n keeps exactly n bytes of it.
  uint32_t record = 0;
};

// Builds an ordinary package, then redirects the record's name to the 10 bytes of "c:\cut.txt",
// placed at 32 to 41 in the header. The name stays readable however little is left of the record,
// so the outcome of a cut depends on the record's own bytes alone.
CuttablePackage Cuttable() {
  builder::Layout layout;
  CuttablePackage p;
  p.bytes = builder::Build(Files({builder::MakeFile("abc", {"hello"})}), &layout);
  p.record = layout.file_records[0];
  const std::string name = "c:\\cut.txt";
  const uint32_t unread = kHeaderZeroTestedC + 4;
  for (size_t i = 0; i < name.size(); ++i) p.bytes[unread + i] = (unsigned char)name[i];
  builder::PutU32(p.bytes, p.record + kRecordDestNameLength, (uint32_t)name.size());
  builder::PutU32(p.bytes, p.record + kRecordDestNameOffset, unread);
  return p;
}

// The TEST_P cases reach the module through api(), which is either the copy linked into the test
// or the loaded one, so they judge only by results. Cases that look at g_cursor or
// ModuleAllocCalls are plain TESTs that run in process.
MODULE_SUITE(Walking);

// The size is the length of the data, 11 for "application". The second name has no backslash, so
// it serves whole as both base name and path.
TEST_P(Walking, ReportsEachFileWithBaseNameSizeAndPath) {
  const Walk walk = WalkOf(builder::Build(Files({
      builder::MakeFile("c:\\system\\apps\\demo\\demo.app", {"application"}),
      builder::MakeFile("readme.txt", {"r"}),
  })));
  EXPECT_EQ(walk.opened, 1);
  EXPECT_EQ(walk.items, (std::vector<Item>{{11, "demo.app", "c:\\system\\apps\\demo\\demo.app"},
                                           {1, "readme.txt", "readme.txt"}}));
  EXPECT_EQ(walk.end, 0);
  EXPECT_NE(walk.closed, 0);
}

TEST_P(Walking, FileCountOfZeroEndsAtOnce) {
  const Walk walk = WalkOf(builder::Build(builder::Description()));
  EXPECT_EQ(walk.opened, 1);
  EXPECT_TRUE(walk.items.empty());
  EXPECT_EQ(walk.end, 0);
}

// Names and data are all non-empty here, so the type alone is the reason for passing a record
// over.
TEST_P(Walking, RecordsOfOtherTypesAreAllPassedOver) {
  std::vector<builder::File> files;
  for (uint32_t type : {1u, 2u, 3u, 4u, 7u, 0xFFFFFFFFu})
    files.push_back(builder::MakeFile("c:\\t\\file" + std::to_string(type), {"data"}, 0, type));
  const Walk walk = WalkOf(builder::Build(Files(files)));
  EXPECT_TRUE(walk.items.empty());
  EXPECT_EQ(walk.end, 0);
}

TEST_P(Walking, EmptyNamesAndEmptyDataArePassedOverWithinOneCall) {
  const std::string path = Write(builder::Build(Files({
      builder::MakeFile("c:\\x\\text.txt", {"shown while installing"}, 0, 1),
      builder::MakeFile("", {"nameless"}),
      builder::MakeFile("c:\\x\\a-long-name-of-an-empty-file.txt", {""}),
      builder::MakeFile("c:\\x\\good.txt", {"hello"}),
      builder::MakeFile("c:\\x\\empty.txt", {""}),
  })));
  int type = 1;
  ASSERT_EQ(api().open_archive(path.c_str(), &type), 1);
  HostRecords records;
  // This one call has to get past three records, one of another type, one without a name and one
  // without data, before it reports the fourth. The third one's name is longer than "good.txt", so
  // if it were copied early its tail would show up behind the reported text.
  ASSERT_EQ(api().get_arc_item(records.item(), records.info()), 1);
  // Nothing of the records passed over is left in the host's records.
  EXPECT_TRUE(records.Hold(5, "good.txt", "c:\\x\\good.txt"));
  // Restores the pattern, so that Untouched can prove that the call returning 0, which still has
  // the last, empty record to pass over, writes nothing.
  records.Refill();
  EXPECT_EQ(api().get_arc_item(records.item(), records.info()), 0);
  EXPECT_TRUE(records.Untouched());
  EXPECT_NE(api().close_archive(0), 0);
}

TEST_P(Walking, TheFileCountLimitsTheWalk) {
  std::vector<unsigned char> bytes = builder::Build(
      Files({builder::MakeFile("a.txt", {"a"}), builder::MakeFile("b.txt", {"bb"})}));
  // The second record stays in place and valid; only the header's count drops from 2 to 1.
  builder::PutU16(bytes, kHeaderFileCount, 1);
  const Walk walk = WalkOf(bytes);
  EXPECT_EQ(walk.items, (std::vector<Item>{{1, "a.txt", "a.txt"}}));
  EXPECT_EQ(walk.end, 0);
}

// The multi value 1 gives the record one length per language, here 4, 8 and 1. The reported size
// is the 4, not the sum 13 and not the largest.
TEST_P(Walking, TheSizeIsTheFirstLanguagesLength) {
  builder::Description d =
      Files({builder::MakeFile("c:\\m\\multi.rsc", {"four", "eight!!!", "2"}, 1)});
  d.languages = {1, 2, 3};
  const Walk walk = WalkOf(builder::Build(d));
  EXPECT_EQ(walk.items, (std::vector<Item>{{4, "multi.rsc", "c:\\m\\multi.rsc"}}));
  // A first length of 0 hides the record even when other languages have data.
  d.files[0].data = {"", "eight!!!", "2"};
  EXPECT_TRUE(WalkOf(builder::Build(d)).items.empty());
}

struct StepCase {
  // Only bit 0 matters: 3 and 0xFFFFFFFF step like 1, and 2 steps like 0.
  uint32_t multi;
  uint16_t languages;
  uint32_t step; // bytes from one record's start to the next one's
};

// With the multi bit set a record takes 28 fixed bytes plus 8 for each language: 28 + 8 * 3 = 52,
// and 28 with no languages. With the bit clear it is laid out for one entry whatever the language
// count says, 28 + 8 = 36. A wrong step would read the second record from the wrong place, so its
// name and size would not match.
TEST_P(Walking, StepsOverTheLanguageArraysByTheMultiBit) {
  for (const StepCase& c :
       {StepCase{0, 3, 36}, StepCase{1, 3, 52}, StepCase{3, 3, 52}, StepCase{2, 3, 36},
        StepCase{0xFFFFFFFFu, 3, 52}, StepCase{1, 1, 36}, StepCase{1, 0, 28}, StepCase{0, 0, 36}}) {
    SCOPED_TRACE(testing::Message() << "multi " << c.multi << ", languages " << c.languages);
    builder::Description d =
        Files({builder::MakeFile("c:\\s\\first.bin", {"1", "22", "333"}, c.multi),
               builder::MakeFile("c:\\s\\second.bin", {"4444", "5", "6"}, c.multi)});
    d.languages.assign(c.languages, 1);
    builder::Layout layout;
    const std::vector<unsigned char> bytes = builder::Build(d, &layout);
    // Checks the builder's spacing first, so that a mismatch further down points at the walk and
    // not at the package.
    ASSERT_EQ(layout.file_records[1] - layout.file_records[0], c.step);
    // The size is whatever follows the fixed part: with no per-language arrays at all
    // that is the next record's multi word.
    const uint32_t first_size =
        builder::GetU32(bytes, support::DataLengthField(layout.file_records[0], 0));
    const uint32_t second_size =
        builder::GetU32(bytes, support::DataLengthField(layout.file_records[1], 0));
    // A first length of 0 would make the walk pass the record over, and the comparison of two
    // items below would fail for a reason that has nothing to do with stepping.
    ASSERT_NE(first_size, 0u);
    ASSERT_NE(second_size, 0u);
    const Walk walk = WalkOf(bytes);
    EXPECT_EQ(walk.items, (std::vector<Item>{{first_size, "first.bin", "c:\\s\\first.bin"},
                                             {second_size, "second.bin", "c:\\s\\second.bin"}}));
    EXPECT_EQ(walk.end, 0);
  }
}

// Looks at the cursor between calls. Once an item is reported, the cursor already stands on the
// following record and the count is already lowered, so the next call needs nothing from the
// previous one.
TEST(WalkingInProcess, NextRecordIsPastTheReportedOne) {
  support::TempDir dir;
  builder::Description d =
      Files({builder::MakeFile("a", {"1", "2", "3"}, 1), builder::MakeFile("b", {"4"})});
  d.languages = {1, 2, 3};
  builder::Layout layout;
  const std::string path = modtest::WritePackage(dir, builder::Build(d, &layout));
  int type = 1;
  ASSERT_EQ(OpenArchive(path.c_str(), &type), 1);
  HostRecords records;
  ASSERT_EQ(GetArcItem(records.item(), records.info()), 1);
  // 28 + 8 * 3, because this record has the multi bit set and there are three languages.
  EXPECT_EQ(g_cursor.next_record, layout.file_records[0] + 52);
  EXPECT_EQ(g_cursor.remaining_records, 1);
  ASSERT_EQ(GetArcItem(records.item(), records.info()), 1);
  // The second record has the multi bit clear, so its step is 36 although the package still has
  // three languages.
  EXPECT_EQ(g_cursor.next_record, layout.file_records[1] + 36);
  EXPECT_EQ(GetArcItem(records.item(), records.info()), 0);
  EXPECT_EQ(g_cursor.remaining_records, 0);
  EXPECT_NE(CloseArchive(0), 0);
}

// What the record stores, and the two texts the host should get from it.
struct NameCase {
  std::string stored; // may hold zero bytes
  std::string name;
  std::string path;
};

// The last backslash is searched for in all the stored bytes, zero bytes included, and only then
// does each text end at its first zero. For "c:\a", a zero and "b\c.txt" the path is therefore
// "c:\a" while the name is "c.txt", taken from behind the zero. Either text may come out empty
// without hiding the record. The cases with zeros need the s suffix, since a plain literal would
// stop at the first one.
TEST_P(Walking, BaseNameAfterTheLastBackslashOfTheWholeStoredName) {
  using namespace std::string_literals;
  for (const NameCase& c : {
           NameCase{"c:\\system\\apps\\demo\\demo.app", "demo.app",
                    "c:\\system\\apps\\demo\\demo.app"},
           NameCase{"readme.txt", "readme.txt", "readme.txt"},
           NameCase{"c:\\dir\\", "", "c:\\dir\\"},
           NameCase{"\\x", "x", "\\x"},
           NameCase{"\\", "", "\\"},
           NameCase{"a/b:c.txt", "a/b:c.txt", "a/b:c.txt"},
           NameCase{"c:\\a\0b\\c.txt"s, "c.txt", "c:\\a"},
           NameCase{"ab\0cd"s, "ab", "ab"},
           NameCase{"x\\y\0z"s, "y", "x\\y"},
           NameCase{"dir\\\0tail"s, "", "dir\\"},
           NameCase{"\0a\\b"s, "b", ""},
           NameCase{"\xE9t\xE9\\\xC5ngstr\xF6m.txt", "\xC5ngstr\xF6m.txt",
                    "\xE9t\xE9\\\xC5ngstr\xF6m.txt"},
       }) {
    SCOPED_TRACE(c.path);
    const Walk walk = WalkOf(builder::Build(Files({builder::MakeFile(c.stored, {"data"})})));
    EXPECT_EQ(walk.items, (std::vector<Item>{{4, c.name, c.path}}));
  }
}

// The name field holds 259 characters and the path field 255, each followed by a zero. The base
// name is taken from the full stored name before the path is cut: in the last case the path keeps
// 200 + 1 + 54 characters, yet all 100 of the name arrive.
TEST_P(Walking, LongTextsAreCutToTheirFields) {
  struct Case {
    std::string stored, name, path;
  };
  const std::string dir200(200, 'd');
  for (const Case& c : {
           Case{std::string(255, 'p'), std::string(255, 'p'), std::string(255, 'p')},
           Case{std::string(256, 'p'), std::string(256, 'p'), std::string(255, 'p')},
           Case{std::string(259, 'n'), std::string(259, 'n'), std::string(255, 'n')},
           Case{std::string(260, 'n'), std::string(259, 'n'), std::string(255, 'n')},
           Case{std::string(5000, 'n'), std::string(259, 'n'), std::string(255, 'n')},
           Case{dir200 + "\\" + std::string(100, 'f'), std::string(100, 'f'),
                (dir200 + "\\" + std::string(100, 'f')).substr(0, 255)},
       }) {
    SCOPED_TRACE(c.stored.size());
    const Walk walk = WalkOf(builder::Build(Files({builder::MakeFile(c.stored, {"x"})})));
    EXPECT_EQ(walk.items, (std::vector<Item>{{1, c.name, c.path}}));
  }
}

// A position up to the file's size is accepted and merely finds too few bytes, which ends the list
// with 0; size - 27 leaves one byte less than the 28 of the fixed part. A position past the end
// gives 3, and one with the top bit set gives 4.
TEST_P(Walking, RecordPositionAgainstTheFileSize) {
  const std::vector<unsigned char> base =
      builder::Build(Files({builder::MakeFile("a.txt", {"abc"})}));
  const uint32_t size = (uint32_t)base.size();
  struct Case {
    uint32_t position;
    int result;
  };
  for (const Case& c : {Case{size, 0}, Case{size - 1, 0}, Case{size - 27, 0}, Case{size + 1, 3},
                        Case{0x7FFFFFFFu, 3}, Case{0x80000000u, 4}, Case{0xFFFFFFFFu, 4}}) {
    SCOPED_TRACE(c.position);
    std::vector<unsigned char> bytes = base;
    builder::PutU32(bytes, kHeaderFilesOffset, c.position);
    const Walk walk = WalkOf(bytes);
    EXPECT_TRUE(walk.items.empty());
    EXPECT_EQ(walk.end, c.result);
    EXPECT_NE(walk.closed, 0);
  }
}

TEST_P(Walking, AStepBeyondTheEndLeavesTheFile) {
  // The second record's position, reached by stepping, lies past the end.
  builder::Layout layout;
  std::vector<unsigned char> bytes = builder::Build(
      Files({builder::MakeFile("a.txt", {"abc"}), builder::MakeFile("b.txt", {"d"})}), &layout);
  // Only the first record's step changes. Its first length sits at offset 28 in either layout, so
  // the record is still reported with size 3 before the walk goes astray.
  builder::PutU16(bytes, kHeaderLanguageCount, 0xFFFF);
  builder::PutU32(bytes, layout.file_records[0] + kRecordMulti, 1); // step 28 + 8 * 65535
  const Walk walk = WalkOf(bytes);
  EXPECT_EQ(walk.items, (std::vector<Item>{{3, "a.txt", "a.txt"}}));
  EXPECT_EQ(walk.end, 3);
}

TEST_P(Walking, RecordCutShortByTheEndOfTheFile) {
  const CuttablePackage p = Cuttable();
  // From the record's start: 0 to 27 bytes leave the fixed part short, 28 to 31 the first
  // length; 32 deliver everything.
  for (uint32_t left = 0; left <= 32; ++left) {
    SCOPED_TRACE(left);
    std::vector<unsigned char> bytes = p.bytes;
    // Removes the rest of the record and all that follows it; the name survives because it lies in
    // the header.
    bytes.resize(p.record + left);
    const Walk walk = WalkOf(bytes);
    if (left < 32) {
      EXPECT_TRUE(walk.items.empty());
      EXPECT_EQ(walk.end, 0);
    } else {
      EXPECT_EQ(walk.items, (std::vector<Item>{{5, "cut.txt", "c:\\cut.txt"}}));
    }
  }
}

// A name that does not fit in the file ends the list with 0, even when its offset lies past the
// end, where a record position would give 3. Only an offset with the top bit set is an error, 4.
TEST_P(Walking, NamePositionAndLengthAgainstTheFile) {
  builder::Layout layout;
  const std::vector<unsigned char> base =
      builder::Build(Files({builder::MakeFile("c:\\name.txt", {"hello"})}), &layout);
  const uint32_t size = (uint32_t)base.size();
  const uint32_t record = layout.file_records[0];
  struct Case {
    uint32_t offset, length;
    int result;
  };
  // A name may end exactly at the end of the file, as size - 5 with length 5 does; one byte
  // further is too much. In the last case 2 + 0xFFFFFFFF would come to 1 in 32 bits and seem to
  // fit, so the range must be judged without wrapping.
  for (const Case& c : {
           Case{size - 5, 5, 1}, // the last bytes of the file: the data "hello"
           Case{size - 4, 5, 0},
           Case{size, 1, 0},
           Case{size + 100, 1, 0},
           Case{0x7FFFFFFFu, 1, 0},
           Case{0x80000000u, 1, 4},
           Case{0xFFFFFFF0u, 4, 4},
           Case{0, 0x7FFFFFFFu, 0},
           Case{0, 0xFFFFFFFFu, 0},
           Case{2, 0xFFFFFFFFu, 0},
       }) {
    SCOPED_TRACE(testing::Message() << c.offset << " " << c.length);
    std::vector<unsigned char> bytes = base;
    builder::PutU32(bytes, record + kRecordDestNameLength, c.length);
    builder::PutU32(bytes, record + kRecordDestNameOffset, c.offset);
    const Walk walk = WalkOf(bytes);
    // A result of 1 stands for one reported item, after which the walk ends normally with 0.
    EXPECT_EQ(walk.end, c.result == 1 ? 0 : c.result);
    if (c.result == 1)
      EXPECT_EQ(walk.items, (std::vector<Item>{{5, "hello", "hello"}}));
    else
      EXPECT_TRUE(walk.items.empty());
  }
}

TEST_P(Walking, AFileCutShortAfterTheOpenEndsTheListAtTheName) {
  // The size taken at the open lets the name through; the read then comes up short.
  builder::Layout layout;
  const std::vector<unsigned char> bytes =
      builder::Build(Files({builder::MakeFile("c:\\name.txt", {"hello"})}), &layout);
  const uint32_t record = layout.file_records[0];
  const uint32_t name = builder::GetU32(bytes, record + kRecordDestNameOffset);
  // The first length must lie wholly before the name, so that the cut below spares the record and
  // hits only the name.
  ASSERT_GE(name, support::DataLengthField(record, 0) + kTableValueSize);
  const std::string path = Write(bytes);
  int type = 1;
  ASSERT_EQ(api().open_archive(path.c_str(), &type), 1);
  // Leaves just the first byte of the name. The calls are written out here because the cut has to
  // fall between the open and the first item.
  ASSERT_EQ(truncate(path.c_str(), name + 1), 0);
  HostRecords records;
  EXPECT_EQ(api().get_arc_item(records.item(), records.info()), 0);
  EXPECT_TRUE(records.Untouched());
  EXPECT_NE(api().close_archive(0), 0);
}

// A length that cannot fit must be refused before memory is requested for it. The first case
// equals the whole file's size, which is too long for a name that starts after the header; the
// largest ones would also overflow if room for a terminator were added in 32 bits.
TEST(WalkingInProcess, NoBufferForANameTheFileCannotDeliver) {
  support::TempDir dir;
  builder::Layout layout;
  const std::vector<unsigned char> base =
      builder::Build(Files({builder::MakeFile("c:\\name.txt", {"hello"})}), &layout);
  const uint32_t size = (uint32_t)base.size();
  for (uint32_t length : {size, 0x7FFFFFFFu, 0xFFFFFFFEu, 0xFFFFFFFFu}) {
    std::vector<unsigned char> bytes = base;
    builder::PutU32(bytes, layout.file_records[0] + kRecordDestNameLength, length);
    // Taken anew for each length, so the comparison covers one complete walk, open and close
    // included.
    const long calls = ModuleAllocCalls();
    const Walk walk =
        modtest::WalkPackage(modtest::InProcessApi(), modtest::WritePackage(dir, bytes));
    EXPECT_EQ(walk.end, 0) << length;
    EXPECT_EQ(ModuleAllocCalls(), calls) << length;
  }
}

// The position must come from the open and not from the walk before; the record of type 2 in the
// middle has to be passed over in both rounds.
TEST_P(Walking, TwoWalksInARowWithANewOpen) {
  const std::string path = Write(builder::Build(Files({
      builder::MakeFile("c:\\one.txt", {"1"}),
      builder::MakeFile("c:\\skip.txt", {"2"}, 0, 2),
      builder::MakeFile("c:\\two.txt", {"22"}),
  })));
  const std::vector<Item> want = {{1, "one.txt", "c:\\one.txt"}, {2, "two.txt", "c:\\two.txt"}};
  for (int round = 0; round < 2; ++round) {
    const Walk walk = modtest::WalkPackage(api(), path);
    EXPECT_EQ(walk.items, want) << round;
    EXPECT_EQ(walk.end, 0) << round;
  }
  // A walk broken off after one item starts afresh with the next open.
  int type = 1;
  ASSERT_EQ(api().open_archive(path.c_str(), &type), 1);
  HostRecords records;
  ASSERT_EQ(api().get_arc_item(records.item(), records.info()), 1);
  EXPECT_NE(api().close_archive(0), 0);
  EXPECT_EQ(modtest::WalkPackage(api(), path).items, want);
}

// A package whose records and names each span several of the blocks in which the
// module reads the file, with records and names across the blocks' edges: every
// reported file comes out in order, and then 0.
TEST_P(Walking, RecordsAndNamesAcrossManyReadBlocks) {
  const builder::Description d = builder::Synthetic(9000, 3);
  std::vector<Item> expected;
  for (const builder::File& file : d.files) {
    // The same three grounds on which the walk passes a record over: another type, no name, or no
    // data in the first language.
    if (file.file_type != 0 || file.dest.empty() || file.data[0].empty()) continue;
    // Without a backslash rfind gives npos, and npos + 1 wraps to 0, so the whole name is the base
    // name.
    expected.push_back(
        {(uint32_t)file.data[0].size(), file.dest.substr(file.dest.rfind('\\') + 1), file.dest});
  }
  const std::vector<unsigned char> bytes = builder::Build(d);
  // Guards the premise of the test: should the synthetic package shrink to 512 KiB or less, this
  // fails instead of quietly testing fewer blocks.
  ASSERT_GT(bytes.size(), 8u * 65536);
  const Walk walk = WalkOf(bytes);
  EXPECT_EQ(walk.items, expected);
  EXPECT_EQ(walk.end, 0);
}

// Checks only the first item's texts, so the package may hold further files as long as the walk
// ends with 0.
TEST_P(Walking, DemoPackage) {
  const Walk walk = modtest::WalkPackage(api(), DEMO_PACKAGE);
  ASSERT_EQ(walk.opened, 1);
  ASSERT_FALSE(walk.items.empty());
  EXPECT_EQ(walk.items[0].name, "demo.app");
  EXPECT_EQ(walk.items[0].path, "!:\\system\\apps\\demo\\demo.app");
  EXPECT_EQ(walk.end, 0);
}

} // namespace

// Detection, open and close, the format name and the command table.
#include <string.h>
#include <sys/stat.h>

#include "fmtmodule/cursor.h"
#include "fmtmodule/module_alloc.h"
#include "package/layout.h"
#include "tests/builder/package_builder.h"
#include "tests/module/module_support.h"

namespace {

using modtest::HostRecords;
using modtest::PatternByte;

// A real package's first 68 bytes.
std::vector<unsigned char> Header() {
  // The description has no files, so the record count is zero and a walk over these bytes ends at
  // once.
  std::vector<unsigned char> bytes = builder::Build(builder::Description());
  bytes.resize(kHeaderSize);
  return bytes;
}

builder::Description OneFile() {
  builder::Description d;
  builder::File file;
  file.dest = "c:\\docs\\one.txt";
  file.data = {"12345"};
  d.files = {file};
  return d;
}

// The cases reach the module through api(), so they see only what its functions return and write,
// not its globals.
MODULE_SUITE(Detection);

TEST_P(Detection, SixtyEightMatchingBytesAreAPackageAndSixtySevenAreNot) {
  // Exactly sized buffers, so that a read past the count would be out of bounds.
  const std::vector<unsigned char> full = Header();
  EXPECT_EQ(api().is_archive(0, full.data(), 68), 1);
  const std::vector<unsigned char> short_by_one(full.begin(), full.begin() + 67);
  EXPECT_EQ(api().is_archive(0, short_by_one.data(), 67), 0);
  // Below 68 the data is not looked at.
  for (DWORD count : {0u, 1u, 20u, 67u}) EXPECT_EQ(api().is_archive(0, nullptr, count), 0);
  // A count above 68 is accepted too: here the whole package is passed, and what follows the
  // header does not spoil the match.
  std::vector<unsigned char> more = builder::Build(OneFile());
  EXPECT_EQ(api().is_archive(0, more.data(), (DWORD)more.size()), 1);
}

TEST_P(Detection, EveryIdentifierByteCounts) {
  // The + 4 takes in the last byte of the second 32-bit identifier; whatever lies between the two
  // fields is covered as well.
  for (size_t offset = kHeaderFirstUid; offset < kHeaderSecondUid + 4; ++offset) {
    // XOR with a nonzero value always changes the byte, whatever it held: the lowest bit, the
    // highest bit, then all eight.
    for (unsigned char flip : {0x01, 0x80, 0xFF}) {
      std::vector<unsigned char> bytes = Header();
      bytes[offset] ^= flip;
      EXPECT_EQ(api().is_archive(0, bytes.data(), 68), 0) << "offset " << offset;
    }
  }
  // Both values are present but in each other's place, which a check that took either identifier
  // at either offset would let through.
  std::vector<unsigned char> swapped = Header();
  builder::PutU32(swapped, kHeaderFirstUid, kSecondUid);
  builder::PutU32(swapped, kHeaderSecondUid, kFirstUid);
  EXPECT_EQ(api().is_archive(0, swapped.data(), 68), 0);
}

TEST_P(Detection, EveryZeroTestedByteMustBeZero) {
  for (size_t offset = kHeaderZeroTestedA; offset < kHeaderZeroTestedC + 4; ++offset) {
    // 0x80 in the top byte makes a 32-bit field negative when read as signed, so a test for
    // "greater than zero" would miss it.
    for (unsigned char value : {0x01, 0x80}) {
      std::vector<unsigned char> bytes = Header();
      bytes[offset] = value;
      EXPECT_EQ(api().is_archive(0, bytes.data(), 68), 0) << "offset " << offset;
    }
  }
}

TEST_P(Detection, OtherBytesAndTheFirstArgumentPlayNoPart) {
  std::vector<unsigned char> all = Header();
  // Two checks in one pass: `one` has a single byte changed, while `all` gathers a change at each
  // free offset for the calls after the loop.
  for (size_t offset = 0; offset < 68; ++offset) {
    if ((offset >= kHeaderFirstUid && offset < kHeaderSecondUid + 4) ||
        (offset >= kHeaderZeroTestedA && offset < kHeaderZeroTestedC + 4))
      continue;
    std::vector<unsigned char> one = Header();
    one[offset] = 0xFF;
    EXPECT_EQ(api().is_archive(0, one.data(), 68), 1) << "offset " << offset;
    all[offset] = PatternByte(offset);
  }
  EXPECT_EQ(api().is_archive(0, all.data(), 68), 1);
  EXPECT_EQ(api().is_archive(0xFFFFFFFFu, all.data(), 68), 1);
}

MODULE_SUITE(Open);

TEST_P(Open, MissingFileOrDirectoryFailsAndLeavesTheType) {
  // The marker is neither 0 nor a likely result, so finding it intact shows that open wrote no
  // type for a file it could not open.
  int type = 0x5A5A5A5A;
  EXPECT_EQ(api().open_archive(dir_.Path("absent.yat").c_str(), &type), 0);
  EXPECT_EQ(type, 0x5A5A5A5A);
  ASSERT_EQ(mkdir(dir_.Path("folder.yat").c_str(), 0700), 0);
  EXPECT_EQ(api().open_archive(dir_.Path("folder.yat").c_str(), &type), 0);
  EXPECT_EQ(type, 0x5A5A5A5A);
  EXPECT_EQ(api().close_archive(0), 0); // nothing open
}

TEST_P(Open, FileShorterThanAHeaderFailsWithTheTypeSet) {
  // An empty file, a single byte, and one byte less than a header. Unlike a missing file, these do
  // open, and the type is already 0 when the call fails.
  for (size_t size : {0u, 1u, 67u}) {
    std::vector<unsigned char> bytes = Header();
    bytes.resize(size);
    int type = 0x5A5A5A5A;
    EXPECT_EQ(api().open_archive(Write(bytes).c_str(), &type), 0) << size;
    EXPECT_EQ(type, 0) << size;
    // The failed open closed its file already.
    EXPECT_EQ(api().close_archive(0), 0) << size;
  }
}

TEST_P(Open, HeaderOfSixtyEightBytesOpensAndCountOfZeroEndsAtOnce) {
  int type = 0x5A5A5A5A;
  EXPECT_EQ(api().open_archive(Write(Header()).c_str(), &type), 1);
  EXPECT_EQ(type, 0);
  HostRecords records;
  EXPECT_EQ(api().get_arc_item(records.item(), records.info()), 0);
  EXPECT_TRUE(records.Untouched());
  // Nonzero means that a file was closed: reaching the end of the walk does not close it, so the
  // host still has to.
  EXPECT_NE(api().close_archive(0), 0);
}

TEST_P(Open, NoDetectionAtOpen) {
  // Open takes any file of header size; the walk then stops by its own rules.
  std::vector<unsigned char> bytes(100, 0xEE);
  // With every byte 0xEE the header claims 0xEEEE records, the first at 0xEEEEEEEE, far past the
  // 100 bytes. The test accepts any of three end codes, and the file must still be there to close.
  const modtest::Walk walk = WalkOf(bytes);
  EXPECT_EQ(walk.opened, 1);
  EXPECT_TRUE(walk.end == 0 || walk.end == 3 || walk.end == 4);
  EXPECT_NE(walk.closed, 0);
}

TEST(OpenInProcess, CursorHoldsTheHeaderFieldsAsStored) {
  support::TempDir dir;
  std::vector<unsigned char> bytes = Header();
  // Each value has its top bit set, so a sign extension on the way into the cursor would show. The
  // offset is also far beyond the 68 bytes of the file, and open stores it without a range check.
  builder::PutU16(bytes, kHeaderLanguageCount, 0xBEEF);
  builder::PutU16(bytes, kHeaderFileCount, 0xCAFE);
  builder::PutU32(bytes, kHeaderFilesOffset, 0x89ABCDEF);
  // Handles are compared with the count at the start, so the test does not depend on that being
  // zero.
  const long handles = StandInOpenHandles();
  int type = 7;
  ASSERT_EQ(OpenArchive(modtest::WritePackage(dir, bytes).c_str(), &type), 1);
  EXPECT_EQ(type, 0);
  EXPECT_EQ(g_cursor.language_count, 0xBEEF);
  EXPECT_EQ(g_cursor.remaining_records, 0xCAFE);
  EXPECT_EQ(g_cursor.next_record, 0x89ABCDEFu);
  EXPECT_EQ(g_cursor.file_size, 68u);
  EXPECT_EQ(StandInOpenHandles(), handles + 1);
  EXPECT_NE(CloseArchive(0), 0);
  EXPECT_EQ(StandInOpenHandles(), handles);
}

TEST(OpenInProcess, FailuresLeaveNothingOpen) {
  support::TempDir dir;
  const long handles = StandInOpenHandles();
  std::vector<unsigned char> short_file = Header();
  short_file.resize(67);
  int type = 7;
  EXPECT_EQ(OpenArchive(modtest::WritePackage(dir, short_file).c_str(), &type), 0);
  EXPECT_EQ(StandInOpenHandles(), handles);
  EXPECT_EQ(g_cursor.file, nullptr);

  // The last read of the open delivering nothing fails it too.
  const std::string path = modtest::WritePackage(dir, Header(), "h.yat");
  // Reads are numbered from zero, so 2 is the third one; -1 switches the failure off again and
  // must follow, or it could reach later reads.
  StandInFailReadAt(2);
  type = 7;
  EXPECT_EQ(OpenArchive(path.c_str(), &type), 0);
  StandInFailReadAt(-1);
  EXPECT_EQ(type, 0);
  EXPECT_EQ(StandInOpenHandles(), handles);
  EXPECT_EQ(CloseArchive(0), 0);
  // An earlier read failing is not tested on its own.
  StandInFailReadAt(0);
  EXPECT_EQ(OpenArchive(path.c_str(), &type), 1);
  StandInFailReadAt(-1);
  EXPECT_NE(CloseArchive(0), 0);
}

TEST(OpenInProcess, OpenAllocatesNothing) {
  support::TempDir dir;
  const std::string path = modtest::WritePackage(dir, builder::Build(OneFile()));
  // The count is taken after the package is built and compared before the close, so it covers the
  // open alone.
  const long calls = ModuleAllocCalls();
  int type = 7;
  ASSERT_EQ(OpenArchive(path.c_str(), &type), 1);
  EXPECT_EQ(ModuleAllocCalls(), calls);
  EXPECT_NE(CloseArchive(0), 0);
}

MODULE_SUITE(Close);

TEST_P(Close, ClosesTheOpenFileOnce) {
  // The module's cursor outlives a test, so this holds only while every earlier test closes what
  // it opened.
  EXPECT_EQ(api().close_archive(0), 0); // nothing opened in this test yet
  const std::string path = Write(builder::Build(OneFile()));
  int type = 1;
  ASSERT_EQ(api().open_archive(path.c_str(), &type), 1);
  // The argument is no handle: the module closes the file in its own cursor whatever is passed,
  // and a second close finds none and returns 0.
  EXPECT_NE(api().close_archive(0x12345678u), 0);
  EXPECT_EQ(api().close_archive(0), 0);
  // A new open serves a new walk after a close.
  ASSERT_EQ(api().open_archive(path.c_str(), &type), 1);
  EXPECT_NE(api().close_archive(0), 0);
}

MODULE_SUITE(Names);

TEST_P(Names, FormatNameAndExtensionForTypeZeroOnly) {
  unsigned char name[16], extension[16];
  // Refilling both buffers before a call lets any stray write show up as a byte that differs from
  // the pattern.
  auto fill = [&] {
    for (size_t i = 0; i < 16; ++i) name[i] = extension[i] = PatternByte(i);
  };
  fill();
  ASSERT_EQ(api().get_format_name(0, (char*)name, (char*)extension), 1);
  // Four bytes take in the terminating zero, so an unterminated name would fail.
  EXPECT_EQ(memcmp(name, "YAT", 4), 0);
  EXPECT_EQ(memcmp(extension, "yat", 4), 0);
  for (size_t i = 4; i < 16; ++i) EXPECT_EQ(name[i], PatternByte(i));
  for (int type : {1, -1, 0x7FFFFFFF}) {
    fill();
    EXPECT_EQ(api().get_format_name(type, (char*)name, (char*)extension), 0);
    for (size_t i = 0; i < 16; ++i) {
      EXPECT_EQ(name[i], PatternByte(i));
      EXPECT_EQ(extension[i], PatternByte(i));
    }
  }
}

TEST_P(Names, CommandTableHasFifteenSlotsAndSlotOneExtracts) {
  unsigned char command[64];
  for (DWORD slot = 0; slot < 15; ++slot) {
    for (size_t i = 0; i < sizeof command; ++i) command[i] = PatternByte(i);
    ASSERT_EQ(api().get_default_commands(0, slot, (char*)command), 1) << slot;
    // The doubled percent signs are literal text, as no formatting is applied here. Slot 1 has 19
    // characters, so 20 bytes are compared and bytes 20 to 63 must keep the pattern; an empty slot
    // still returns 1 and writes just its terminator.
    const std::string want = slot == 1 ? "velkat ey %%A %%FMQ" : "";
    EXPECT_EQ(memcmp(command, want.c_str(), want.size() + 1), 0) << slot;
    for (size_t i = want.size() + 1; i < sizeof command; ++i)
      EXPECT_EQ(command[i], PatternByte(i)) << slot;
  }
  struct Case {
    int type;
    DWORD slot;
  };
  // Slot 15 is the first past the table, and 0xFFFFFFFF would pass as -1 in a signed comparison.
  // Types other than 0 fail even for slots that exist, and a refused call leaves the whole buffer
  // alone.
  for (const Case& c : {Case{0, 15}, Case{0, 16}, Case{0, 0xFFFFFFFFu}, Case{1, 0}, Case{1, 1},
                        Case{1, 14}, Case{1, 15}, Case{-1, 1}}) {
    for (size_t i = 0; i < sizeof command; ++i) command[i] = PatternByte(i);
    EXPECT_EQ(api().get_default_commands(c.type, c.slot, (char*)command), 0)
        << c.type << " " << c.slot;
    for (size_t i = 0; i < sizeof command; ++i) EXPECT_EQ(command[i], PatternByte(i));
  }
}

} // namespace

// Finding a file entry by name: the index answers every name as the walk does, and a
// run that cannot have its memory still gets the walk's answers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "package/alloc.h"
#include "package/loader.h"
#include "package/name_index.h"
#include "package/stream.h"
#include "tests/builder/package_builder.h"
#include "tests/support/awkward_names.h"
#include "tests/support/loaded.h"

namespace {

using support::FilesNamed;
using support::Loaded;

using support::kAwkwardNames;

struct Lookup {
  const char* name;
  int entry;
};

const Lookup kLookups[] = {
    {"readme.txt", 1},
    {"README.TXT", 1},
    {"rEaDmE.tXt", 1},
    {"", 3},
    {"plain.dat", 4},
    {"PLAIN.DAT", 4},
    {"\xe9t\xe9.txt", 5},
    {"\xe9T\xe9.TXT", 5},
    {"\xc9T\xc9.TXT", 6},
    {"\xc9t\xc9.txt", 6},
    {"\xc9t\xe9.txt", -1},
    {"prefix_long_name_a.dat", 7},
    {"PREFIX_LONG_NAME_B.DAT", 8},
    {"prefix_long_name_a.da", 9},
    {"prefix_long_name_a.d", -1},
    {"prefix_long_name_a.datx", -1},
    {"@[`{.txt", 10},
    {"`[`{.txt", -1},
    {"@{`{.txt", -1},
    {"b\\readme.txt", -1}, // a name with a backslash never matches
    {"dir", -1},
    {"missing.txt", -1},
};

TEST(NameIndex, AnswersAwkwardNamesAsTheWalk) {
  Loaded loaded(FilesNamed(kAwkwardNames));
  ASSERT_NE(loaded.package, nullptr);
  NameIndex index;
  InitNameIndex(&index);
  ASSERT_TRUE(BuildNameIndex(&index, loaded.package));
  for (const Lookup& lookup : kLookups) {
    SCOPED_TRACE(lookup.name);
    EXPECT_EQ(FindFileEntry(loaded.package, nullptr, lookup.name), lookup.entry);
    EXPECT_EQ(FindFileEntry(loaded.package, &index, lookup.name), lookup.entry);
  }
  FreeNameIndex(&index);
}

// Thousands of entries over a few hundred names, most of them shared by many entries in
// several cases: every name of up to three bytes of the alphabet, found or not.
TEST(NameIndex, AgreesWithTheWalkWhereManyEntriesShareAName) {
  const std::string alphabet = "aAbB.\xe9\xc9";
  std::vector<std::string> dests;
  uint32_t state = 12345;
  for (int i = 0; i < 5000; ++i) {
    state = state * 1103515245u + 12345u;
    std::string base;
    for (uint32_t n = (state >> 8) % 4, bits = state >> 12; n > 0; --n, bits /= 7)
      base += alphabet[bits % 7];
    dests.push_back(i % 11 == 0 ? std::string() : "c:\\d" + std::to_string(i % 3) + "\\" + base);
  }
  Loaded loaded(FilesNamed(dests));
  ASSERT_NE(loaded.package, nullptr);
  std::vector<std::string> names = {""};
  for (size_t from = 0; names[from].size() < 3; ++from)
    for (char c : alphabet) names.push_back(names[from] + c);

  NameIndex index;
  InitNameIndex(&index);
  int found = 0;
  for (const std::string& name : names) {
    const int walked = FindFileEntry(loaded.package, nullptr, name.c_str());
    ASSERT_EQ(FindFileEntry(loaded.package, &index, name.c_str()), walked) << name;
    if (walked >= 0) ++found;
  }
  EXPECT_NE(index.table.slots, nullptr);
  EXPECT_GT(found, 100);
  FreeNameIndex(&index);
}

std::vector<std::string> ManyNames(int count) {
  std::vector<std::string> dests;
  for (int i = 0; i < count; ++i) dests.push_back("c:\\apps\\f" + std::to_string(i) + ".dat");
  return dests;
}

// A run that looks up one name, or reads a small package, takes no memory for an index;
// a run of many names on a large package takes its memory once.
TEST(NameIndex, MadeOnlyWhereItPays) {
  const struct {
    int entries;
    std::vector<long> blocks; // allocations of the 1st, 2nd, ... lookup
  } cases[] = {
      {63, {0, 0, 0, 0}},
      {64, {0, 2, 0, 0}}, // the table's slots and the entries' keys
      {5000, {0, 2, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entries);
    Loaded loaded(FilesNamed(ManyNames(c.entries)));
    ASSERT_NE(loaded.package, nullptr);
    NameIndex index;
    InitNameIndex(&index);
    for (size_t i = 0; i < c.blocks.size(); ++i) {
      const std::string name = "F" + std::to_string(i * 7) + ".DAT";
      const long before = AllocCalls();
      EXPECT_EQ(FindFileEntry(loaded.package, &index, name.c_str()), (int)i * 7);
      EXPECT_EQ(AllocCalls() - before, c.blocks[i]) << "lookup " << i;
    }
    FreeNameIndex(&index);
  }
}

// 65,535 entries, all but the last named same.txt and the last one a long directory
// and \same.txt, all sharing one slot of the table: every entry's base name is found
// once, so building the index searches the names' total length once, and lookups
// search none. (A build that found the stored entry's base name again at every
// collision searched the long name 65,534 times.)
TEST(NameIndex, EntriesThatShareABaseNameCostTheirLengthOnce) {
  const size_t kLong = 1 << 20;
  builder::Description d;
  d.share_strings = true;
  for (int i = 0; i < 65534; ++i) d.files.push_back(builder::MakeFile("same.txt", {"x"}));
  d.files.push_back(builder::MakeFile(std::string(kLong, 'x') + "\\same.txt", {"last"}));
  Loaded loaded(d);
  const Package* package = loaded.package;
  ASSERT_NE(package, nullptr);
  uint64_t total = 0;
  for (uint16_t i = 0; i < package->file_count; ++i) total += package->files[i].dest_name_length;

  NameIndex index;
  InitNameIndex(&index);
  const NameIndexWork before = NameIndexWorkDone();
  ASSERT_TRUE(BuildNameIndex(&index, package));
  const NameIndexWork built = NameIndexWorkDone();
  EXPECT_EQ(built.base_names - before.base_names, 65535);
  EXPECT_EQ(built.bytes_searched - before.bytes_searched, total);
  EXPECT_EQ(FindFileEntry(package, &index, "SAME.TXT"), 65534);
  EXPECT_EQ(FindFileEntry(package, &index, "other"), -1);
  EXPECT_EQ(NameIndexWorkDone().base_names, built.base_names);
  FreeNameIndex(&index);
}

// Memory that cannot be had: the same answers, from walks, with no second attempt and
// nothing left allocated.
TEST(NameIndex, WithoutMemoryEveryLookupWalks) {
  Loaded loaded(FilesNamed(ManyNames(1000)));
  ASSERT_NE(loaded.package, nullptr);
  const long live = AllocLiveBlocks();
  for (bool lazily : {false, true}) {
    SCOPED_TRACE(lazily ? "built at the second lookup" : "built at once");
    NameIndex index;
    InitNameIndex(&index);
    if (lazily) {
      EXPECT_EQ(FindFileEntry(loaded.package, &index, "f1.dat"), 1);
      AllocFailAt(0);
    } else {
      AllocFailAt(0);
      EXPECT_FALSE(BuildNameIndex(&index, loaded.package));
    }
    EXPECT_EQ(FindFileEntry(loaded.package, &index, "F999.dat"), 999);
    AllocFailAt(-1);
    const long before = AllocCalls();
    EXPECT_EQ(FindFileEntry(loaded.package, &index, "f0.DAT"), 0);
    EXPECT_EQ(FindFileEntry(loaded.package, &index, "f1000.dat"), -1);
    EXPECT_EQ(AllocCalls(), before);
    EXPECT_EQ(index.table.slots, nullptr);
    FreeNameIndex(&index);
    EXPECT_EQ(AllocLiveBlocks(), live);
  }
}

} // namespace

// The pass before writing: folded paths, the later entry's data, conflicts between a
// folder and a file, drives that meet, empty names and the selection by name and glob.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "package/alloc.h"
#include "package/loader.h"
#include "package/stream.h"
#include "tests/builder/package_builder.h"
#include "tests/support/loaded.h"
#include "tests/support/package_seams.h"
#include "yat/plan.h"

namespace {

// Builds a package with one file for each destination, loads it and plans it. An entry's index is
// therefore its position in dests. If loading or planning fails, made stays false, so tests check
// it before they read the plan.
struct Planned {
  // Declared before the plan so that it is destroyed after it: the destructor body frees the plan
  // while the package is still loaded.
  support::Loaded loaded;
  // Zeroed here because the destructor calls FreePlan even when the package did not load and
  // MakePlan never ran.
  Plan plan{};
  bool made = false;
  Planned(const std::vector<std::string>& dests, std::vector<const char*> patterns = {},
          std::vector<const char*> excludes = {}, bool keep_drive = false,
          bool fold_like_the_system = false)
      : loaded(Numbered(dests)) {
    // The request only points at the pattern arrays, which belong to the constructor's parameters
    // and last until it returns.
    PlanRequest request = {{keep_drive, 'c', false, false, nullptr},
                           (int)patterns.size(),
                           patterns.data(),
                           (int)excludes.size(),
                           excludes.data()};
    request.fold_like_the_system = fold_like_the_system;
    if (loaded.package != nullptr) made = MakePlan(loaded.package, request, &plan);
  }
  ~Planned() { FreePlan(&plan); }
  // A file for each destination, the i-th holding "data" and i.
  static builder::Description Numbered(const std::vector<std::string>& dests) {
    builder::Description d;
    for (size_t i = 0; i < dests.size(); ++i)
      d.files.push_back(builder::MakeFile(dests[i], {"data" + std::to_string(i)}));
    return d;
  }
  std::string Path(uint32_t node) const {
    char text[kMaxPathBytes * 2];
    // PlanNodePath fills the buffer and returns the length, so the string does not depend on a
    // terminator.
    return std::string(text, PlanNodePath(&plan, node, text, sizeof text));
  }
  // Every file of the plan: path=winning entry.
  std::vector<std::string> Files() const {
    // Files come in node order, and the expected lists below rely on it. The path shows the node's
    // spelling while the number is the entry whose data wins, and the two can come from different
    // entries.
    std::vector<std::string> files;
    for (uint32_t n = 0; n < plan.node_count; ++n)
      if (!plan.nodes[n].folder)
        files.push_back(Path(n) + "=" + std::to_string(plan.nodes[n].entry));
    return files;
  }
  EntryFate Fate(uint32_t entry) const { return (EntryFate)plan.entries[entry].fate; }
};

using Files = std::vector<std::string>;

// Where the file system folds every letter's case (Windows), spellings that differ in
// more than A to Z meet as A to Z do: one folder, one file with the later data, the
// spelling first seen. Elsewhere they stay apart.
TEST(Plan, TheSystemsFoldingMakesOneFileOfSpellingsItTakesForOne) {
  const std::vector<std::string> dests = {"c:\\\xc9t\xe9\\A.txt", "c:\\\xe9t\xc9\\a.TXT",
                                          "c:\\\xc0\\b.txt",      "c:\\\xe0\\b.txt",
                                          "c:\\\xe6.txt",         "c:\\\xc5.txt"};
  // The first two pairs differ only in the case of their letters, accented ones included, so six
  // destinations give four files. The last two names are different letters (U+00E6 and U+00C5) and
  // must not meet.
  Planned folded(dests, {}, {}, false, true);
  ASSERT_TRUE(folded.made);
  EXPECT_EQ(folded.Files(), (Files{"\xc3\x89t\xc3\xa9/A.txt=1", "\xc3\x80/b.txt=3",
                                   "\xc3\xa6.txt=4", "\xc3\x85.txt=5"}));
  EXPECT_EQ(folded.Fate(0), kFateSuperseded);
  // Without the flag only A to Z fold, so the accented spellings remain separate and all six files
  // stay.
  Planned apart(dests);
  ASSERT_TRUE(apart.made);
  EXPECT_EQ(apart.Files().size(), 6u);
}

TEST(Plan, FoldedPathsGiveOneFileWithTheLaterData) {
  Planned p({"c:\\Sys\\A.txt", "c:\\sys\\a.TXT", "c:\\SYS\\b.txt"});
  ASSERT_TRUE(p.made);
  // Entry 1 supplies the data, but the name keeps the spelling of entry 0.
  EXPECT_EQ(p.Files(), (Files{"Sys/A.txt=1", "Sys/b.txt=2"}));
  EXPECT_EQ(p.Fate(0), kFateSuperseded);
  // For a superseded entry, other is the index of the entry that replaced it.
  EXPECT_EQ(p.plan.entries[0].other, 1u);
  EXPECT_EQ(p.Fate(1), kFateWritten);
  EXPECT_EQ(p.plan.folder_count, 1u);
  EXPECT_FALSE(p.plan.entries[1].drives_meet);
}

TEST(Plan, AFileAndAFolderAtOnePathGoToTheFirst) {
  Planned file_first({"c:\\f", "c:\\F\\g", "c:\\ok\\f.txt"});
  ASSERT_TRUE(file_first.made);
  EXPECT_EQ(file_first.Files(), (Files{"f=0", "ok/f.txt=2"}));
  EXPECT_EQ(file_first.Fate(1), kFateConflict);
  // For a conflict, other is the entry that already holds the path, here the file f.
  EXPECT_EQ(file_first.plan.entries[1].other, 0u);

  // Entry 0 makes f/g a folder, so entry 1 cannot be a file there. The conflict costs only that
  // entry: entry 2 still goes into the same folder.
  Planned folder_first({"c:\\f\\g\\h", "c:\\F\\G", "c:\\f\\x"});
  ASSERT_TRUE(folder_first.made);
  EXPECT_EQ(folder_first.Files(), (Files{"f/g/h=0", "f/x=2"}));
  EXPECT_EQ(folder_first.Fate(1), kFateConflict);
}

TEST(Plan, ARefusedEntryLeavesNoFolder) {
  Planned p({"c:\\a\\..\\b", "c:\\new\\deeper\\x\\..\\y", "c:\\f", "c:\\f\\g\\h"});
  ASSERT_TRUE(p.made);
  EXPECT_EQ(p.Files(), (Files{"f=2"}));
  // Nodes count folders as well as files, so this catches a folder left behind by a refused or
  // conflicting entry, which Files() would not show.
  EXPECT_EQ(p.plan.node_count, 1u);
  EXPECT_EQ(p.Fate(0), kFateRefused);
  EXPECT_EQ(p.plan.entries[0].verdict, kNameDotComponent);
  EXPECT_EQ(p.Fate(3), kFateConflict);
}

TEST(Plan, DrivesThatMeetAreMarked) {
  // With drives dropped, entries 0 and 1 both become x/a.txt from different drives, and the later
  // one is marked. Entries 2 and 3 share only the folder x with other drives, which is not enough
  // for the mark.
  Planned p({"c:\\x\\a.txt", "e:\\x\\a.txt", "!:\\x\\b.txt", "e:\\x\\c.txt"});
  ASSERT_TRUE(p.made);
  EXPECT_TRUE(p.plan.entries[1].drives_meet);
  EXPECT_FALSE(p.plan.entries[2].drives_meet);
  EXPECT_FALSE(p.plan.entries[3].drives_meet);
  // With drives kept the first components differ, so both files survive.
  Planned kept({"c:\\x\\a.txt", "e:\\x\\a.txt"}, {}, {}, true);
  EXPECT_EQ(kept.Files(), (Files{"c/x/a.txt=0", "e/x/a.txt=1"}));
}

TEST(Plan, EmptyNamesAreSkipped) {
  Planned p({"", "c:\\a"});
  ASSERT_TRUE(p.made);
  // The empty name still takes up index 0, so the file after it is entry 1.
  EXPECT_EQ(p.Fate(0), kFateEmptyName);
  EXPECT_EQ(p.Files(), (Files{"a=1"}));
}

TEST(Plan, NamesAndGlobsSelect) {
  const std::vector<std::string> dests = {"c:\\system\\apps\\demo\\demo.app",
                                          "c:\\system\\apps\\demo\\demo.rsc", "readme.txt",
                                          "c:\\System\\Data\\Notes.TXT"};
  struct {
    std::vector<const char*> patterns;
    std::vector<const char*> excludes;
    Files files;
    // One flag for each pattern, telling whether it selected anything. The case with only excludes
    // has no patterns, so everything not excluded is selected.
    std::vector<bool> matched;
  } cases[] = {
      {{"demo.app"}, {}, {"system/apps/demo/demo.app=0"}, {true}},
      {{"*.TXT"}, {}, {"readme.txt=2", "System/Data/Notes.TXT=3"}, {true}},
      {{"system/apps/*/demo.r?c"}, {}, {"system/apps/demo/demo.rsc=1"}, {true}},
      {{"c:\\system\\apps\\demo\\*"},
       {},
       {"system/apps/demo/demo.app=0", "system/apps/demo/demo.rsc=1"},
       {true}},
      {{"system/*"}, {}, {}, {false}},
      {{"demo.[a-b]pp", "nothing.txt"}, {}, {"system/apps/demo/demo.app=0"}, {true, false}},
      {{}, {"*.txt", "demo.a*"}, {"system/apps/demo/demo.rsc=1"}, {}},
  };
  for (const auto& c : cases) {
    Planned p(dests, c.patterns, c.excludes);
    ASSERT_TRUE(p.made);
    EXPECT_EQ(p.Files(), c.files) << (c.patterns.empty() ? c.excludes[0] : c.patterns[0]);
    for (size_t i = 0; i < c.matched.size(); ++i)
      EXPECT_EQ(p.plan.pattern_matched[i], c.matched[i]) << c.patterns[i];
  }
}

// Letters match without regard to case, a backslash in the pattern equals a slash, and neither a
// star nor a question mark matches a slash. A "[" that is never closed stands for itself, and a
// "]" right after "[" belongs to the set. In "a*b*c" against "aXbYbZc" the second star must
// stretch over "YbZ" to reach the final c.
TEST(Plan, GlobRules) {
  struct {
    const char* pattern;
    const char* text;
    bool matches;
  } cases[] = {
      {"*", "abc", true},         {"*", "a/b", false},        {"a*/*c", "ab/xc", true},
      {"A?C", "abc", true},       {"a?c", "a/c", false},      {"[!a]bc", "xbc", true},
      {"[!a]bc", "abc", false},   {"[a-c]x", "Bx", true},     {"[", "[", true},
      {"a\\b", "a/b", true},      {"*.txt", ".txt", true},    {"**", "x", true},
      {"a*b*c", "aXbYbZc", true}, {"a*b*c", "aXbYbZ", false}, {"", "", true},
      {"[]]", "]", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(GlobMatches(c.pattern, c.text, strlen(c.text)), c.matches)
        << c.pattern << " " << c.text;
}

TEST(Plan, EveryAllocationMayFail) {
  std::vector<std::string> dests;
  // The 200 file names all differ, so nothing merges and the plan must hold 200 files, spread over
  // seven folders.
  for (int i = 0; i < 200; ++i)
    dests.push_back("c:\\d" + std::to_string(i % 7) + "\\f" + std::to_string(i));
  support::Loaded loaded(support::FilesNamed(dests));
  ASSERT_NE(loaded.package, nullptr);
  // The package is loaded beforehand, so the failures fall on planning alone. A negative n marks a
  // run in which nothing is made to fail, the only kind where MakePlan may succeed.
  support::FailEachStepInTurn(support::PackageAllocations(), [&](long n) {
    Plan plan;
    const bool made = MakePlan(
        loaded.package, {{false, 'c', false, false, nullptr}, 0, nullptr, 0, nullptr}, &plan);
    EXPECT_EQ(made, n < 0);
    if (made) {
      EXPECT_EQ(plan.file_count, 200u);
    }
    // Called after failed runs too, so MakePlan has to leave a plan that can be freed whichever
    // step failed.
    FreePlan(&plan);
  });
}

} // namespace

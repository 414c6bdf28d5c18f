// The README's commands as a user types them: every `make` target it names is one that
// `make help` lists, and its recipes for a whole folder of packages, run as written on
// a folder that holds a package which cannot be read.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "tests/builder/package_builder.h"
#include "tests/support/files.h"
#include "tests/support/run.h"

namespace {

std::string Readme() {
  std::string text;
  EXPECT_TRUE(support::ReadFile(YAT_SOURCE_DIR "/README.md", &text));
  return text;
}

size_t Indent(const std::string& line) {
  const size_t at = line.find_first_not_of(' ');
  return at == std::string::npos ? line.size() : at;
}

// The code of the README: each line of an indented block, and each `quoted` span of
// the text around them (a span may go on over a line end).
std::vector<std::string> CodeSpans(const std::string& readme) {
  std::vector<std::string> spans;
  std::string text;
  for (const std::string& line : support::Lines(readme)) {
    if (Indent(line) >= 4 && Indent(line) < line.size())
      spans.push_back(line.substr(Indent(line)));
    else
      text += line + " ";
  }
  for (size_t open = 0; (open = text.find('`', open)) != std::string::npos;) {
    const size_t close = text.find('`', open + 1);
    if (close == std::string::npos) break;
    spans.push_back(text.substr(open + 1, close - open - 1));
    open = close + 1;
  }
  return spans;
}

// Each X of "make X" where make starts a word of the code ("cmake --build" is not one).
std::set<std::string> MakeTargets(const std::string& readme) {
  std::set<std::string> targets;
  for (const std::string& span : CodeSpans(readme)) {
    for (size_t at = 0; (at = span.find("make ", at)) != std::string::npos; at += 5) {
      if (at > 0 && span[at - 1] != ' ' && span[at - 1] != '(') continue;
      size_t end = at + 5;
      while (end < span.size() && (islower((unsigned char)span[end]) ||
                                   isdigit((unsigned char)span[end]) || span[end] == '-'))
        ++end;
      if (end > at + 5) targets.insert(span.substr(at + 5, end - at - 5));
    }
  }
  return targets;
}

TEST(Readme, EveryMakeTargetIsInMakeHelp) {
  const std::set<std::string> targets = MakeTargets(Readme());
  for (const char* named : {"demo", "test", "help", "build", "install", "uninstall", "deb",
                            "yatbuild", "fuzz-campaign", "bench", "coverage", "win32", "dist"})
    EXPECT_EQ(targets.count(named), 1u) << "the README's make " << named << " was not read";
  // The make that runs the tests must not hand its options on.
  const support::Result help = support::Run(
      "sh",
      {"-c", "unset MAKEFLAGS MFLAGS MAKELEVEL; make -s -C \"$1\" help", "sh", YAT_SOURCE_DIR},
      YAT_SOURCE_DIR);
  ASSERT_EQ(help.status, 0) << help.err;
  std::set<std::string> listed;
  for (const std::string& line : support::Lines(help.out))
    if (line.rfind("  make ", 0) == 0) listed.insert(line.substr(7, line.find(' ', 7) - 7));
  for (const std::string& target : targets)
    EXPECT_EQ(listed.count(target), 1u) << "make help does not list make " << target;
  EXPECT_GE(targets.size(), 15u);
}

// The indented block that starts with the line starting with first, joined.
std::string Block(const std::string& readme, const std::string& first, int nth) {
  const std::vector<std::string> lines = support::Lines(readme);
  for (size_t i = 0; i < lines.size(); ++i) {
    if (Indent(lines[i]) < 4 || lines[i].compare(Indent(lines[i]), first.size(), first) != 0 ||
        nth-- > 0)
      continue;
    std::string block;
    for (size_t j = i;
         j < lines.size() && Indent(lines[j]) >= 4 && Indent(lines[j]) < lines[j].size(); ++j)
      block += lines[j] + "\n";
    return block;
  }
  return "";
}

struct FolderRun {
  support::Result result;
  std::string root;
};

// A folder of packages, two good ones (one in a subfolder, with blanks in its name) and
// one that cannot be read, and the recipe run in it with this build's velkat first on
// the PATH.
class ReadmeFolderRecipe : public ::testing::Test {
protected:
  void SetUp() override {
    builder::Description a;
    a.components = {"First"};
    a.files = {builder::MakeFile("!:\\apps\\one.txt", {"one"}),
               builder::MakeFile("!:\\apps\\two words.txt", {"two"}),
               builder::MakeFile("", {"no name"}, 0, 2)};
    dir_.Write("a.yat", builder::Build(a));
    builder::Description b;
    b.files = {builder::MakeFile("c:\\x\\three.dat", {"three"})};
    ASSERT_EQ(support::Run("mkdir", {"sub dir"}, dir_.path()).status, 0);
    dir_.Write("sub dir/b c.yat", builder::Build(b));
    dir_.Write("bad.yat", "not a package at all");
  }

  support::Result Run(const std::string& recipe) {
    EXPECT_NE(recipe, "") << "no such recipe in the README";
    const std::string velkat = support::BuiltVelkat();
    // yat is built beside velkat.
    return support::Run(
        "bash",
        {"-c", "export PATH=\"$1:$PATH\"; " + recipe, "bash", velkat.substr(0, velkat.rfind('/'))},
        dir_.path());
  }

  std::string Velkat(const std::vector<std::string>& args) {
    return support::Run(support::BuiltVelkat(), args, dir_.path()).out;
  }

  support::TempDir dir_;
};

TEST_F(ReadmeFolderRecipe, ListsEveryPackageAndNamesTheUnreadable) {
  const support::Result run = Run(Block(Readme(), "find \"$PWD\" -name '*.yat'", 0));
  EXPECT_EQ(run.status, 123) << "xargs tells that a package could not be read";
  EXPECT_EQ(run.err, "cannot read " + dir_.Path("bad.yat") + "\n");
  EXPECT_EQ(dir_.Read("a.yat.txt"), Velkat({"lq", "a.yat"}));
  EXPECT_EQ(dir_.Read("sub dir/b c.yat.txt"), Velkat({"lq", "sub dir/b c.yat"}));
  EXPECT_NE(dir_.Read("a.yat.txt").find("two words.txt"), std::string::npos);
  EXPECT_FALSE(dir_.Exists("bad.yat.txt"));
}

TEST_F(ReadmeFolderRecipe, ExtractsEveryPackageIntoAFolderOfItsOwn) {
  const support::Result run = Run(Block(Readme(), "find \"$PWD\" -name '*.yat'", 1));
  EXPECT_EQ(run.status, 123);
  EXPECT_EQ(run.err, "cannot read " + dir_.Path("bad.yat") + "\n");
  EXPECT_EQ(support::ListDirectory(dir_.Path("a.yat.files")),
            (std::vector<std::string>{"one.txt", "two words.txt"}));
  EXPECT_EQ(dir_.Read("a.yat.files/two words.txt"), "two");
  EXPECT_EQ(support::ListDirectory(dir_.Path("sub dir/b c.yat.files")),
            std::vector<std::string>{"three.dat"});
  EXPECT_EQ(dir_.Read("sub dir/b c.yat.files/three.dat"), "three");
  EXPECT_FALSE(dir_.Exists("bad.yat.files"));
}

// yat's recipe: every package into a folder of its own, with the entries' paths.
TEST_F(ReadmeFolderRecipe, YatExtractsEveryPackageIntoAFolderOfItsOwn) {
  const std::string recipe =
      Block(Readme(), "find \"$PWD\" -name '*.yat' -print0 | xargs -0 -n 1 -P 4 sh -c 'yat", 0);
  support::Result run = Run(recipe);
  EXPECT_EQ(run.status, 123);
  EXPECT_NE(run.err.find(dir_.Path("bad.yat")), std::string::npos) << run.err;
  EXPECT_EQ(support::ListDirectory(dir_.Path("a.yat.files/apps")),
            (std::vector<std::string>{"one.txt", "two words.txt"}));
  EXPECT_EQ(dir_.Read("a.yat.files/apps/two words.txt"), "two");
  EXPECT_EQ(dir_.Read("sub dir/b c.yat.files/x/three.dat"), "three");
  ASSERT_EQ(support::Run("rm", {"-r", "bad.yat", "a.yat.files", "sub dir/b c.yat.files"},
                         dir_.path())
                .status,
            0);
  run = Run(recipe);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
}

TEST_F(ReadmeFolderRecipe, EndsZeroWhenEveryPackageIsRead) {
  ASSERT_EQ(support::Run("rm", {"bad.yat"}, dir_.path()).status, 0);
  for (int nth : {0, 1}) {
    const support::Result run = Run(Block(Readme(), "find \"$PWD\" -name '*.yat'", nth));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
  }
}

// The catalogue of "Using yat", made with this build's yat (beside velkat on the PATH),
// and its query.
TEST_F(ReadmeFolderRecipe, YatMakesACatalogueThatJqQueries) {
  const support::Result run =
      Run(Block(Readme(), "find \"$PWD\" -name '*.yat' -print0 | xargs -0 -n 16 -P 4 yat", 0));
  EXPECT_EQ(run.status, 123) << "xargs tells that a package could not be read";
  EXPECT_EQ(run.err, "yat: " + dir_.Path("bad.yat") +
                         ": cannot be read: the header is cut short: the file ends inside it\n");
  const std::vector<std::string> lines = support::Lines(dir_.Read("catalogue.jsonl"));
  EXPECT_EQ(lines.size(), 3u) << "one line a package";
  std::string jq = Block(Readme(), "jq -r 'select(.error == null)", 0);
  ASSERT_FALSE(jq.empty());
  jq.pop_back(); // its line end: the lines of the catalogue come in any order
  const support::Result query = Run(jq + " | sort");
  EXPECT_EQ(query.status, 0) << query.err;
  EXPECT_EQ(query.out, dir_.Path("a.yat") + "\tFirst\n" + dir_.Path("sub dir/b c.yat") + "\t\n");
}

} // namespace

// The README's commands as a user types them: every `make` target that it and
// docs/development.md name is one that `make help` lists, its sessions give the output
// they show, its recipes for a whole folder of packages run as written on a folder that
// holds a package which cannot be read, and the package builder of one's own writes
// the package it describes.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "tests/builder/package_builder.h"
#include "tests/support/fields.h"
#include "tests/support/files.h"
#include "tests/support/run.h"

namespace {

std::string ReadText(const std::string& path) {
  std::string text;
  EXPECT_TRUE(support::ReadFile(path, &text)) << "cannot read " << path;
  return text;
}

std::string Readme() { return ReadText(YAT_SOURCE_DIR "/README.md"); }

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
  const std::set<std::string> in_readme = MakeTargets(Readme());
  for (const char* named : {"demo", "test", "setup", "build", "install", "uninstall", "deb", "dist",
                            "yatbuild", "mypackage", "clean"})
    EXPECT_EQ(in_readme.count(named), 1u) << "the README's make " << named << " was not read";
  std::set<std::string> targets = MakeTargets(ReadText(YAT_SOURCE_DIR "/docs/development.md"));
  for (const char* named :
       {"help", "win32", "fuzz", "fuzz-campaign", "ossfuzz", "coverage", "bench"})
    EXPECT_EQ(targets.count(named), 1u)
        << "docs/development.md's make " << named << " was not read";
  targets.insert(in_readme.begin(), in_readme.end());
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
  EXPECT_GE(targets.size(), 18u);
}

std::string TrimRight(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

std::vector<std::string> Words(const std::string& command) {
  std::vector<std::string> words;
  for (size_t at = 0; at < command.size();) {
    const size_t end = std::min(command.find(' ', at), command.size());
    if (end > at) words.push_back(command.substr(at, end - at));
    at = end + 1;
  }
  return words;
}

// The README's sessions, each `$ velkat ...` line with the output that follows it, run
// one after the other in a folder that holds the example package: the output is the
// one shown, the blanks at line ends aside. A question answered at the terminal shows
// the answer after it; here it comes from standard input, which is not echoed.
TEST(Readme, SessionsShowWhatVelkatPrints) {
  const std::vector<std::string> lines = support::Lines(Readme());
  support::TempDir dir;
  dir.Write("demo.yat", ReadText(YAT_SOURCE_DIR "/examples/demo.yat"));
  int commands = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].rfind("    $ velkat ", 0) != 0) continue;
    const std::string command = lines[i].substr(6);
    std::string shown;
    size_t j = i + 1;
    for (; j < lines.size() && lines[j].rfind("    $ ", 0) != 0 &&
           (lines[j].rfind("    ", 0) == 0 ||
            (lines[j].empty() && j + 1 < lines.size() && lines[j + 1].rfind("    ", 0) == 0));
         ++j)
      shown += TrimRight(lines[j].empty() ? "" : lines[j].substr(4)) + "\n";
    while (shown.size() >= 2 && shown.compare(shown.size() - 2, 2, "\n\n") == 0) shown.pop_back();
    std::string input;
    const std::string question = "Overwrite (y/a/n/s)? ";
    const size_t asked = shown.rfind(question);
    if (asked != std::string::npos && shown.size() > asked + question.size() + 1) {
      input = shown.substr(asked + question.size()); // the answer and its line end
      shown.erase(asked + question.size());
    }
    std::vector<std::string> args = Words(command);
    args.erase(args.begin());
    const support::Result run = support::Run(support::BuiltVelkat(), args, dir.path(), input);
    // The blanks at the ends of whole lines go; a last line without its end stays.
    std::string printed;
    for (size_t at = 0; at < run.out.size();) {
      const size_t end = run.out.find('\n', at);
      if (end == std::string::npos) {
        printed += run.out.substr(at);
        break;
      }
      printed += TrimRight(run.out.substr(at, end - at)) + "\n";
      at = end + 1;
    }
    EXPECT_EQ(printed, shown) << command;
    EXPECT_EQ(run.status, 0) << command;
    ++commands;
    i = j - 1;
  }
  EXPECT_GE(commands, 3) << "the README's sessions were not found";
}

// The example of a package builder of one's own writes a package with what it says:
// three languages, a requisite, odd names, and two entries of one base name, of which
// velkat takes the later.
TEST(Readme, MypackageWritesItsPackage) {
  support::TempDir dir;
  ASSERT_EQ(support::Run(MYPACKAGE, {"my.yat"}, dir.path()).status, 0);
  const support::Result list = support::Run(support::BuiltVelkat(), {"lq", "my.yat"}, dir.path());
  ASSERT_EQ(list.status, 0) << list.out;
  EXPECT_NE(list.out.find("!:\\system\\apps\\myapp\\myapp.rsc     "), std::string::npos)
      << list.out;
  EXPECT_NE(list.out.find("c:\\data\\caf\xe9.txt "), std::string::npos) << list.out;
  const support::Result extract =
      support::Run(support::BuiltVelkat(), {"eq", "my.yat", "my file.txt"}, dir.path());
  EXPECT_EQ(extract.status, 0);
  EXPECT_EQ(dir.Read("my file.txt"), "the later\n");
  EXPECT_EQ(support::Run(MYPACKAGE, {}, dir.path()).status, 2);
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

// A folder of packages, good ones (one in a subfolder, with blanks in its name; one
// named in upper case, SOLITAIR.YAT; one with a windows-1252 name, the euro sign 0x80),
// one that cannot be read and one whose last entry's data lies past the end, and the
// recipe run in it with this build's velkat first on the PATH.
class ReadmeFolderRecipe : public ::testing::Test {
protected:
  void SetUp() override {
    builder::Description solitaire;
    solitaire.files = {builder::MakeFile("c:\\games\\solitair.app", {"cards"})};
    dir_.Write("SOLITAIR.YAT", builder::Build(solitaire));
    builder::Description cut;
    cut.files = {builder::MakeFile("c:\\cut\\whole.txt", {"whole"}),
                 builder::MakeFile("c:\\cut\\\x80uro.txt", {"euro"}),
                 builder::MakeFile("c:\\cut\\past.txt", {"past"})};
    builder::Layout layout;
    std::vector<unsigned char> bytes = builder::Build(cut, &layout);
    builder::PutU32(bytes, support::DataOffsetField(layout.file_records[2], 1, 0),
                    (uint32_t)bytes.size() + 100);
    dir_.Write("cut.yat", bytes);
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

const char kVelkatRecipe[] = "find \"$PWD\" -iname '*.yat' -print0 | xargs -0 -n 1 -P 4 sh -c '";
const char kYatRecipe[] =
    "find \"$PWD\" -iname '*.yat' -print0 | xargs -0 -n 1 -P 4 sh -c 'yat extract";

// The text of the README after the block that starts with first, up to the next block.
std::string WordsAfter(const std::string& readme, const std::string& first, int nth) {
  const std::string block = Block(readme, first, nth);
  const size_t at = readme.find(block);
  if (block.empty() || at == std::string::npos) return "";
  const size_t end = readme.find("\n    ", at + block.size());
  return readme.substr(at + block.size(),
                       end == std::string::npos ? std::string::npos : end - at - block.size());
}

TEST_F(ReadmeFolderRecipe, ListsEveryPackageAndNamesTheUnreadable) {
  const support::Result run = Run(Block(Readme(), kVelkatRecipe, 1));
  EXPECT_EQ(run.status, 123) << "xargs tells that a package could not be read";
  EXPECT_EQ(run.err, "cannot read " + dir_.Path("bad.yat") + "\n");
  EXPECT_EQ(dir_.Read("a.yat.txt"), Velkat({"lq", "a.yat"}));
  EXPECT_EQ(dir_.Read("sub dir/b c.yat.txt"), Velkat({"lq", "sub dir/b c.yat"}));
  EXPECT_EQ(dir_.Read("SOLITAIR.YAT.txt"), Velkat({"lq", "SOLITAIR.YAT"}));
  EXPECT_NE(dir_.Read("a.yat.txt").find("two words.txt"), std::string::npos);
  EXPECT_FALSE(dir_.Exists("bad.yat.txt"));
}

// velkat's recipe for every file gets every file it can, SOLITAIR.YAT's too, but the one
// whose data lies past the end goes without a word and without a status, as the README
// says beside it.
TEST_F(ReadmeFolderRecipe, ExtractsEveryPackageIntoAFolderOfItsOwn) {
  const support::Result run = Run(Block(Readme(), kVelkatRecipe, 2));
  EXPECT_EQ(run.status, 123);
  EXPECT_EQ(run.err, "cannot read " + dir_.Path("bad.yat") + "\n");
  EXPECT_EQ(support::ListDirectory(dir_.Path("a.yat.files")),
            (std::vector<std::string>{"one.txt", "two words.txt"}));
  EXPECT_EQ(dir_.Read("a.yat.files/two words.txt"), "two");
  EXPECT_EQ(support::ListDirectory(dir_.Path("sub dir/b c.yat.files")),
            std::vector<std::string>{"three.dat"});
  EXPECT_EQ(dir_.Read("sub dir/b c.yat.files/three.dat"), "three");
  EXPECT_EQ(dir_.Read("SOLITAIR.YAT.files/solitair.app"), "cards");
  EXPECT_EQ(support::ListDirectory(dir_.Path("cut.yat.files")),
            (std::vector<std::string>{"whole.txt", "\x80uro.txt"}));
  EXPECT_FALSE(dir_.Exists("bad.yat.files"));
  EXPECT_NE(
      WordsAfter(Readme(), kVelkatRecipe, 2).find("this recipe can miss a file without a\nword"),
      std::string::npos);
  EXPECT_NE(WordsAfter(Readme(), "p=$PWD/demo.yat; mkdir demo", 0)
                .find("This recipe can miss a file without a word"),
            std::string::npos);
}

// A folder of that name that is there already, from an earlier run or of your own, is
// not written into.
TEST_F(ReadmeFolderRecipe, LeavesAFolderThatIsThereAlone) {
  ASSERT_EQ(support::Run("rm", {"bad.yat"}, dir_.path()).status, 0);
  ASSERT_EQ(support::Run("mkdir", {"a.yat.files"}, dir_.path()).status, 0);
  dir_.Write("a.yat.files/one.txt", "mine");
  const support::Result run = Run(Block(Readme(), kVelkatRecipe, 2));
  EXPECT_EQ(run.status, 123);
  EXPECT_NE(run.err.find("a.yat.files"), std::string::npos) << run.err;
  EXPECT_EQ(support::ListDirectory(dir_.Path("a.yat.files")), std::vector<std::string>{"one.txt"});
  EXPECT_EQ(dir_.Read("a.yat.files/one.txt"), "mine");
  EXPECT_EQ(dir_.Read("sub dir/b c.yat.files/three.dat"), "three");
}

// yat's recipes: every package into a folder of its own, with the entries' paths; the
// file that cannot be had is named and the status says it.
TEST_F(ReadmeFolderRecipe, YatExtractsEveryPackageIntoAFolderOfItsOwn) {
  const std::string recipe = Block(Readme(), kYatRecipe, 0);
  support::Result run = Run(recipe);
  EXPECT_EQ(run.status, 123);
  EXPECT_NE(run.err.find(dir_.Path("bad.yat")), std::string::npos) << run.err;
  EXPECT_NE(run.err.find(dir_.Path("cut.yat") + ": c:\\cut\\past.txt: "), std::string::npos)
      << run.err;
  EXPECT_EQ(support::ListDirectory(dir_.Path("a.yat.files/apps")),
            (std::vector<std::string>{"one.txt", "two words.txt"}));
  EXPECT_EQ(dir_.Read("a.yat.files/apps/two words.txt"), "two");
  EXPECT_EQ(dir_.Read("sub dir/b c.yat.files/x/three.dat"), "three");
  EXPECT_EQ(dir_.Read("SOLITAIR.YAT.files/games/solitair.app"), "cards");
  EXPECT_EQ(dir_.Read("cut.yat.files/cut/\xe2\x82\xacuro.txt"), "euro");
  EXPECT_FALSE(dir_.Exists("cut.yat.files/cut/past.txt"));

  const std::string each = Block(Readme(), "yat extract --each -C many", 0);
  run = Run(each);
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("./bad.yat: is no EPOC install package"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("./cut.yat: c:\\cut\\past.txt: "), std::string::npos) << run.err;
  EXPECT_EQ(dir_.Read("many/SOLITAIR/games/solitair.app"), "cards");
  EXPECT_EQ(dir_.Read("many/a/apps/one.txt"), "one");
  EXPECT_EQ(dir_.Read("many/cut/cut/whole.txt"), "whole");

  ASSERT_EQ(support::Run("rm",
                         {"-r", "bad.yat", "cut.yat", "a.yat.files", "sub dir/b c.yat.files",
                          "SOLITAIR.YAT.files", "cut.yat.files", "many"},
                         dir_.path())
                .status,
            0);
  for (const std::string& again : {recipe, each}) {
    run = Run(again);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
  }
}

// Without the package that cannot be read, velkat's recipes end 0, also where a file
// was not written: what the README says beside them.
TEST_F(ReadmeFolderRecipe, VelkatEndsZeroEvenWhereAFileWasMissed) {
  ASSERT_EQ(support::Run("rm", {"bad.yat"}, dir_.path()).status, 0);
  for (int nth : {1, 2}) {
    const support::Result run = Run(Block(Readme(), kVelkatRecipe, nth));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
  }
  EXPECT_FALSE(dir_.Exists("cut.yat.files/past.txt"));
}

// The catalogue of "Using yat", made with this build's yat (beside velkat on the PATH),
// and its query.
TEST_F(ReadmeFolderRecipe, YatMakesACatalogueThatJqQueries) {
  const support::Result run =
      Run(Block(Readme(), "find \"$PWD\" -iname '*.yat' -print0 | xargs -0 -n 16 -P 4 yat", 0));
  EXPECT_EQ(run.status, 123) << "xargs tells that a package could not be read";
  EXPECT_EQ(run.err,
            "yat: " + dir_.Path("bad.yat") +
                ": is no EPOC install package: it holds 20 bytes, fewer than a header's 68\n");
  const std::vector<std::string> lines = support::Lines(dir_.Read("catalogue.jsonl"));
  EXPECT_EQ(lines.size(), 5u) << "one line a package";
  std::string jq = Block(Readme(), "jq -r 'select(.error == null)", 0);
  ASSERT_FALSE(jq.empty());
  jq.pop_back(); // its line end: the lines of the catalogue come in any order
  const support::Result query = Run(jq + " | LC_ALL=C sort");
  EXPECT_EQ(query.status, 0) << query.err;
  EXPECT_EQ(query.out, dir_.Path("SOLITAIR.YAT") + "\t\n" + dir_.Path("a.yat") + "\tFirst\n" +
                           dir_.Path("cut.yat") + "\t\n" + dir_.Path("sub dir/b c.yat") + "\t\n");
}

// The EXAMPLES of both manual pages as man shows them (ASCII, so that a minus is a
// minus), each command typed as it stands in a folder of packages, SOLITAIR.YAT among
// them: every one runs and ends 0, and the jq programs parse.
std::vector<std::string> ManualExamples(const std::string& page) {
  const support::Result shown = support::Run(
      "sh", {"-c", "LC_ALL=C MANWIDTH=400 man -l \"$1\" 2>/dev/null", "sh", page}, "/");
  EXPECT_EQ(shown.status, 0) << "man cannot show " << page;
  std::vector<std::string> commands;
  bool in = false;
  const std::vector<std::string> lines = support::Lines(shown.out);
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (!line.empty() && line[0] != ' ') in = line == "EXAMPLES";
    if (!in) continue;
    if (Indent(line) == 7 && line.size() > 7 && Indent(lines[i + 1]) == 14)
      commands.push_back(line.substr(7));
    // velkat's recipe of two lines, shown as a block.
    if (line.find("p=$PWD/demo.yat;") != std::string::npos && i + 1 < lines.size())
      commands.push_back(line.substr(Indent(line)) + "\n" + lines[i + 1].substr(Indent(line)));
  }
  return commands;
}

TEST_F(ReadmeFolderRecipe, ManualExamplesRunAsTheyStand) {
  ASSERT_EQ(support::Run("rm", {"bad.yat", "cut.yat"}, dir_.path()).status, 0);
  dir_.Write("demo.yat", ReadText(YAT_SOURCE_DIR "/examples/demo.yat"));
  int run_count = 0;
  for (const char* page : {YAT_MANUAL, VELKAT_MANUAL}) {
    const std::vector<std::string> commands = ManualExamples(page);
    EXPECT_GE(commands.size(), 6u) << page;
    for (const std::string& command : commands) {
      const support::Result run = Run("set -o pipefail; " + command);
      EXPECT_EQ(run.status, 0) << command << "\n" << run.err;
      EXPECT_EQ(run.err.find("jq: error"), std::string::npos) << command << "\n" << run.err;
      ++run_count;
    }
  }
  EXPECT_GE(run_count, 14);
  // The catalogue holds each package of the tree, SOLITAIR.YAT's too.
  const std::string catalogue = dir_.Read("catalogue.jsonl");
  EXPECT_EQ(support::Lines(catalogue).size(), 4u) << catalogue;
  EXPECT_NE(catalogue.find("SOLITAIR.YAT"), std::string::npos);
  EXPECT_EQ(dir_.Read("many/SOLITAIR/games/solitair.app"), "cards");
}

} // namespace

// yat extract as a user meets it: a package written below a folder, the names it
// refuses and why, languages, what stands at a name, selection, bounds and statuses.
// Each case runs the built program in a fresh folder and compares standard output, the
// status and the files left behind.
//
// YAT names the program under test (default: this build's), YAT_RUNNER what runs it
// (wine), YAT_WINDOWS=1 that it is the Windows build.
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "tests/builder/package_builder.h"
#include "tests/support/fields.h"
#include "tests/support/files.h"
#include "tests/support/run.h"

namespace {

using support::Result;
using support::TempDir;

bool UnderWindows() {
  const char* windows = getenv("YAT_WINDOWS");
  return windows != nullptr && std::string(windows) == "1";
}

Result Yat(const std::vector<std::string>& args, const std::string& dir,
           const support::RunOptions& options = support::RunOptions()) {
  const char* program = getenv("YAT");
  const char* runner = getenv("YAT_RUNNER");
  std::vector<std::string> words = {"extract"};
  words.insert(words.end(), args.begin(), args.end());
  const std::string yat = program != nullptr && *program ? program : YAT_PATH;
  if (runner != nullptr && *runner) {
    words.insert(words.begin(), yat);
    return support::Run(runner, words, dir, "", options);
  }
  return support::Run(yat, words, dir, "", options);
}

using support::Tree;

std::string Program() {
  const char* program = getenv("YAT");
  return program != nullptr && *program ? program : YAT_PATH;
}

// yat extract with args in dir as the user, or as nobody when the tests run as root (who
// may write anything): status 127 when nobody cannot run yat from this tree.
Result ExtractAsAUser(const std::vector<std::string>& args, const std::string& dir) {
  std::vector<std::string> words;
  if (geteuid() == 0) words = {"--reuid=65534", "--regid=65534", "--clear-groups"};
  words.insert(words.end(), {Program(), "extract"});
  words.insert(words.end(), args.begin(), args.end());
  if (geteuid() == 0) return support::Run("setpriv", words, dir);
  return support::Run(words[0], {words.begin() + 1, words.end()}, dir);
}

using Files = std::vector<std::string>;

std::vector<unsigned char> Package(const std::vector<std::pair<std::string, std::string>>& files) {
  builder::Description d;
  for (const auto& f : files) d.files.push_back(builder::MakeFile(f.first, {f.second}));
  return builder::Build(d);
}

std::string Demo() { return std::string(YAT_SOURCE_DIR) + "/examples/demo.yat"; }

TEST(YatExtract, TheDemoWithItsPaths) {
  TempDir dir;
  ASSERT_TRUE(support::WriteFile(dir.Path("demo.yat"), [] {
    std::string bytes;
    support::ReadFile(Demo(), &bytes);
    return bytes;
  }()));
  const Result r = Yat({"-C", "out", "demo.yat"}, dir.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  const Files tree = Tree(dir.Path("out"));
  const Files paths = {"readme.txt",
                       "system/",
                       "system/apps/",
                       "system/apps/demo/",
                       "system/apps/demo/demo.app",
                       "system/apps/demo/demo.ini",
                       "system/apps/demo/demo.mbm",
                       "system/apps/demo/demo.rsc",
                       "system/temp/",
                       "system/temp/setup.exe"};
  Files names;
  for (const std::string& entry : tree) names.push_back(entry.substr(0, entry.find('=')));
  EXPECT_EQ(names, paths);
  // The same bytes as velkat writes for each base name.
  if (!UnderWindows()) {
    TempDir velkat_dir;
    for (const std::string& path : paths) {
      if (path.back() == '/') continue;
      const std::string base = path.substr(path.rfind('/') + 1);
      support::Run(support::BuiltVelkat(), {"eq", Demo(), base}, velkat_dir.path());
      EXPECT_EQ(dir.Read("out/" + path), velkat_dir.Read(base)) << path;
    }
  }

  const Result kept = Yat({"--keep-drive", "-C", "kept", "demo.yat"}, dir.path());
  EXPECT_EQ(kept.status, 0) << kept.err;
  EXPECT_EQ(support::ListDirectory(dir.Path("kept")), (Files{"c"}));
  EXPECT_EQ(dir.Read("kept/c/system/apps/demo/demo.rsc"), "Hello, world\n");
  EXPECT_EQ(dir.Read("kept/c/readme.txt"), dir.Read("out/readme.txt"));

  const Result verbose = Yat({"-v", "-C", "again", "demo.yat", "*.rsc", "readme.txt"}, dir.path());
  EXPECT_EQ(verbose.status, 0) << verbose.err;
  EXPECT_EQ(verbose.out, "system/apps/demo/demo.rsc\nreadme.txt\n");
}

// The hostile package: names that leave the folder or that no system writes as named, a
// link inside the folder that leads out of it, a file and a folder at one path.
struct Hostile {
  std::vector<unsigned char> bytes;
  Hostile() {
    bytes = Package({{"..\\..\\evil", "evil"},
                     {"c:\\a\\..\\b", "dotdot"},
                     {"c:\\a\\\\b", "empty component"},
                     {"c:\\a/b", "slash"},
                     {"c:\\.\\dot", "dot"},
                     {"c:\\link\\x", "through the link"},
                     {std::string("c:\\zero\0inside", 14), "zero"},
                     {"c:\\f", "the file f"},
                     {"c:\\f\\g", "f as a folder"},
                     {"c:\\ok\\f.txt", "good"},
                     {"\\lead.txt", "lead"}});
  }
};

TEST(YatExtract, HostileNamesStayInsideTheFolder) {
  TempDir dir;
  Hostile hostile;
  dir.Write("hostile.yat", hostile.bytes);
  ASSERT_EQ(mkdir(dir.Path("outside").c_str(), 0777), 0);
  ASSERT_EQ(mkdir(dir.Path("work").c_str(), 0777), 0);
  ASSERT_EQ(mkdir(dir.Path("work/out").c_str(), 0777), 0);
  ASSERT_EQ(symlink("../../outside", dir.Path("work/out/link").c_str()), 0);

  const Result dry = Yat({"--dry-run", "-C", "out", "../hostile.yat"}, dir.Path("work"));
  EXPECT_EQ(dry.status, 1);
  EXPECT_EQ(dry.out, "refuse c:\\link\\x (entry 6): link is not a folder (a link, junction or "
                     "file stands there)\n"
                     "write f (entry 8, 10 bytes)\n"
                     "write ok/f.txt (entry 10, 4 bytes)\n"
                     "write lead.txt (entry 11, 4 bytes)\n"
                     "refuse ..\\..\\evil (entry 1): the name has a component . or ..\n"
                     "refuse c:\\a\\..\\b (entry 2): the name has a component . or ..\n"
                     "refuse c:\\a\\\\b (entry 3): the name has an empty component\n"
                     "refuse c:\\a/b (entry 4): the name has one of / : < > \" | ? * in a "
                     "component\n"
                     "refuse c:\\.\\dot (entry 5): the name has a component . or ..\n"
                     "refuse c:\\zero (entry 7): the name holds a zero byte\n"
                     "refuse c:\\f\\g (entry 9): its path meets entry 8 as a file and a folder\n")
      << dry.out;
  EXPECT_EQ(Tree(dir.Path("work/out")), Files{"link=../../outside"});

  const Result r = Yat({"-C", "out", "../hostile.yat"}, dir.Path("work"));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  for (const char* named : {"..\\..\\evil", "c:\\a\\..\\b", "c:\\a\\\\b", "c:\\a/b", "c:\\.\\dot",
                            "c:\\zero", "c:\\f\\g"}) {
    EXPECT_NE(r.err.find(std::string("yat: ../hostile.yat: ") + named + ": refused"),
              std::string::npos)
        << named << "\n"
        << r.err;
  }
  // The link is refused for what it is (on Windows too: Wine shows a POSIX link as a
  // plain folder, which only its real path gives away).
  EXPECT_NE(r.err.find("yat: ../hostile.yat: c:\\link\\x: not written: link is not a folder"),
            std::string::npos)
      << r.err;
  const Files expected = {"f=the file f", "lead.txt=lead", "link=../../outside", "ok/",
                          "ok/f.txt=good"};
  EXPECT_EQ(Tree(dir.Path("work/out")), expected);
  EXPECT_EQ(Tree(dir.Path("outside")), Files{});
  EXPECT_EQ(support::ListDirectory(dir.path()), (Files{"hostile.yat", "outside", "work"}));
  EXPECT_EQ(support::ListDirectory(dir.Path("work")), (Files{"out"}));
}

TEST(YatExtract, FoldedPathsMakeOneFileWithTheLaterData) {
  TempDir dir;
  dir.Write("p.yat", Package({{"c:\\Sys\\A.txt", "first"}, {"c:\\sys\\a.TXT", "second"}}));
  const Result r = Yat({"-v", "-C", "out", "p.yat"}, dir.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Sys/A.txt\n");
  EXPECT_EQ(Tree(dir.Path("out")), (Files{"Sys/", "Sys/A.txt=second"}));
}

TEST(YatExtract, DrivesThatMeetAreWarnedAbout) {
  TempDir dir;
  dir.Write("p.yat", Package({{"c:\\x\\a.txt", "c"}, {"e:\\x\\a.txt", "e"}}));
  const Result r = Yat({"-C", "out", "p.yat"}, dir.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("warning: e:\\x\\a.txt meets an entry of another drive"), std::string::npos)
      << r.err;
  EXPECT_EQ(dir.Read("out/x/a.txt"), "e");
  const Result kept = Yat({"--keep-drive", "-C", "kept", "p.yat"}, dir.path());
  EXPECT_EQ(kept.err, "");
  EXPECT_EQ(Tree(dir.Path("kept")),
            (Files{"c/", "c/x/", "c/x/a.txt=c", "e/", "e/x/", "e/x/a.txt=e"}));
}

TEST(YatExtract, Languages) {
  TempDir dir;
  builder::Description d;
  d.languages = {3, 1, 2}; // German, English, French
  d.files = {builder::MakeFile("c:\\t.txt", {"Deutsch", "English", "Francais"}, 1),
             builder::MakeFile("c:\\one.txt", {"every language"})};
  dir.Write("p.yat", builder::Build(d));
  struct {
    std::vector<std::string> option;
    std::string text;
  } cases[] = {{{}, "Deutsch"},
               {{"--language", "french"}, "Francais"},
               {{"--language", "2"}, "Francais"},
               {{"--language-index", "2"}, "English"}};
  int n = 0;
  for (const auto& c : cases) {
    const std::string out = "out" + std::to_string(n++);
    std::vector<std::string> args = c.option;
    args.insert(args.end(), {"-C", out, "p.yat"});
    const Result r = Yat(args, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Tree(dir.Path(out)), (Files{"one.txt=every language", "t.txt=" + c.text}));
  }
  const Result missing = Yat({"--language", "99", "-C", "none", "p.yat"}, dir.path());
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.out, "");
  EXPECT_NE(missing.err.find("German (3), English (1), French (2)"), std::string::npos)
      << missing.err;
  EXPECT_FALSE(dir.Exists("none"));

  const Result all = Yat({"--language", "all", "-C", "all", "p.yat"}, dir.path());
  EXPECT_EQ(all.status, 0) << all.err;
  EXPECT_EQ(Tree(dir.Path("all")),
            (Files{"english/", "english/one.txt=every language", "english/t.txt=English", "french/",
                   "french/one.txt=every language", "french/t.txt=Francais", "german/",
                   "german/one.txt=every language", "german/t.txt=Deutsch"}));
}

TEST(YatExtract, WhatStandsAtAName) {
  TempDir dir;
  dir.Write("p.yat", Package({{"c:\\d\\old.txt", "new data"}, {"c:\\d\\fresh.txt", "fresh"}}));
  ASSERT_EQ(mkdir(dir.Path("out").c_str(), 0777), 0);
  ASSERT_EQ(mkdir(dir.Path("out/d").c_str(), 0777), 0);
  dir.Write("out/d/old.txt", "old data");

  const Result refused = Yat({"-C", "out", "p.yat"}, dir.path());
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("c:\\d\\old.txt: not written: a file exists"), std::string::npos)
      << refused.err;
  EXPECT_EQ(dir.Read("out/d/old.txt"), "old data");
  EXPECT_EQ(dir.Read("out/d/fresh.txt"), "fresh");

  const Result skipped = Yat({"-n", "-C", "out", "p.yat"}, dir.path());
  EXPECT_EQ(skipped.status, 0) << skipped.err;
  EXPECT_EQ(skipped.err, "");
  EXPECT_EQ(dir.Read("out/d/old.txt"), "old data");

  const Result replaced = Yat({"-o", "-v", "-C", "out", "p.yat"}, dir.path());
  EXPECT_EQ(replaced.status, 0) << replaced.err;
  EXPECT_EQ(replaced.out, "d/old.txt\nd/fresh.txt\n");
  EXPECT_EQ(dir.Read("out/d/old.txt"), "new data");
  EXPECT_EQ(Tree(dir.Path("out")), (Files{"d/", "d/fresh.txt=fresh", "d/old.txt=new data"}));
  // A folder where a file goes stays, and is said.
  ASSERT_EQ(mkdir(dir.Path("out/d/dir.txt").c_str(), 0777), 0);
  dir.Write("q.yat", Package({{"c:\\d\\dir.txt", "x"}}));
  const Result folder = Yat({"-o", "-C", "out", "q.yat"}, dir.path());
  EXPECT_EQ(folder.status, 1);
  EXPECT_EQ(support::ListDirectory(dir.Path("out/d/dir.txt")), Files{});
}

// The replace unit carries the old file's access control list over to the new one.
TEST(YatExtract, AReplacedFileKeepsItsAcl) {
  if (UnderWindows()) GTEST_SKIP() << "POSIX ACLs";
  TempDir dir;
  dir.Write("p.yat", Package({{"c:\\old.txt", "new data"}}));
  ASSERT_EQ(mkdir(dir.Path("out").c_str(), 0777), 0);
  dir.Write("out/old.txt", "old data");
  if (system(("setfacl -m u:nobody:r " + dir.Path("out/old.txt") + " 2>/dev/null").c_str()) != 0)
    GTEST_SKIP() << "no ACLs on this file system";
  const Result replaced = Yat({"-o", "-C", "out", "p.yat"}, dir.path());
  EXPECT_EQ(replaced.status, 0) << replaced.err;
  EXPECT_EQ(dir.Read("out/old.txt"), "new data");
  const Result facl = support::Run("getfacl", {"-c", "out/old.txt"}, dir.path());
  EXPECT_NE(facl.out.find("user:nobody:r--"), std::string::npos) << facl.out;
}

// More files than a batch, in more folders than stay open at once.
TEST(YatExtract, ManyOverwritesInBatches) {
  TempDir dir;
  std::vector<std::pair<std::string, std::string>> files;
  for (int i = 0; i < 300; ++i)
    files.push_back({"c:\\d" + std::to_string(i % 3) + "\\f" + std::to_string(i) + ".txt",
                     "data " + std::to_string(i)});
  for (int i = 0; i < 300; ++i)
    files.push_back({"c:\\e" + std::to_string(i % 2) + "\\g" + std::to_string(i) + "\\x.txt",
                     "deep " + std::to_string(i)});
  dir.Write("p.yat", Package(files));
  ASSERT_EQ(Yat({"-C", "out", "p.yat"}, dir.path()).status, 0);
  const Result again = Yat({"-o", "-C", "out", "p.yat"}, dir.path());
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(dir.Read("out/d2/f299.txt"), "data 299");
  EXPECT_EQ(dir.Read("out/e1/g299/x.txt"), "deep 299");
  EXPECT_EQ(support::ListDirectory(dir.Path("out/d0")).size(), 100u);
  EXPECT_EQ(support::ListDirectory(dir.Path("out/e0")).size(), 150u);
  EXPECT_EQ(Tree(dir.Path("out")).size(), 2u + 3u + 300u + 300u + 300u);
}

TEST(YatExtract, TheOutputIsCapped) {
  TempDir dir;
  builder::Description d;
  for (int i = 0; i < 20; ++i)
    d.files.push_back(
        builder::MakeFile("c:\\f" + std::to_string(i), {i == 0 ? std::string(1 << 20, 'x') : ""}));
  builder::Layout layout;
  std::vector<unsigned char> bytes = builder::Build(d, &layout);
  // Every entry points at the first one's 1 MiB.
  for (int i = 1; i < 20; ++i) {
    builder::PutU32(bytes, support::DataLengthField(layout.file_records[i], 0), 1u << 20);
    builder::PutU32(bytes, support::DataOffsetField(layout.file_records[i], 1, 0),
                    layout.data[0][0]);
  }
  dir.Write("p.yat", bytes);
  const Result r = Yat({"--max-output", "10M", "-C", "out", "p.yat"}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("--max-output"), std::string::npos) << r.err;
  size_t total = 0;
  for (const std::string& name : support::ListDirectory(dir.Path("out")))
    total += dir.Read("out/" + name).size();
  EXPECT_LE(total, 10u << 20);
  EXPECT_EQ(total, 10u << 20);
  // Replacements staged before the stop are whole: they take their names.
  struct stat before_first, before_last, after_first, after_last;
  ASSERT_EQ(stat(dir.Path("out/f0").c_str(), &before_first), 0);
  ASSERT_EQ(stat(dir.Path("out/f9").c_str(), &before_last), 0);
  const Result over = Yat({"-o", "--max-output", "5M", "-C", "out", "p.yat"}, dir.path());
  EXPECT_EQ(over.status, 1);
  ASSERT_EQ(stat(dir.Path("out/f0").c_str(), &after_first), 0);
  ASSERT_EQ(stat(dir.Path("out/f9").c_str(), &after_last), 0);
  if (!UnderWindows()) {
    EXPECT_NE(after_first.st_ino, before_first.st_ino);
    EXPECT_EQ(after_last.st_ino, before_last.st_ino);
  }
  EXPECT_EQ(support::ListDirectory(dir.Path("out")).size(), 10u);

  const Result one = Yat({"-O", "p.yat", "f3"}, dir.path());
  EXPECT_EQ(one.status, 0) << one.err;
  EXPECT_EQ(one.out, std::string(1 << 20, 'x'));
  EXPECT_EQ(support::ListDirectory(dir.path()), (Files{"out", "p.yat"}));
}

// The run stops at the first full disk: a file system of 64 KiB, mounted in a mount
// namespace of the run's own (so nothing is left mounted), takes the first two files of
// 24 KiB and not the third; the fourth is not tried.
// An entry larger than the copy window whose data starts on a page is copied by the
// system as a whole, into a new file and over an old one alike; one that starts
// elsewhere goes through the window. Either way the file holds the entry's bytes.
TEST(YatExtract, LargeEntriesOnAPageAndOffIt) {
  TempDir dir;
  const uint32_t length = (3u << 20) + 5;
  ASSERT_TRUE(builder::WriteHoleEntry(dir.Path("aligned.yat"), "c:\\big.bin", length, 4096));
  ASSERT_TRUE(builder::WriteHoleEntry(dir.Path("plain.yat"), "c:\\big.bin", length));
  for (const char* package : {"aligned.yat", "plain.yat"}) {
    SCOPED_TRACE(package);
    const std::string out = std::string("out-") + package;
    for (const char* existing : {"-n", "-o"}) {
      const Result r = Yat({existing, "-C", out, package}, dir.path());
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(dir.Read(out + "/big.bin"), std::string(length, '\0'));
    }
  }
}

// Folders that the user may not enter or write in: the files below them are not written,
// each said with the system's reason, and the rest of the run goes on. Run as the user,
// or as nobody when the tests run as root (who may write anything).
TEST(YatExtract, FoldersTheUserMayNotWriteIn) {
  if (UnderWindows()) GTEST_SKIP() << "POSIX modes";
  const bool as_nobody = geteuid() == 0;
  TempDir dir;
  dir.Write("p.yat", Package({{"c:\\closed\\a.txt", "a"},
                              {"c:\\closed\\inner\\b.txt", "b"},
                              {"c:\\readonly\\c.txt", "c"},
                              {"c:\\open.txt", "open"}}));
  const std::string out = dir.Path("out");
  ASSERT_EQ(mkdir(out.c_str(), 0777), 0);
  ASSERT_EQ(mkdir((out + "/closed").c_str(), 0), 0);
  ASSERT_EQ(mkdir((out + "/readonly").c_str(), 0555), 0);
  if (as_nobody) {
    chmod(dir.path().c_str(), 0755);
    chmod(dir.Path("p.yat").c_str(), 0644);
    for (const std::string& path : {out, out + "/closed", out + "/readonly"})
      ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
  }
  const Result r = ExtractAsAUser({"-C", "out", "p.yat"}, dir.path());
  if (as_nobody && r.status == 127) GTEST_SKIP() << "nobody cannot run yat from this tree";
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "yat: p.yat: c:\\closed\\a.txt: not written: the folder closed cannot be made: "
                   "Permission denied\n"
                   "yat: p.yat: c:\\closed\\inner\\b.txt: not written: a folder on its path could "
                   "not be made\n"
                   "yat: p.yat: c:\\readonly\\c.txt: not written: Permission denied\n");
  chmod((out + "/closed").c_str(), 0700);
  EXPECT_EQ(Tree(out), (Files{"closed/", "open.txt=open", "readonly/"}));
}

// Names are decoded from windows-1252 by default; --raw-names writes their bytes as
// stored, where the system takes any bytes for a name.
TEST(YatExtract, RawNamesKeepTheStoredBytes) {
  if (UnderWindows()) GTEST_SKIP() << "names of bytes are POSIX's";
  TempDir dir;
  dir.Write("p.yat", Package({{"c:\\caf\xe9.txt", "cafe"}}));
  EXPECT_EQ(Yat({"-C", "decoded", "p.yat"}, dir.path()).status, 0);
  EXPECT_EQ(Tree(dir.Path("decoded")), (Files{"caf\xc3\xa9.txt=cafe"}));
  const Result raw = Yat({"--raw-names", "-C", "raw", "p.yat"}, dir.path());
  EXPECT_EQ(raw.status, 0) << raw.err;
  EXPECT_EQ(Tree(dir.Path("raw")), (Files{"caf\xe9.txt=cafe"}));
}

// An entry whose data the package does not hold is not written; the others are.
TEST(YatExtract, DataPastTheEndIsNotWritten) {
  TempDir dir;
  builder::Description d;
  d.files = {builder::MakeFile("c:\\a.txt", {"first"}), builder::MakeFile("c:\\b.txt", {"second"})};
  builder::Layout layout;
  std::vector<unsigned char> bytes = builder::Build(d, &layout);
  builder::PutU32(bytes, support::DataOffsetField(layout.file_records[0], 1, 0), 1u << 20);
  dir.Write("p.yat", bytes);
  const Result r = Yat({"-C", "out", "p.yat"}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "yat: p.yat: c:\\a.txt: not written: its data lies past the end of the package\n");
  EXPECT_EQ(Tree(dir.Path("out")), (Files{"b.txt=second"}));
}

// A file that cannot be written in full (the user's file size limit) is not left half
// written: a new one is removed, a replacement leaves the old file as it was.
TEST(YatExtract, FilesThatCannotBeWrittenInFull) {
  if (UnderWindows()) GTEST_SKIP() << "a POSIX file size limit";
  TempDir dir;
  dir.Write("p.yat",
            Package({{"c:\\big.txt", std::string(300000, 'n')}, {"c:\\small.txt", "new"}}));
  ASSERT_EQ(mkdir(dir.Path("out").c_str(), 0777), 0);
  dir.Write("out/big.txt", "old big");
  dir.Write("out/small.txt", "old small");
  support::RunOptions limited;
  limited.file_size = 100000;
  const Result r = Yat({"-o", "-C", "out", "p.yat"}, dir.path(), limited);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "yat: p.yat: c:\\big.txt: not replaced: writing the new file failed: File too large; "
            "the old one stays\n");
  EXPECT_EQ(Tree(dir.Path("out")), (Files{"big.txt=old big", "small.txt=new"}));

  const Result fresh = Yat({"-C", "fresh", "p.yat"}, dir.path(), limited);
  EXPECT_EQ(fresh.status, 1);
  EXPECT_EQ(fresh.err, "yat: p.yat: c:\\big.txt: not written: a write failed: File too large\n");
  EXPECT_EQ(Tree(dir.Path("fresh")), (Files{"small.txt=new"}));
}

// A size takes a binary unit, with or without "B" or "iB", or none: 2000 bytes fit in
// 2000, 2k and above, and not in 1999 or 1k.
TEST(YatExtract, SizesOfMaxOutput) {
  TempDir dir;
  dir.Write("p.yat", Package({{"c:\\big.dat", std::string(2000, 'b')}}));
  const struct {
    const char* size;
    bool fits;
  } kSizes[] = {{"2000", true}, {"1999", false}, {"1k", false},   {"2K", true},
                {"2KiB", true}, {"1m", true},    {"1G", true},    {"1GB", true},
                {"1t", true},   {"0", false},    {"2000B", true}, {"1999b", false}};
  int n = 0;
  for (const auto& c : kSizes) {
    SCOPED_TRACE(c.size);
    const std::string out = "out" + std::to_string(n++);
    const Result r = Yat({"--max-output", c.size, "-C", out, "p.yat"}, dir.path());
    EXPECT_EQ(r.status, c.fits ? 0 : 1) << r.err;
    EXPECT_EQ(dir.Read(out + "/big.dat"), c.fits ? std::string(2000, 'b') : "");
    EXPECT_EQ(r.err.find("--max-output") != std::string::npos, !c.fits) << r.err;
    const Result to_stdout = Yat({"-O", "--max-output", c.size, "p.yat"}, dir.path());
    EXPECT_EQ(to_stdout.status, c.fits ? 0 : 1) << to_stdout.err;
    EXPECT_EQ(to_stdout.out, c.fits ? std::string(2000, 'b') : "");
  }
  EXPECT_EQ(Yat({"-O", "--max-output", "1k", "p.yat"}, dir.path()).err,
            "yat: p.yat: c:\\big.dat: it would take the output past 1024 bytes (--max-output); "
            "stopped\n");
}

// -O writes nothing of an entry whose data the package does not hold, and stops there.
TEST(YatExtract, ToStandardOutputStopsAtDataPastTheEnd) {
  TempDir dir;
  builder::Description d;
  d.files = {builder::MakeFile("c:\\a.txt", {"first"}), builder::MakeFile("c:\\b.txt", {"second"}),
             builder::MakeFile("c:\\c.txt", {"third"})};
  builder::Layout layout;
  std::vector<unsigned char> bytes = builder::Build(d, &layout);
  builder::PutU32(bytes, support::DataLengthField(layout.file_records[1], 0), 1000);
  dir.Write("p.yat", bytes);
  const Result r = Yat({"-O", "p.yat"}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "first");
  EXPECT_EQ(r.err, "yat: p.yat: c:\\b.txt: its data lies past the end of the package\n");
}

// A dry run over every language: each language's writes under its folder, as
// --language names it (a code without a name by its number, a code listed twice with
// its position), then what is refused or skipped and the patterns that match nothing.
TEST(YatExtract, DryRunOfEveryLanguage) {
  TempDir dir;
  builder::Description d;
  d.languages = {2, 9999, 2};
  d.files = {builder::MakeFile("c:\\t.txt", {"deux", "neuf", "zwei"}, 1),
             builder::MakeFile("c:\\same.txt", {"first"}),
             builder::MakeFile("c:\\SAME.TXT", {"second"}), builder::MakeFile("", {"nameless"})};
  dir.Write("p.yat", builder::Build(d));
  const Result r = Yat({"--dry-run", "--language", "all", "p.yat", "*.txt", "none"}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "write french/t.txt (entry 1, 4 bytes)\n"
                   "write french/same.txt (entry 3, 6 bytes)\n"
                   "write 9999/t.txt (entry 1, 4 bytes)\n"
                   "write 9999/same.txt (entry 3, 6 bytes)\n"
                   "write french-3/t.txt (entry 1, 4 bytes)\n"
                   "write french-3/same.txt (entry 3, 6 bytes)\n"
                   "replaced c:\\same.txt (entry 2): the later entry 3 writes its file\n"
                   "skip entry 4: it names no file\n");
  // What matches nothing is said on standard error, as in a run.
  EXPECT_EQ(r.err, "yat: p.yat: none: no entry matches\n");
  EXPECT_EQ(dir.List(), (Files{"p.yat"}));
  // The run itself writes what the dry run said.
  EXPECT_EQ(Yat({"-C", "out", "--language", "all", "p.yat"}, dir.path()).status, 0);
  EXPECT_EQ(Tree(dir.Path("out")),
            (Files{"9999/", "9999/same.txt=second", "9999/t.txt=neuf", "french-3/",
                   "french-3/same.txt=second", "french-3/t.txt=zwei", "french/",
                   "french/same.txt=second", "french/t.txt=deux"}));
}

// Where a folder cannot be had: the folder given with -C is a file, a language's folder
// is a file, and a file stands where two entries want a folder. Each is said, nothing is
// written through a file, and the rest of the run goes on.
TEST(YatExtract, FoldersThatCannotBeMade) {
  TempDir dir;
  builder::Description d;
  d.languages = {1, 2};
  d.files = {builder::MakeFile("c:\\d\\one.txt", {"one"}),
             builder::MakeFile("c:\\d\\two.txt", {"two"}), builder::MakeFile("c:\\e.txt", {"e"})};
  dir.Write("p.yat", builder::Build(d));
  dir.Write("file", "a file");
  const Result top = Yat({"-C", "file", "p.yat"}, dir.path());
  EXPECT_EQ(top.status, 1);
  // POSIX opens the folder first; Windows finds it is none at the first path below it.
  if (!UnderWindows()) {
    EXPECT_EQ(top.err, "yat: p.yat: the folder file cannot be opened: Not a directory\n");
  }
  EXPECT_EQ(dir.Read("file"), "a file");

  ASSERT_EQ(mkdir(dir.Path("out").c_str(), 0777), 0);
  dir.Write("out/french", "a file");
  ASSERT_EQ(mkdir(dir.Path("out/english").c_str(), 0777), 0);
  dir.Write("out/english/d", "a file");
  const Result all = Yat({"-C", "out", "--language", "all", "p.yat"}, dir.path());
  EXPECT_EQ(all.status, 1);
  EXPECT_NE(all.err.find("the folder french cannot be made: "), std::string::npos) << all.err;
  if (!UnderWindows()) {
    EXPECT_EQ(all.err,
              "yat: p.yat: c:\\d\\one.txt: not written: english/d is not a folder (a link, "
              "junction or file stands there)\n"
              "yat: p.yat: c:\\d\\two.txt: not written: a folder on its path could not be "
              "made\n"
              "yat: p.yat: the folder french cannot be made: Not a directory\n");
  }
  EXPECT_EQ(Tree(dir.Path("out")),
            (Files{"english/", "english/d=a file", "english/e.txt=e", "french=a file"}));
}

TEST(YatExtract, StopsAtTheFirstFullDisk) {
  if (UnderWindows()) GTEST_SKIP() << "a tmpfs of POSIX";
  TempDir dir;
  std::vector<std::pair<std::string, std::string>> files;
  for (int i = 0; i < 4; ++i)
    files.push_back({"c:\\f" + std::to_string(i), std::string(24 << 10, 'x')});
  dir.Write("p.yat", Package(files));
  ASSERT_EQ(mkdir(dir.Path("small").c_str(), 0777), 0);
  const std::string yat = getenv("YAT") != nullptr ? getenv("YAT") : YAT_PATH;
  const Result r = support::Run(
      "unshare",
      {"-m", "sh", "-c",
       "mount -t tmpfs -o size=64k tmpfs small 2>/dev/null || exit 77; \"$0\" extract -C "
       "small p.yat; echo \"status $?\"; ls small",
       yat},
      dir.path());
  if (r.status != 0) GTEST_SKIP() << "no tmpfs in a mount namespace of our own here";
  EXPECT_NE(r.err.find("c:\\f2: not written, and the run stops: No space left on device"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.err.find("c:\\f3"), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "status 1\nf0\nf1\n");
  EXPECT_EQ(support::ListDirectory(dir.Path("small")), std::vector<std::string>{});
}

TEST(YatExtract, SelectionAndItsErrors) {
  TempDir dir;
  dir.Write("p.yat",
            Package({{"c:\\a\\one.txt", "1"}, {"c:\\b\\two.dat", "2"}, {"c:\\b\\three.txt", "3"}}));
  const Result r =
      Yat({"-C", "out", "--exclude", "three*", "p.yat", "*.TXT", "b/*", "nothing"}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("yat: p.yat: nothing: no entry matches"), std::string::npos) << r.err;
  EXPECT_EQ(Tree(dir.Path("out")), (Files{"a/", "a/one.txt=1", "b/", "b/two.dat=2"}));
  const Result flat = Yat({"--flat", "-C", "flat", "p.yat"}, dir.path());
  EXPECT_EQ(flat.status, 0);
  EXPECT_EQ(Tree(dir.Path("flat")), (Files{"one.txt=1", "three.txt=3", "two.dat=2"}));
}

// On a terminal, one line of progress for the package on standard error, erased before
// each -v line and at the end: what the screen keeps reads as the run without it.
TEST(YatExtract, ProgressOnATerminal) {
  if (getenv("YAT_RUNNER") != nullptr) GTEST_SKIP() << "terminal test runs natively only";
  TempDir dir;
  dir.Write("p.yat", Package({{"c:\\a.txt", "a"}, {"c:\\b.txt", "b"}}));
  const std::string program = getenv("YAT") != nullptr ? getenv("YAT") : YAT_PATH;
  int master = -1;
  const pid_t pid = support::StartOnTerminal(program, {"extract", "-v", "-C", "out", "p.yat"},
                                             dir.path(), &master);
  ASSERT_GE(pid, 0);
  std::string screen;
  const int status = support::FinishOnTerminal(pid, master, &screen);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << screen;
  const std::string erase = "\r\033[K";
  EXPECT_NE(screen.find(erase + "yat: 0 of 2 files, 0 bytes"), std::string::npos) << screen;
  // The terminal turns each line end into CR LF.
  EXPECT_NE(screen.find(erase + "a.txt\r\n"), std::string::npos) << screen;
  // Every line of progress shown is erased again.
  size_t shown = 0, erased = 0;
  for (size_t at = 0; (at = screen.find(erase, at)) != std::string::npos; at += erase.size()) {
    if (screen.compare(at + erase.size(), 5, "yat: ") == 0 &&
        screen.compare(at + erase.size(), 11, "yat: p.yat:") != 0)
      ++shown;
    else
      ++erased;
  }
  EXPECT_GE(shown, 1u);
  EXPECT_EQ(erased, shown) << screen;
  EXPECT_EQ(dir.Read("out/b.txt"), "b");
}

// The paths -v prints to a terminal hold no byte that the terminal takes as a control:
// the name's windows-1252 byte 0x9B is U+203A, written and shown as such in UTF-8; as a
// raw byte (--raw-names) it would be CSI on an 8-bit terminal and is shown as '?', on
// any terminal. A pipe gets the path as written.
TEST(YatExtract, PathsOnATerminalHoldNoControl) {
  if (getenv("YAT_RUNNER") != nullptr) GTEST_SKIP() << "terminal test runs natively only";
  TempDir dir;
  dir.Write("p.yat", Package({{"c:\\a\x9b"
                               "b.txt",
                               "x"}}));
  const std::string program = getenv("YAT") != nullptr ? getenv("YAT") : YAT_PATH;
  const struct {
    const char* locale;
    std::vector<std::string> options;
    std::string shown;
  } kCases[] = {
      {"LC_ALL=C.UTF-8",
       {},
       "a\xe2\x80\xba"
       "b.txt\r\n"},
      {"LC_ALL=C", {"--raw-names"}, "a?b.txt\r\n"},
      {"LC_ALL=C.UTF-8", {"--raw-names"}, "a?b.txt\r\n"},
  };
  int n = 0;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.locale);
    const std::string out = "out" + std::to_string(n++);
    std::vector<std::string> args = {c.locale, program, "extract", "-v", "-C", out};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back("p.yat");
    int master = -1;
    const pid_t pid = support::StartOnTerminal("env", args, dir.path(), &master);
    ASSERT_GE(pid, 0);
    std::string screen;
    const int status = support::FinishOnTerminal(pid, master, &screen);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << screen;
    EXPECT_NE(screen.find("\r\033[K" + c.shown), std::string::npos) << screen;
    EXPECT_EQ(screen.find('\x9b'), std::string::npos) << screen;
  }
  const Result piped = Yat({"-v", "-C", "piped", "p.yat"}, dir.path());
  EXPECT_EQ(piped.out, "a\xe2\x80\xba"
                       "b.txt\n");
}

// --each: every word a package, each into DIR/NAME (NAME its file name without a final
// .yat in any case); packages whose folders would be one are refused before anything is
// written, and the others go on. Without --each, a name that is itself a package file
// says to give it.
TEST(YatExtract, EachPackageIntoAFolderOfItsOwn) {
  TempDir dir;
  const std::vector<std::string> names = {"a.yat", "B.YAT", "c.d.Yat", "e", "f g.yat", "h.yat"};
  std::vector<std::string> args = {"--each", "-C", "many"};
  Files expected = {"many/"};
  for (const std::string& name : names) {
    dir.Write(name, Package({{"c:\\x\\" + name + ".txt", name}}));
    args.push_back(name);
    std::string folder = name;
    if (folder.size() > 4) {
      std::string tail = folder.substr(folder.size() - 4);
      for (char& c : tail) c = (char)tolower((unsigned char)c);
      if (tail == ".yat") folder.resize(folder.size() - 4);
    }
    expected.push_back("many/" + folder + "/");
    expected.push_back("many/" + folder + "/x/");
    expected.push_back("many/" + folder + "/x/" + name + ".txt=" + name);
  }
  std::sort(expected.begin(), expected.end());
  args.push_back("-v");
  const Result run = Yat(args, dir.path());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("c.d/x/c.d.Yat.txt\n"), std::string::npos) << run.out;
  Files tree;
  for (const std::string& f : Tree(dir.path()))
    if (f.rfind("many", 0) == 0) tree.push_back(f);
  EXPECT_EQ(tree, expected);

  // Without -C, beside the packages; two that would share a folder are both refused.
  ASSERT_EQ(mkdir(dir.Path("sub").c_str(), 0755), 0);
  dir.Write("sub/A.yat", Package({{"c:\\other.txt", "other"}}));
  const Result shared = Yat({"--each", "a.yat", "h.yat", "sub/A.yat"}, dir.path());
  EXPECT_EQ(shared.status, 1);
  EXPECT_EQ(shared.err,
            "yat: a.yat: refused: another package given would share its folder a (--each); "
            "nothing written for it\n"
            "yat: sub/A.yat: refused: another package given would share its folder A (--each); "
            "nothing written for it\n");
  EXPECT_FALSE(dir.Exists("a"));
  EXPECT_EQ(dir.Read("h/x/h.yat.txt"), "h.yat");
  // A package whose name leaves none for a folder (".." once .yat is gone) is refused.
  dir.Write("..yat", Package({{"c:\\dots.txt", "dots"}}));
  const Result nameless = Yat({"--each", "-C", "named", "..yat", "h.yat"}, dir.path());
  EXPECT_EQ(nameless.status, 1);
  EXPECT_EQ(nameless.err, "yat: ..yat: refused: its name leaves no name for its folder (--each)\n");
  EXPECT_EQ(Tree(dir.Path("named")), (Files{"h/", "h/x/", "h/x/h.yat.txt=h.yat"}));

  // The hint, in a run and in a dry run (on standard error, as in a run); no folder made.
  for (const std::vector<std::string>& words :
       {std::vector<std::string>{"-C", "hinted", "a.yat", "B.YAT"},
        std::vector<std::string>{"--dry-run", "-C", "hinted", "a.yat", "B.YAT"}}) {
    const Result hinted = Yat(words, dir.path());
    EXPECT_EQ(hinted.status, 1);
    EXPECT_EQ(hinted.out, "");
    EXPECT_EQ(hinted.err, "yat: a.yat: B.YAT: no entry matches; it is a package file: to extract "
                          "several packages, give --each\n");
    EXPECT_FALSE(dir.Exists("hinted"));
  }
  const Result plain = Yat({"--dry-run", "a.yat", "nothing.txt"}, dir.path());
  EXPECT_EQ(plain.err, "yat: a.yat: nothing.txt: no entry matches\n");
}

// A name as list shows it (decoded from the code page, drive and backslashes included,
// as the completion offers it) picks its entry; --no-wildcards takes a '[' or '*' in a
// name as itself, as the mc helper gives names.
TEST(YatExtract, NamesAsListShowsThemAndNamesThatAreNoGlobs) {
  TempDir dir;
  dir.Write("p.yat", Package({{"c:\\Documents\\Caf\xe9.txt", "cafe"},
                              {"c:\\odd\\[x].txt", "brackets"},
                              {"c:\\odd\\x.txt", "plain"},
                              {"c:\\odd\\a*b.txt", "star"},
                              {"c:\\dupes\\Config.ini", "first"},
                              {"c:\\dupes\\CONFIG.INI", "second"}}));
  // (Under Wine the words reach yat.exe in the Unix locale's code page, not as UTF-8.)
  Result run;
  if (!UnderWindows()) {
    run = Yat({"-C", "one", "p.yat", "c:\\Documents\\Caf\xc3\xa9.txt"}, dir.path());
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(Tree(dir.Path("one")), (Files{"Documents/", "Documents/Caf\xc3\xa9.txt=cafe"}));
  }
  // As a glob, [x].txt is x.txt; with --no-wildcards, itself.
  run = Yat({"-C", "two", "p.yat", "[x].txt"}, dir.path());
  EXPECT_EQ(Tree(dir.Path("two")), (Files{"odd/", "odd/x.txt=plain"}));
  run = Yat({"--no-wildcards", "-C", "three", "p.yat", "c:\\odd\\[x].txt"}, dir.path());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(Tree(dir.Path("three")), (Files{"odd/", "odd/[x].txt=brackets"}));
  // A '*' is no name to write, but -O has its data by it.
  run = Yat({"--no-wildcards", "-O", "p.yat", "c:\\odd\\A*B.TXT"}, dir.path());
  EXPECT_EQ(run.out, "star");
  // Of two entries that make one file, -O gives what the file would hold.
  run = Yat({"-O", "p.yat", "config.ini"}, dir.path());
  EXPECT_EQ(run.out, "second");
  run = Yat({"--no-wildcards", "-C", "four", "p.yat", "*.txt"}, dir.path());
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "yat: p.yat: *.txt: no entry matches\n");
}

TEST(YatExtract, UsageErrors) {
  TempDir dir;
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{},
        {"-o", "-n", "p.yat"},
        {"--language", "klingon", "p.yat"},
        {"--language", "french", "--language-index", "1", "p.yat"},
        {"--max-output", "lots", "p.yat"},
        {"--install-drive", "e", "p.yat"},
        {"--bogus", "p.yat"}}) {
    const Result r = Yat(args, dir.path());
    EXPECT_EQ(r.status, 2) << (args.empty() ? "" : args[0]);
    EXPECT_EQ(r.out, "");
  }
  const struct {
    std::vector<std::string> args;
    const char* err;
  } kSaid[] = {
      {{"-n", "-o", "p.yat"}, ": cannot combine -o and -n;"},
      {{"--language-index", "0", "p.yat"},
       ": invalid language index '0' (use a number from 1 to 65535);"},
      {{"--language", "70000", "p.yat"},
       ": invalid language code '70000' (use a number from 0 to 65535 or a name such as "
       "french);"},
      {{"--language", "french", "--language-index", "1", "p.yat"},
       ": cannot combine --language and --language-index;"},
      {{"--keep-drive", "--install-drive", "9", "p.yat"},
       ": invalid drive letter '9' (use a letter from a to z);"},
      {{"--keep-drive", "--install-drive", "dd", "p.yat"}, ": invalid drive letter 'dd' "},
      {{"--install-drive", "e", "p.yat"}, ": --install-drive needs --keep-drive;"},
      {{"-O", "--language", "all", "p.yat"}, ": cannot combine -O and --language all;"},
      {{"-O", "--dry-run", "p.yat"}, ": cannot combine -O and --dry-run;"},
      {{"--max-output", "5x", "p.yat"}, ": invalid size '5x' (use a number with K, M, G, T or B);"},
      {{"--max-output", "17179869184T", "p.yat"}, ": invalid size '17179869184T' "},
      {{"--max-output", "1kb", "p.yat"}, ": invalid size '1kb' "},
  };
  for (const auto& c : kSaid) {
    SCOPED_TRACE(c.err);
    const Result r = Yat(c.args, dir.path());
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("yat extract: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("; see 'yat extract --help'\n"), std::string::npos) << r.err;
  }
  EXPECT_EQ(Yat({"missing.yat"}, dir.path()).status, 1);
  EXPECT_EQ(dir.List(), Files{});
}

// As root, a replaced program loses its file capabilities and every other attribute of
// security.* and trusted.*, so that the package's code never runs with the old file's
// privileges; its ACL and the user's own attributes stay.
TEST(YatExtract, AReplacedProgramKeepsNoPrivilege) {
  if (UnderWindows() || geteuid() != 0) GTEST_SKIP() << "needs root and POSIX attributes";
  TempDir dir;
  dir.Write("p.yat", Package({{"c:\\bin\\helper", "the package's code"}}));
  ASSERT_EQ(mkdir(dir.Path("out").c_str(), 0777), 0);
  ASSERT_EQ(mkdir(dir.Path("out/bin").c_str(), 0777), 0);
  dir.Write("out/bin/helper", "old");
  const std::string helper = dir.Path("out/bin/helper");
  ASSERT_EQ(chmod(helper.c_str(), 0755), 0);
  if (support::Run("setcap", {"cap_setuid,cap_dac_override+ep", helper}, "/").status != 0)
    GTEST_SKIP() << "needs setcap and a file system with capabilities";
  ASSERT_EQ(setxattr(helper.c_str(), "trusted.note", "old", 3, 0), 0);
  ASSERT_EQ(setxattr(helper.c_str(), "user.note", "kept", 4, 0), 0);
  const Result r = Yat({"-o", "-C", "out", "p.yat"}, dir.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(dir.Read("out/bin/helper"), "the package's code");
  EXPECT_EQ(support::Run("getcap", {helper}, "/").out, "");
  char value[64] = {};
  EXPECT_LT(getxattr(helper.c_str(), "security.capability", value, sizeof value), 0);
  EXPECT_LT(getxattr(helper.c_str(), "trusted.note", value, sizeof value), 0);
  EXPECT_EQ(getxattr(helper.c_str(), "user.note", value, sizeof value), 4);
  struct stat info;
  ASSERT_EQ(stat(helper.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0755u);
}

// Whether process pid holds open a file below folder that already holds data: the new
// file being written, past the empty probe a run's first unnamed file may take.
bool WritesBelow(pid_t pid, const std::string& folder) {
  const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  DIR* listing = opendir(fds.c_str());
  if (listing == nullptr) return false;
  bool found = false;
  while (const dirent* entry = readdir(listing)) {
    const std::string fd = fds + "/" + entry->d_name;
    char target[4096];
    const ssize_t length = readlink(fd.c_str(), target, sizeof target - 1);
    struct stat info;
    if (length > 0 && std::string(target, (size_t)length).rfind(folder + "/", 0) == 0 &&
        stat(fd.c_str(), &info) == 0 && info.st_size > 0)
      found = true;
  }
  closedir(listing);
  return found;
}

// A signal that ends the run while a large new entry is written leaves no file shorter
// than the entry under its name (SIGKILL too: the file has no name until it is whole),
// and nothing else; a rerun with -n then writes it whole.
TEST(YatExtract, ASignalLeavesNoShortFileUnderTheEntrysName) {
  if (getenv("YAT_RUNNER") != nullptr) GTEST_SKIP() << "POSIX signals, natively";
  TempDir dir;
  const uint32_t length = 128u << 20;
  ASSERT_TRUE(builder::WriteHoleEntry(dir.Path("big.yat"), "c:\\big.bin", length));
  const std::string program = Program();
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGKILL}) {
    SCOPED_TRACE(strsignal(signal_number));
    const std::string out = dir.Path("out");
    ASSERT_EQ(mkdir(out.c_str(), 0777), 0);
    fflush(stdout);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      if (chdir(dir.path().c_str()) != 0) _exit(126);
      execl(program.c_str(), program.c_str(), "extract", "-C", "out", "big.yat", (char*)nullptr);
      _exit(127);
    }
    bool caught = false;
    for (int i = 0; i < 200000 && !caught; ++i) {
      caught = WritesBelow(pid, out);
      if (!caught) usleep(50);
    }
    if (caught) kill(pid, signal_number);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    if (!caught) GTEST_SKIP() << "the run ended before it could be caught writing";
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number) << status;
    struct stat info;
    if (stat((out + "/big.bin").c_str(), &info) == 0) {
      EXPECT_EQ(info.st_size, (off_t)length);
    }
    const std::vector<std::string> left = support::ListDirectory(out);
    EXPECT_TRUE(left.empty() || left == std::vector<std::string>{"big.bin"});
    const Result again = Yat({"-n", "-C", "out", "big.yat"}, dir.path());
    EXPECT_EQ(again.status, 0) << again.err;
    ASSERT_EQ(stat((out + "/big.bin").c_str(), &info), 0);
    EXPECT_EQ(info.st_size, (off_t)length);
    ASSERT_EQ(unlink((out + "/big.bin").c_str()), 0);
    ASSERT_EQ(rmdir(out.c_str()), 0);
  }
}

// A disk that fills under -o stops the run at the first replacement that finds no room,
// with the system's reason; the replacements staged before it are whole and take their
// names, the rest stay as they were, and no temporary is left.
TEST(YatExtract, OverwriteStopsAtTheFirstFullDisk) {
  if (UnderWindows()) GTEST_SKIP() << "a tmpfs of POSIX";
  TempDir dir;
  std::vector<std::pair<std::string, std::string>> small, large;
  for (int i = 0; i < 4; ++i) {
    small.push_back({"c:\\f" + std::to_string(i), "old"});
    large.push_back({"c:\\f" + std::to_string(i), std::string(24 << 10, 'x')});
  }
  dir.Write("small.yat", Package(small));
  dir.Write("large.yat", Package(large));
  ASSERT_EQ(mkdir(dir.Path("small").c_str(), 0777), 0);
  const Result r = support::Run(
      "unshare",
      {"-m", "sh", "-c",
       "mount -t tmpfs -o size=64k tmpfs small 2>/dev/null || exit 77; \"$0\" extract -C small "
       "small.yat || exit 78; \"$0\" extract -o -C small large.yat; echo \"status $?\"; "
       "for f in small/* small/.[!.]*; do [ -e \"$f\" ] && echo \"$f $(wc -c <\"$f\")\"; done",
       Program()},
      dir.path());
  if (r.status == 77 || (r.status != 0 && r.out.empty()))
    GTEST_SKIP() << "no tmpfs in a mount namespace of our own here";
  const size_t at = r.err.find("not replaced, and the run stops: No space left on device");
  EXPECT_NE(at, std::string::npos) << r.err;
  EXPECT_EQ(support::Lines(r.err).size(), 1u) << r.err;
  EXPECT_EQ(r.err.find("c:\\f3"), std::string::npos) << r.err;
  EXPECT_NE(r.out.find("status 1\n"), std::string::npos) << r.out;
  // Four files, each either replaced whole or as it was.
  const std::vector<std::string> lines = support::Lines(r.out);
  ASSERT_EQ(lines.size(), 5u) << r.out;
  for (size_t i = 1; i < lines.size(); ++i)
    EXPECT_TRUE(lines[i] == "small/f" + std::to_string(i - 1) + " 3" ||
                lines[i] == "small/f" + std::to_string(i - 1) + " 24576")
        << lines[i];
  EXPECT_EQ(lines[4], "small/f3 3");
}

// What stands at a file's name is said for what it is: a folder, a FIFO or a socket
// is not "a file", and -o, which cannot replace it, says so too.
TEST(YatExtract, WhatStandsAtAFilesNameIsSaid) {
  TempDir dir;
  std::vector<std::pair<std::string, std::string>> files = {{"c:\\dir", "d"}};
  if (!UnderWindows()) files.insert(files.end(), {{"c:\\fifo", "f"}, {"c:\\sock", "s"}});
  dir.Write("p.yat", Package(files));
  ASSERT_EQ(mkdir(dir.Path("out").c_str(), 0777), 0);
  ASSERT_EQ(mkdir(dir.Path("out/dir").c_str(), 0777), 0);
  int sock = -1;
  if (!UnderWindows()) {
    ASSERT_EQ(mkfifo(dir.Path("out/fifo").c_str(), 0666), 0);
    sock = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    const std::string path = dir.Path("out/sock");
    ASSERT_LT(path.size(), sizeof address.sun_path);
    memcpy(address.sun_path, path.c_str(), path.size() + 1);
    ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  }
  // A device too, where the test may make one (as root): /dev/null's numbers.
  const bool device =
      !UnderWindows() && mknod(dir.Path("out/dev").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
  if (device) {
    files.push_back({"c:\\dev", "v"});
    dir.Write("p.yat", Package(files));
  }
  const Result refused = Yat({"-C", "out", "p.yat"}, dir.path());
  EXPECT_EQ(refused.status, 1);
  std::string said =
      "yat: p.yat: c:\\dir: not written: a folder stands at its name (-n leaves it)\n";
  if (!UnderWindows())
    said += "yat: p.yat: c:\\fifo: not written: a FIFO stands at its name (-n leaves it)\n"
            "yat: p.yat: c:\\sock: not written: a socket stands at its name (-n leaves it)\n";
  if (device)
    said += "yat: p.yat: c:\\dev: not written: a device stands at its name (-n leaves it)\n";
  EXPECT_EQ(refused.err, said);
  const Result replaced = Yat({"-o", "-C", "out", "p.yat"}, dir.path());
  EXPECT_EQ(replaced.status, 1);
  said = "yat: p.yat: c:\\dir: not replaced: a folder stands at its name\n";
  if (!UnderWindows())
    said += "yat: p.yat: c:\\fifo: not replaced: a FIFO stands at its name\n"
            "yat: p.yat: c:\\sock: not replaced: a socket stands at its name\n";
  if (device) said += "yat: p.yat: c:\\dev: not replaced: a device stands at its name\n";
  EXPECT_EQ(replaced.err, said);
  const Result skipped = Yat({"-n", "-C", "out", "p.yat"}, dir.path());
  EXPECT_EQ(skipped.status, 0) << skipped.err;
  if (sock >= 0) close(sock);
  EXPECT_EQ(support::ListDirectory(dir.Path("out/dir")), Files{});
}

// What -o cannot do for a user who may not write the folder or the file is said with the
// system's answer and for the step it belongs to. Run as the user, or as nobody when the
// tests run as root.
TEST(YatExtract, OverwriteWhereTheUserMayNotWrite) {
  if (UnderWindows()) GTEST_SKIP() << "POSIX modes";
  const bool as_nobody = geteuid() == 0;
  TempDir dir;
  dir.Write("p.yat", Package({{"c:\\closed\\a.txt", "new a"}, {"c:\\locked.txt", "new l"}}));
  const std::string out = dir.Path("out");
  ASSERT_EQ(mkdir(out.c_str(), 0777), 0);
  ASSERT_EQ(mkdir((out + "/closed").c_str(), 0777), 0);
  dir.Write("out/closed/a.txt", "old a");
  dir.Write("out/locked.txt", "old l");
  ASSERT_EQ(chmod((out + "/closed/a.txt").c_str(), 0666), 0);
  ASSERT_EQ(chmod((out + "/closed").c_str(), 0555), 0);
  ASSERT_EQ(chmod((out + "/locked.txt").c_str(), 0444), 0);
  if (as_nobody) {
    chmod(dir.path().c_str(), 0755);
    chmod(dir.Path("p.yat").c_str(), 0644);
    ASSERT_EQ(chown(out.c_str(), 65534, 65534), 0);
  }
  const Result r = ExtractAsAUser({"-o", "-C", "out", "p.yat"}, dir.path());
  if (as_nobody && r.status == 127) GTEST_SKIP() << "nobody cannot run yat from this tree";
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "yat: p.yat: c:\\closed\\a.txt: not replaced: no new file can be made in its "
                   "folder: Permission denied\n"
                   "yat: p.yat: c:\\locked.txt: not replaced: the file at its name cannot be "
                   "written: Permission denied\n");
  chmod((out + "/closed").c_str(), 0755);
  EXPECT_EQ(Tree(out), (Files{"closed/", "closed/a.txt=old a", "locked.txt=old l"}));
}

// With the process's descriptors limited to 32, soft and hard, a fresh tree of 400 files
// in 300 folders and -o over it both end well: the open folders and the batch of
// replacements are sized from the limit.
// -o over files that stand there asks the system about each name once (an lstat that
// tells what stands there, which file it is and what the replacement keeps), where it
// asked three times; the first name, found taken by the create, is looked at twice.
TEST(YatExtract, OverwriteLooksAtEachNameOnce) {
  if (UnderWindows() || support::UnderRunner() || support::Run("strace", {"-V"}, "/").status != 0)
    GTEST_SKIP() << "needs strace and the native yat";
  const int kFiles = 40;
  TempDir dir;
  std::vector<std::pair<std::string, std::string>> files;
  for (int i = 0; i < kFiles; ++i)
    files.push_back({"c:\\f" + std::to_string(i) + ".txt", "new " + std::to_string(i)});
  dir.Write("p.yat", Package(files));
  ASSERT_EQ(Yat({"-C", "out", "p.yat"}, dir.path()).status, 0);
  const Result r = support::Run(
      "sh",
      {"-c",
       "export ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0\"; exec strace -f "
       "-qq -o trace -e trace=/stat \"$0\" extract -o -C out p.yat",
       Program()},
      dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  std::string trace;
  ASSERT_TRUE(support::ReadFile(dir.Path("trace"), &trace));
  int looks = 0;
  for (const std::string& line : support::Lines(trace))
    for (int i = 0; i < kFiles; ++i)
      if (line.find("\"f" + std::to_string(i) + ".txt\"") != std::string::npos) ++looks;
  EXPECT_EQ(looks, kFiles + 1) << trace;
  for (int i = 0; i < kFiles; ++i)
    EXPECT_EQ(dir.Read("out/f" + std::to_string(i) + ".txt"), "new " + std::to_string(i));
}

TEST(YatExtract, ThirtyTwoDescriptorsAreEnough) {
  if (UnderWindows()) GTEST_SKIP() << "POSIX descriptors";
  TempDir dir;
  std::vector<std::pair<std::string, std::string>> files;
  for (int i = 0; i < 400; ++i)
    files.push_back({"c:\\d" + std::to_string(i % 300) + "\\f" + std::to_string(i) + ".txt",
                     "data " + std::to_string(i)});
  dir.Write("p.yat", Package(files));
  for (const char* existing : {"-n", "-o"}) {
    SCOPED_TRACE(existing);
    const Result r = support::Run(
        "sh",
        {"-c", "ulimit -n 32 && exec \"$0\" extract \"$1\" -C out p.yat", Program(), existing},
        dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(dir.Read("out/d299/f299.txt"), "data 299");
    EXPECT_EQ(dir.Read("out/d99/f399.txt"), "data 399");
    EXPECT_EQ(Tree(dir.Path("out")).size(), 300u + 400u);
  }
}

// The dry run makes the run's decisions: over one table of packages, options and what
// stands on disk, it ends with the run's status, writes nothing, and the files it says
// it would write or replace are exactly those the run then changes.
TEST(YatExtract, TheDryRunMakesTheRunsDecisions) {
  const auto past_end = [] {
    builder::Description d;
    d.files = {builder::MakeFile("c:\\a.txt", {"first"}),
               builder::MakeFile("c:\\b.txt", {"second"})};
    builder::Layout layout;
    std::vector<unsigned char> bytes = builder::Build(d, &layout);
    builder::PutU32(bytes, support::DataOffsetField(layout.file_records[0], 1, 0), 1u << 20);
    return bytes;
  };
  const auto plain = [] {
    return Package({{"c:\\d\\a.txt", "new a"}, {"c:\\d\\b.txt", "new b"}, {"c:\\c.txt", "new c"}});
  };
  const auto old_files = [](const TempDir& d) {
    mkdir(d.Path("out").c_str(), 0777);
    mkdir(d.Path("out/d").c_str(), 0777);
    d.Write("out/d/a.txt", "old a");
  };
  const auto folder_at_a_file = [](const TempDir& d) {
    mkdir(d.Path("out").c_str(), 0777);
    mkdir(d.Path("out/c.txt").c_str(), 0777);
  };
  const auto nothing = [](const TempDir&) {};
  const struct {
    const char* what;
    std::function<std::vector<unsigned char>()> package;
    std::vector<std::string> options;
    std::function<void(const TempDir&)> setup;
    int status;
  } kCases[] = {
      {"data past the end", past_end, {}, nothing, 1},
      {"--max-output 0", plain, {"--max-output", "0"}, nothing, 1},
      {"the cap mid-way", plain, {"--max-output", "10"}, nothing, 1},
      {"a file exists", plain, {}, old_files, 1},
      {"-n", plain, {"-n"}, old_files, 0},
      {"-o", plain, {"-o"}, old_files, 0},
      {"-o over a folder", plain, {"-o"}, folder_at_a_file, 1},
      {"a fresh tree", plain, {}, nothing, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    TempDir dry_dir, run_dir;
    for (const TempDir* d : {&dry_dir, &run_dir}) {
      d->Write("p.yat", c.package());
      c.setup(*d);
    }
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"-C", "out", "p.yat"});
    std::vector<std::string> dry_args = args;
    dry_args.insert(dry_args.begin(), "--dry-run");
    const Files before = Tree(dry_dir.path());
    const Result dry = Yat(dry_args, dry_dir.path());
    const Result run = Yat(args, run_dir.path());
    EXPECT_EQ(dry.status, c.status) << dry.out << dry.err;
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_EQ(Tree(dry_dir.path()), before);
    // The paths the dry run writes or replaces, and those the run changed.
    std::set<std::string> said, changed;
    for (const std::string& line : support::Lines(dry.out))
      for (const char* decision : {"write ", "replace "})
        if (line.rfind(decision, 0) == 0)
          said.insert("out/" +
                      line.substr(strlen(decision), line.find(" (entry") - strlen(decision)));
    const Files after = Tree(run_dir.path());
    for (const std::string& entry : after)
      if (entry.back() != '/' && std::find(before.begin(), before.end(), entry) == before.end())
        changed.insert(entry.substr(0, entry.find('=')));
    EXPECT_EQ(said, changed) << dry.out;
    // Each of the run's refusals is a refusal of the dry run.
    size_t refusals = 0;
    for (const std::string& line : support::Lines(dry.out))
      refusals += line.rfind("refuse ", 0) == 0;
    EXPECT_EQ(refusals, support::Lines(run.err).size()) << dry.out << run.err;
  }
}

// The Windows form of a path of this machine, as Wine shows it: Z: and backslashes.
std::string WindowsPath(const std::string& path) {
  std::string windows = "Z:" + path;
  for (char& c : windows)
    if (c == '/') c = '\\';
  return windows;
}

// The 8.3 name that Windows (Wine) gives the file name in folder, or "" when it has none.
std::string ShortName(const std::string& folder, const std::string& name) {
  const char* runner = getenv("YAT_RUNNER");
  const Result listing = support::Run(runner, {"cmd", "/c", "dir", "/x"}, folder);
  for (const std::string& line : support::Lines(listing.out)) {
    std::string text = line;
    if (!text.empty() && text.back() == '\r') text.pop_back();
    const size_t at = text.rfind(" " + name);
    if (at == std::string::npos || at + name.size() + 1 != text.size()) continue;
    const size_t end = text.find_last_not_of(' ', at);
    const size_t start = text.rfind(' ', end);
    const std::string found = text.substr(start + 1, end - start);
    if (found.find('~') != std::string::npos) return found;
  }
  return "";
}

// An 8.3 name reaches a file the package does not name: refused on every branch, the
// file untouched. And the verdict does not depend on what stands on disk: a package that
// names a file and its alias, or one name in two cases, gets over existing files with -o
// what it gets in an empty folder (the second entry, which reaches the file the first
// wrote or staged, refused).
TEST(YatExtract, AnotherNameOfAFileIsRefusedWhateverStandsOnDisk) {
  if (!UnderWindows()) GTEST_SKIP() << "8.3 names and NTFS's folding are Windows'";
  TempDir dir;
  ASSERT_EQ(mkdir(dir.Path("out").c_str(), 0777), 0);
  dir.Write("out/longfilename.txt", "precious");
  const std::string alias = ShortName(dir.Path("out"), "longfilename.txt");
  if (alias.empty()) GTEST_SKIP() << "no short names here";
  dir.Write("alias.yat", Package({{"c:\\" + alias, "the package's data"}}));
  for (const std::vector<std::string>& existing : {std::vector<std::string>{}, {"-n"}, {"-o"}}) {
    SCOPED_TRACE(existing.empty() ? "none" : existing[0]);
    std::vector<std::string> args = existing;
    args.insert(args.end(), {"-C", "out", "alias.yat"});
    const Result r = Yat(args, dir.path());
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("8.3 alias"), std::string::npos) << r.err;
    EXPECT_EQ(Tree(dir.Path("out")), Files{"longfilename.txt=precious"});
  }
  const struct {
    const char* what;
    std::vector<std::pair<std::string, std::string>> files;
    std::string kept;
  } kPairs[] = {
      {"a name and its alias",
       {{"c:\\longfilename.txt", "first"}, {"c:\\" + alias, "second"}},
       "longfilename.txt=first"},
      {"two spellings", {{"c:\\\xc9t\xe9.txt", "first"}, {"c:\\\xe9t\xe9.txt", "second"}}, ""},
  };
  for (const auto& pair : kPairs) {
    SCOPED_TRACE(pair.what);
    dir.Write("pair.yat", Package(pair.files));
    TempDir empty, full;
    const Result fresh = Yat({"-C", empty.Path("out"), "pair.yat"}, dir.path());
    ASSERT_EQ(Yat({"-C", full.Path("out"), "pair.yat"}, dir.path()).status, fresh.status);
    const Result over = Yat({"-o", "-C", full.Path("out"), "pair.yat"}, dir.path());
    EXPECT_EQ(over.status, fresh.status) << fresh.err << over.err;
    EXPECT_EQ(Tree(full.Path("out")), Tree(empty.Path("out")));
    if (!pair.kept.empty()) {
      EXPECT_EQ(fresh.status, 1);
      EXPECT_EQ(Tree(empty.Path("out")), Files{pair.kept});
    }
  }
}

// -o replaces what yat wrote in a folder whose path is over 600 characters long.
TEST(YatExtract, OverwriteInALongFolder) {
  TempDir dir;
  std::string folder = "out";
  for (int i = 0; i < 6; ++i) folder += "/" + std::string(99, (char)('a' + i));
  dir.Write("p.yat", Package({{"c:\\f.txt", "data"}}));
  ASSERT_GT(dir.Path(folder).size(), 600u);
  const Result fresh = Yat({"-C", folder, "p.yat"}, dir.path());
  EXPECT_EQ(fresh.status, 0) << fresh.err;
  dir.Write("q.yat", Package({{"c:\\f.txt", "new data"}}));
  const Result over = Yat({"-o", "-C", folder, "q.yat"}, dir.path());
  EXPECT_EQ(over.status, 0) << over.err;
  EXPECT_EQ(dir.Read(folder + "/f.txt"), "new data");
  EXPECT_EQ(support::ListDirectory(dir.Path(folder)), Files{"f.txt"});
}

// -C takes a folder in the "\\?\" form, which names it as it is.
TEST(YatExtract, AFolderInTheLongPathForm) {
  if (!UnderWindows()) GTEST_SKIP() << "Windows paths";
  TempDir dir;
  dir.Write("p.yat", Package({{"c:\\d\\f.txt", "data"}}));
  const Result r =
      Yat({"-C", "\\\\?\\" + WindowsPath(dir.Path("new\\out")), "-v", "p.yat"}, dir.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "d/f.txt\n");
  EXPECT_EQ(dir.Read("new/out/d/f.txt"), "data");
}

// Ctrl+C (Wine hands a SIGINT to a console program as one) while a large new file is
// written, with replacements staged in two other folders: nothing of the run is left,
// no temporary in any folder, no file under the large entry's name, the old files as
// they were.
TEST(YatExtract, CtrlCLeavesNothingInAnyFolder) {
  if (!UnderWindows()) GTEST_SKIP() << "a Windows console's Ctrl+C";
  TempDir dir;
  // The small ones are staged by the run's -o, and stay staged while the large one is
  // written after them.
  builder::Description d;
  d.files = {builder::MakeFile("c:\\a\\f", {std::string(1 << 20, 'a')}),
             builder::MakeFile("c:\\b\\g", {std::string(1 << 20, 'b')}),
             builder::MakeFile("c:\\c\\big.bin", {std::string(96u << 20, '\0')})};
  dir.Write("mixed.yat", builder::Build(d));
  for (const char* folder : {"out", "out/a", "out/b", "out/c"})
    ASSERT_EQ(mkdir(dir.Path(folder).c_str(), 0777), 0);
  dir.Write("out/a/f", "old f");
  dir.Write("out/b/g", "old g");
  const std::string program = Program();
  const char* runner = getenv("YAT_RUNNER");
  fflush(stdout);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (chdir(dir.path().c_str()) != 0) _exit(126);
    execlp(runner, runner, program.c_str(), "extract", "-o", "-C", "out", "mixed.yat",
           (char*)nullptr);
    _exit(127);
  }
  bool caught = false;
  for (int i = 0; i < 2000 && !caught; ++i) {
    // The large file is being written, under whatever name.
    caught = !support::ListDirectory(dir.Path("out/c")).empty();
    if (!caught) usleep(5000);
  }
  if (caught) kill(pid, SIGINT);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  if (!caught) GTEST_SKIP() << "the run ended before it could be caught writing";
  // Names and sizes: a file left behind may be large.
  Files left;
  for (const std::string& entry : Tree(dir.Path("out"))) {
    const size_t equals = entry.find('=');
    left.push_back(equals == std::string::npos
                       ? entry
                       : entry.substr(0, equals) + " " + std::to_string(entry.size() - equals - 1));
  }
  EXPECT_EQ(left, (Files{"a/", "a/f 5", "b/", "b/g 5", "c/"}));
}

} // namespace

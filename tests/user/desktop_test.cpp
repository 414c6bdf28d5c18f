// The package as the Linux desktop and terminal tools meet it, with the files the tree
// installs for them: Midnight Commander's extfs helper called as mc calls it (the list in
// ls -l's form, each file copied out), the magic(5) entry through file -m, and the MIME
// type through shared-mime-info's own lookup (gio, as xdg-mime asks it) under a private
// data folder.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <map>
#include <string>
#include <vector>

#include "tests/builder/package_builder.h"
#include "tests/support/fields.h"
#include "tests/support/files.h"
#include "tests/support/run.h"

namespace {

using support::Result;
using support::TempDir;

std::string BuiltYat() {
  const std::string velkat = support::BuiltVelkat();
  return velkat.substr(0, velkat.rfind('/')) + "/yat";
}

std::string Helper() { return YAT_SOURCE_DIR "/desktop/uyat"; }

// Every file below root, by relative path, with its bytes.
void ReadTree(const std::string& root, const std::string& below,
              std::map<std::string, std::string>* files) {
  for (const std::string& name : support::ListDirectory(root + "/" + below)) {
    const std::string path = below.empty() ? name : below + "/" + name;
    struct stat info;
    ASSERT_EQ(stat((root + "/" + path).c_str(), &info), 0) << path;
    if (S_ISDIR(info.st_mode)) {
      ReadTree(root, path, files);
      continue;
    }
    std::string bytes;
    EXPECT_TRUE(support::ReadFile(root + "/" + path, &bytes));
    (*files)[path] = bytes;
  }
}

// A package with what mc must show as it is: a name with a [ (no glob), a blank, a
// windows-1252 letter, two entries that make one file, and one name yat refuses.
std::vector<unsigned char> Odd() {
  builder::Description d;
  d.files = {builder::MakeFile("c:\\apps\\[x].txt", {"brackets"}),
             builder::MakeFile("c:\\apps\\x.txt", {"plain"}),
             builder::MakeFile("c:\\apps\\two words.txt", {"two"}),
             builder::MakeFile("c:\\apps\\caf\xe9.txt", {"cafe"}),
             builder::MakeFile("c:\\dupes\\Config.ini", {"first"}),
             builder::MakeFile("c:\\dupes\\CONFIG.INI", {"second"}),
             builder::MakeFile("c:\\bad\\a|b.txt", {"refused"})};
  return builder::Build(d);
}

TEST(Desktop, McHelperListsAndCopiesOutEveryFile) {
  TempDir dir;
  dir.Write("odd.yat", Odd());
  std::string demo;
  ASSERT_TRUE(support::ReadFile(YAT_SOURCE_DIR "/examples/demo.yat", &demo));
  dir.Write("demo.yat", demo);
  // ls -l's form: modes, links, owner, group, size, date, time, the path in the package.
  const std::string lead = "-r--r--r-- 1 0 0 ";
  const std::string when = " 01-01-1980 00:00 ";
  for (const char* package : {"demo.yat", "odd.yat"}) {
    SCOPED_TRACE(package);
    // What yat extract writes is what mc shows.
    ASSERT_NE(support::Run(BuiltYat(), {"extract", "-C", std::string("ref-") + package, package},
                           dir.path())
                  .status,
              2);
    std::map<std::string, std::string> want;
    ReadTree(dir.Path(std::string("ref-") + package), "", &want);
    ASSERT_FALSE(want.empty());
    // mc runs the helper with the package's local path, YAT here naming this build's yat.
    const Result list =
        support::Run("env", {"YAT=" + BuiltYat(), Helper(), "list", dir.Path(package)}, dir.path());
    EXPECT_EQ(list.status, 0) << list.err;
    std::map<std::string, std::string> got;
    int n = 0;
    for (const std::string& row : support::Lines(list.out)) {
      const size_t at = row.find(when);
      ASSERT_TRUE(row.rfind(lead, 0) == 0 && at != std::string::npos &&
                  at + when.size() < row.size())
          << row;
      const std::string size = row.substr(lead.size(), at - lead.size());
      ASSERT_EQ(size.find_first_not_of("0123456789"), std::string::npos) << row;
      const std::string name = row.substr(at + when.size());
      const std::string out = dir.Path("copied-" + std::to_string(n++));
      const Result copy = support::Run(
          "env", {"YAT=" + BuiltYat(), Helper(), "copyout", dir.Path(package), name, out},
          dir.path());
      EXPECT_EQ(copy.status, 0) << name << ": " << copy.err;
      std::string bytes;
      EXPECT_TRUE(support::ReadFile(out, &bytes)) << name;
      EXPECT_EQ(std::to_string(bytes.size()), size) << name;
      got[name] = bytes;
    }
    EXPECT_EQ(got, want);
  }
  const Result bad = support::Run(
      "env", {"YAT=" + BuiltYat(), Helper(), "list", dir.Path("none.yat")}, dir.path());
  EXPECT_NE(bad.status, 0);
  EXPECT_EQ(bad.out, "");
}

TEST(Desktop, FileNamesAPackageByTheMagicEntry) {
  TempDir dir;
  std::string demo;
  ASSERT_TRUE(support::ReadFile(YAT_SOURCE_DIR "/examples/demo.yat", &demo));
  dir.Write("demo.yat", demo);
  dir.Write("notes.yat", std::string("just some text, renamed\n"));
  std::vector<unsigned char> zero = Odd();
  for (int i = 4; i < 12; ++i) zero[i] = 0;
  dir.Write("zero.yat", zero);
  const std::string magic = YAT_SOURCE_DIR "/desktop/yat.magic";
  EXPECT_EQ(support::Run("file", {"-m", magic, "demo.yat"}, dir.path()).out,
            "demo.yat: EPOC install package, 2 languages, 7 files\n");
  EXPECT_EQ(support::Run("file", {"-m", magic, "--mime-type", "-b", "demo.yat"}, dir.path()).out,
            "application/x-yat-package\n");
  for (const char* other : {"notes.yat", "zero.yat"})
    EXPECT_EQ(support::Run("file", {"-m", magic, "-b", other}, dir.path()).out.find("EPOC"),
              std::string::npos)
        << other;
}

TEST(Desktop, TheMimeTypeThroughSharedMimeInfo) {
  TempDir dir;
  // A private data folder that holds only this type, as an installed velkat.xml is.
  ASSERT_EQ(support::Run("mkdir", {"-p", "data/mime/packages"}, dir.path()).status, 0);
  std::string xml;
  ASSERT_TRUE(support::ReadFile(YAT_SOURCE_DIR "/desktop/velkat.xml", &xml));
  dir.Write("data/mime/packages/velkat.xml", xml);
  const Result update = support::Run("update-mime-database", {dir.Path("data/mime")}, dir.path());
  ASSERT_EQ(update.status, 0) << update.err;
  std::string demo;
  ASSERT_TRUE(support::ReadFile(YAT_SOURCE_DIR "/examples/demo.yat", &demo));
  dir.Write("demo.yat", demo);
  dir.Write("SOLITAIR.YAT", demo);
  dir.Write("no-extension", demo);
  const std::string data = "XDG_DATA_HOME=" + dir.Path("data");
  const std::string dirs = "XDG_DATA_DIRS=" + dir.Path("data");
  for (const char* file : {"demo.yat", "SOLITAIR.YAT", "no-extension"}) {
    const Result type = support::Run(
        "env",
        {data, dirs, "XDG_CURRENT_DESKTOP=GNOME", "xdg-mime", "query", "filetype", dir.Path(file)},
        dir.path());
    EXPECT_EQ(type.out, "application/x-yat-package\n") << file << ": " << type.err;
  }
}

} // namespace

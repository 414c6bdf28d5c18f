// yat.exe extract where Windows has its own say: the table of hostile names against the
// native build's verdicts, a folder given by its 8.3 name, a package's mark of the web,
// and a package of 3,000 files.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/builder/package_builder.h"
#include "tests/support/files.h"
#include "tests/support/hostile_names.h"
#include "tests/support/run.h"
#include "tests/win32/wine_env.h"

namespace {

using support::Result;
using support::TempDir;

using win32::Win32Dir;
using win32::Wine;

Result YatExe(const std::vector<std::string>& args, const std::string& dir) {
  std::vector<std::string> words = {Win32Dir() + "/yat.exe", "extract"};
  words.insert(words.end(), args.begin(), args.end());
  return support::Run(Wine(), words, dir);
}

Result YatNative(const std::vector<std::string>& args, const std::string& dir) {
  std::vector<std::string> words = {"extract"};
  words.insert(words.end(), args.begin(), args.end());
  return support::Run(YAT_NATIVE_YAT, words, dir);
}

// Every file below root as "path=content", sorted.
void Files(const std::string& root, const std::string& below, std::vector<std::string>* found) {
  for (const std::string& name : support::ListDirectory(root + "/" + below)) {
    const std::string path = below.empty() ? name : below + "/" + name;
    struct stat info;
    if (lstat((root + "/" + path).c_str(), &info) != 0) continue;
    if (S_ISDIR(info.st_mode)) {
      Files(root, path, found);
    } else {
      std::string bytes;
      support::ReadFile(root + "/" + path, &bytes);
      found->push_back(path + "=" + bytes);
    }
  }
}

std::vector<std::string> Files(const std::string& root) {
  std::vector<std::string> found;
  Files(root, "", &found);
  std::sort(found.begin(), found.end());
  return found;
}

bool Ascii(const std::string& text) {
  for (unsigned char c : text)
    if (c >= 0x80) return false;
  return true;
}

TEST(Win32YatExtract, HostileNamesAsTheNativeBuildTakesThem) {
  TempDir dir;
  builder::Description d;
  int n = 0;
  for (const HostileName& name : HostileNames())
    d.files.push_back(builder::MakeFile(name.dest, {"entry " + std::to_string(n++)}));
  dir.Write("hostile.yat", builder::Build(d));

  const Result native = YatNative({"--dry-run", "hostile.yat"}, dir.path());
  const Result windows = YatExe({"--dry-run", "hostile.yat"}, dir.path());
  EXPECT_EQ(windows.status, native.status);
  EXPECT_EQ(windows.out, native.out);
  EXPECT_NE(native.out.find("refuse c:\\con"), std::string::npos) << native.out;

  ASSERT_EQ(YatNative({"-C", "native", "hostile.yat"}, dir.path()).status, 1);
  const Result run = YatExe({"-C", "windows", "hostile.yat"}, dir.path());
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(support::ListDirectory(dir.path()),
            (std::vector<std::string>{"hostile.yat", "native", "windows"}));
  // The same files with the same data. A name outside ASCII is spelled on the POSIX side
  // in the Wine locale's character set, which may lack its characters (Latin-1 has no
  // euro sign): such a file may be missing, never another one there.
  const std::vector<std::string> expected = Files(dir.Path("native"));
  const std::vector<std::string> written = Files(dir.Path("windows"));
  std::vector<std::string> data;
  for (const std::string& file : expected) data.push_back(file.substr(file.find('=')));
  for (const std::string& file : written)
    EXPECT_NE(std::find(data.begin(), data.end(), file.substr(file.find('='))), data.end()) << file;
  for (const std::string& file : expected) {
    if (Ascii(file)) {
      EXPECT_NE(std::find(written.begin(), written.end(), file), written.end()) << file;
    }
  }
  EXPECT_GE(written.size() + 2, expected.size());
}

// A folder given by its short name is the folder itself.
TEST(Win32YatExtract, AFolderGivenByItsShortName) {
  TempDir dir;
  ASSERT_EQ(mkdir(dir.Path("longfoldername").c_str(), 0777), 0);
  dir.Write("p.yat", builder::Build([] {
              builder::Description d;
              d.files = {builder::MakeFile("c:\\sub\\a.txt", {"a"})};
              return d;
            }()));
  const Result listing = support::Run(Wine(), {"cmd", "/c", "dir", "/x"}, dir.path());
  std::string short_name;
  for (const std::string& line : support::Lines(listing.out)) {
    std::string text = line;
    if (!text.empty() && text.back() == '\r') text.pop_back();
    const size_t at = text.rfind(" longfoldername");
    if (at == std::string::npos || at + 15 != text.size()) continue;
    const size_t end = text.find_last_not_of(' ', at);
    const size_t start = text.rfind(' ', end);
    short_name = text.substr(start + 1, end - start);
  }
  if (short_name.empty() || short_name.find('~') == std::string::npos)
    GTEST_SKIP() << "no short name here:\n" << listing.out;
  const Result run = YatExe({"-v", "-C", short_name, "p.yat"}, dir.path());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "sub/a.txt\n");
  EXPECT_EQ(dir.Read("longfoldername/sub/a.txt"), "a");
}

// Every file written from a package that carries a mark of the web gets the mark. Wine
// keeps the stream NAME:Zone.Identifier as a file of that name beside NAME.
TEST(Win32YatExtract, TheMarkOfTheWebGoesToEveryFile) {
  TempDir dir;
  builder::Description d;
  d.files = {builder::MakeFile("c:\\a.txt", {"a"}), builder::MakeFile("c:\\d\\b.txt", {"b"})};
  dir.Write("p.yat", builder::Build(d));
  const std::string mark = "[ZoneTransfer]\r\nZoneId=3\r\n";
  dir.Write("p.yat:Zone.Identifier", mark);
  const Result run = YatExe({"-C", "out", "p.yat"}, dir.path());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(dir.Read("out/a.txt"), "a");
  EXPECT_EQ(dir.Read("out/a.txt:Zone.Identifier"), mark);
  EXPECT_EQ(dir.Read("out/d/b.txt:Zone.Identifier"), mark);
  // A package without one gives none.
  dir.Write("q.yat", builder::Build(d));
  const Result unmarked = YatExe({"-C", "unmarked", "q.yat"}, dir.path());
  EXPECT_EQ(unmarked.status, 0) << unmarked.err;
  EXPECT_EQ(support::ListDirectory(dir.Path("unmarked")), (std::vector<std::string>{"a.txt", "d"}));
}

TEST(Win32YatExtract, ThreeThousandFiles) {
  TempDir dir;
  builder::Description d;
  for (int i = 0; i < 3000; ++i)
    d.files.push_back(
        builder::MakeFile("c:\\f" + std::to_string(i % 10) + "\\file" + std::to_string(i) + ".txt",
                          {"data " + std::to_string(i)}));
  dir.Write("p.yat", builder::Build(d));
  const Result run = YatExe({"-C", "out", "p.yat"}, dir.path());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(Files(dir.Path("out")).size(), 3000u);
  EXPECT_EQ(dir.Read("out/f9/file2999.txt"), "data 2999");
  const Result again = YatExe({"-o", "-C", "out", "p.yat"}, dir.path());
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(Files(dir.Path("out")).size(), 3000u);
}

} // namespace

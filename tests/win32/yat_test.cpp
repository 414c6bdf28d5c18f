// The zip's yat.exe under Wine: what a Windows user meets first (info of the zip's own
// demo.yat shows its component name), a package on standard input, and the patterns
// among its packages, which yat.exe expands itself since cmd leaves them as they are.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <string>

#include "tests/builder/package_builder.h"
#include "tests/support/files.h"
#include "tests/support/run.h"
#include "tests/win32/wine_env.h"
#include "velkat_version.h"

namespace {

using support::Result;
using support::TempDir;

using win32::Wine;
using win32::Zip;

// A folder with the zip's yat.exe and demo.yat, as the user has them.
class ZipYat : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_EQ(support::Run("cmake", {"-E", "tar", "xf", Zip()}, unpacked_.path()).status, 0);
    const std::string folder = unpacked_.Path("velkat-" VELKAT_VERSION "-win32");
    std::string program, package;
    ASSERT_TRUE(support::ReadFile(folder + "/yat.exe", &program)) << "no yat.exe in the zip";
    ASSERT_TRUE(support::ReadFile(folder + "/demo.yat", &package));
    dir_.Write("yat.exe", program);
    dir_.Write("demo.yat", package);
  }

  Result Yat(const std::vector<std::string>& args) {
    std::vector<std::string> words = {"yat.exe"};
    words.insert(words.end(), args.begin(), args.end());
    return support::Run(Wine(), words, dir_.path());
  }

  TempDir unpacked_;
  TempDir dir_;
};

TEST_F(ZipYat, InfoOfTheDemoShowsItsComponentName) {
  const Result run = Yat({"info", "demo.yat"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("  English (1)  Velkat Demo\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("  French (2)   Velkat Demo (FR)\n"), std::string::npos);
  EXPECT_EQ(run.out.find('\r'), std::string::npos) << "bytes as on every system";
  const Result version = Yat({"--version"});
  EXPECT_EQ(version.out, "yat " VELKAT_VERSION "\n");
}

// "-" reads the package from standard input: a file given as it, read in place, or a
// pipe, copied into a temporary file that goes when it is closed; and JSON Lines go into
// a file as into a pipe.
TEST_F(ZipYat, ReadsThePackageFromStandardInput) {
  const Result named = Yat({"list", "demo.yat"});
  ASSERT_EQ(named.status, 0) << named.err;
  std::string package;
  ASSERT_TRUE(support::ReadFile(dir_.Path("demo.yat"), &package));
  const Result piped = support::Run(Wine(), {"yat.exe", "list", "-"}, dir_.path(), package);
  EXPECT_EQ(piped.status, 0) << piped.err;
  EXPECT_EQ(piped.out, named.out);
  const Result from_file =
      support::Run("sh", {"-c", "exec \"$0\" yat.exe list - <demo.yat", Wine()}, dir_.path());
  EXPECT_EQ(from_file.status, 0) << from_file.err;
  EXPECT_EQ(from_file.out, named.out);
  // JSON Lines into a file on disk hold its lines whole under a lock of the file.
  const Result json = Yat({"info", "--json", "demo.yat"});
  const Result into_file = support::Run(
      "sh", {"-c", "exec \"$0\" yat.exe info --json demo.yat >info.jsonl", Wine()}, dir_.path());
  EXPECT_EQ(into_file.status, 0) << into_file.err;
  EXPECT_EQ(dir_.Read("info.jsonl"), json.out);
}

TEST_F(ZipYat, ExpandsPatternsAmongItsPackages) {
  builder::Description d;
  d.files = {builder::MakeFile("c:\\one.txt", {"1"})};
  dir_.Write("other.yat", builder::Build(d));
  const Result test = Yat({"test", "*.yat"});
  EXPECT_EQ(test.status, 0) << test.err;
  EXPECT_NE(test.out.find("demo.yat: OK: "), std::string::npos) << test.out;
  EXPECT_NE(test.out.find("other.yat: OK: 1 entry,"), std::string::npos) << test.out;
  const Result list = Yat({"list", "oth*.yat"});
  EXPECT_EQ(list.out, "other.yat:\nc:\\one.txt\n") << "a pattern may stand for several";
  const Result none = Yat({"list", "none*.yat"});
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.err, "yat: none*.yat: cannot be opened: No such file or directory\n");
}

} // namespace

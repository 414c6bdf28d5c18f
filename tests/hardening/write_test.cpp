// A disk that fills up while velkat writes: the name is reported, the run goes on with
// the next names and still ends with status 0.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "tests/e2e/e2e_support.h"
#include "tests/hardening/hardening_support.h"
#include "velkat_version.h"

namespace {

const char kBanner[] = "Velkat " VELKAT_VERSION "\n\n";

TEST(FailingWrite, FullDeviceIsReportedAndTheNextNameIsStillCopied) {
  struct stat info;
  if (stat("/dev/full", &info) != 0 || !S_ISCHR(info.st_mode)) GTEST_SKIP() << "no /dev/full";
  builder::Description d;
  d.files = {builder::MakeFile("c:\\full.bin", {std::string(100, 'F')}),
             builder::MakeFile("c:\\after.txt", {"after\n"})};
  e2e::TempDir dir;
  dir.Write("package.yat", builder::Build(d));
  // The output file is a name in the current directory; this one leads to a full disk.
  ASSERT_EQ(symlink("/dev/full", dir.Path("full.bin").c_str()), 0);

  const hardening::Launched run =
      hardening::Launch(VELKAT_PATH, {"ey", "package.yat", "full.bin", "after.txt"}, dir.path());
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, std::string(kBanner) + "Unpacking full.bin ... Error writing output file.\n"
                                            "Unpacking after.txt ... OK\n");
  EXPECT_EQ(dir.Read("after.txt"), "after\n");
}

// Under a file size limit of 4096 bytes the write stops part-way; the file keeps what
// was written. A file of exactly the limit fits.
void ExpectLimitedRun(bool raise_size_signal) {
  const long limit = 4096;
  builder::Description d;
  d.files = {builder::MakeFile("c:\\big.bin", {std::string(10000, 'B')}),
             builder::MakeFile("c:\\exact.bin", {std::string(limit, 'E')}),
             builder::MakeFile("c:\\small.txt", {"small\n"})};
  e2e::TempDir packages, dir;
  packages.Write("package.yat", builder::Build(d));

  const hardening::Launched run = hardening::Launch(
      VELKAT_PATH, {"e", packages.Path("package.yat"), "big.bin", "exact.bin", "small.txt"},
      dir.path(), "", limit, raise_size_signal);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, std::string(kBanner) + "Unpacking big.bin ... Error writing output file.\n"
                                            "Unpacking exact.bin ... OK\n"
                                            "Unpacking small.txt ... OK\n");
  EXPECT_EQ(dir.Read("big.bin"), std::string(limit, 'B'));
  EXPECT_EQ(dir.Read("exact.bin"), std::string(limit, 'E'));
  EXPECT_EQ(dir.Read("small.txt"), "small\n");
}

TEST(FailingWrite, FileSizeLimitStopsTheWritePartWay) { ExpectLimitedRun(false); }

// Where the caller leaves SIGXFSZ at its default, the write past the limit ends the
// run: no message, the names after it not handled, buffered output lost. Enabled once
// velkat ignores the signal itself.
TEST(FailingWrite, FileSizeLimitWithTheSignalLeftAtItsDefault) { ExpectLimitedRun(true); }

} // namespace

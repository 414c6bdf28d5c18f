// Writes that fail part-way (a full disk, a file size limit): the name is reported, the
// file that stood there keeps every old byte, no other file is left behind, and the run
// goes on with the next names and still ends with status 0.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "tests/builder/package_builder.h"
#include "tests/support/files.h"
#include "tests/support/run.h"
#include "velkat_version.h"

namespace {

const char kBanner[] = "Velkat " VELKAT_VERSION "\n\n";

// A disk of 64 KiB (a tmpfs in a mount namespace of its own) with an old file on it;
// the new data does not fit.
TEST(FailingWrite, FullDiskLeavesTheOldFileAndNoTemporary) {
  const std::vector<std::string> unshare =
      geteuid() == 0 ? std::vector<std::string>{"-m"} : std::vector<std::string>{"-Urm"};
  support::TempDir probe;
  std::vector<std::string> args = unshare;
  args.insert(args.end(), {"sh", "-c", "mount -t tmpfs -o size=64k tmpfs ."});
  if (support::Run("unshare", args, probe.path()).status != 0)
    GTEST_SKIP() << "cannot mount a small file system here";

  builder::Description d;
  d.files = {builder::MakeFile("c:\\full.bin", {std::string(200 * 1024, 'F')}),
             builder::MakeFile("c:\\after.txt", {"after\n"})};
  support::TempDir packages, dir;
  packages.Write("package.yat", builder::Build(d));
  const std::string old(4096, 'o');
  // The directory listing and the old file are looked at before the file system goes.
  const std::string script = "mount -t tmpfs -o size=64k tmpfs . && cd \"$PWD\" && "
                             "cp \"$2\" full.bin && \"$0\" ey \"$1\" full.bin after.txt; "
                             "echo \"status $?\"; ls -A; cmp -s full.bin \"$2\" && "
                             "echo full.bin kept; cat after.txt";
  packages.Write("old.bin", old);
  args = unshare;
  args.insert(args.end(), {"sh", "-c", script, support::BuiltVelkat(), packages.Path("package.yat"),
                           packages.Path("old.bin")});
  const support::Result run = support::Run("unshare", args, dir.path());
  EXPECT_EQ(run.out, std::string(kBanner) + "Unpacking full.bin ... Error writing output file.\n"
                                            "Unpacking after.txt ... OK\n"
                                            "status 0\nafter.txt\nfull.bin\nfull.bin kept\nafter\n")
      << run.err;
}

// Under a file size limit of 16 KiB an entry of 64 KiB cannot be written; a file of
// exactly the limit fits.
void ExpectLimitedRun(bool raise_size_signal) {
  const long limit = 16 * 1024;
  builder::Description d;
  d.files = {builder::MakeFile("c:\\big.bin", {std::string(64 * 1024, 'B')}),
             builder::MakeFile("c:\\exact.bin", {std::string(limit, 'E')}),
             builder::MakeFile("c:\\small.txt", {"small\n"})};
  support::TempDir packages, dir;
  packages.Write("package.yat", builder::Build(d));
  const std::string old(4096, 'o');
  dir.Write("big.bin", old);

  const support::Result run =
      support::Run(support::BuiltVelkat(),
                   {"ey", packages.Path("package.yat"), "big.bin", "exact.bin", "small.txt"},
                   dir.path(), "", {limit, raise_size_signal});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, std::string(kBanner) + "Unpacking big.bin ... Error writing output file.\n"
                                            "Unpacking exact.bin ... OK\n"
                                            "Unpacking small.txt ... OK\n");
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"big.bin", "exact.bin", "small.txt"}));
  EXPECT_EQ(dir.Read("big.bin"), old);
  EXPECT_EQ(dir.Read("exact.bin"), std::string(limit, 'E'));
  EXPECT_EQ(dir.Read("small.txt"), "small\n");
}

TEST(FailingWrite, FileSizeLimitLeavesTheOldFileAndNoTemporary) { ExpectLimitedRun(false); }

// velkat ignores SIGXFSZ itself, so a caller that leaves it at its default (which would
// end the run at the first write past the limit) sees the same.
TEST(FailingWrite, FileSizeLimitWithTheSignalLeftAtItsDefault) { ExpectLimitedRun(true); }

} // namespace

// Names looked up in a package large enough for velkat to index its entries: the same
// entries are found as on a small one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/builder/package_builder.h"
#include "tests/support/files.h"
#include "tests/support/run.h"
#include "velkat_version.h"

namespace {

TEST(LargePackageLookup, LaterEntryWinsWithoutRegardToCase) {
  builder::Description d;
  // Makes f0.dat to f99.dat, so f100.dat, asked for below, is the first name past the end.
  for (int i = 0; i < 100; ++i)
    d.files.push_back(builder::MakeFile("c:\\apps\\f" + std::to_string(i) + ".dat",
                                        {"data " + std::to_string(i) + "\n"}));
  d.files.push_back(builder::MakeFile("c:\\docs\\ReadMe.txt", {"old\n"}));
  // Same last name as the entry before, but in another folder and case: the two differ only in
  // "old" and "new", which shows which one was taken.
  d.files.push_back(builder::MakeFile("d:\\x\\README.txt", {"new\n"}));
  d.files.push_back(builder::MakeFile("", {"never\n"}));
  support::TempDir packages;
  packages.Write("big.yat", builder::Build(d));
  support::TempDir work;

  // f3.dat is asked for twice, and the y in ey lets the second copy replace the first without a
  // question.
  const support::Result r = support::Velkat(
      {"ey", packages.Path("big.yat"), "f3.dat", "readme.txt", "F99.DAT", "f100.dat", "", "f3.dat"},
      work.path());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "Velkat " VELKAT_VERSION "\n\n"
                   "Unpacking f3.dat ... OK\n"
                   "Unpacking README.txt ... OK\n"
                   "Unpacking f99.dat ... OK\n"
                   "Cannot find file f100.dat\n"
                   "Cannot find file \n"
                   "Unpacking f3.dat ... OK\n");
  // Files are named as typed, though the output shows the entry's own spelling. Capitals sort
  // first.
  EXPECT_EQ(work.List(), (std::vector<std::string>{"F99.DAT", "f3.dat", "readme.txt"}));
  EXPECT_EQ(work.Read("readme.txt"), "new\n");
  EXPECT_EQ(work.Read("F99.DAT"), "data 99\n");
}

} // namespace

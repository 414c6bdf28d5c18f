// The copy buffer of a run: had once for many small entries, not once per entry.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "package/alloc.h"
#include "tests/builder/package_builder.h"
#include "tests/hardening/hardening_support.h"
#include "tests/support/files.h"

namespace {

// Allocations of a run that extracts the first count of 200 entries of 100 bytes.
long AllocationsFor(const std::string& package, int count) {
  std::vector<std::string> args = {"velkat", "eq", package};
  for (int i = 0; i < count; ++i) args.push_back("f" + std::to_string(i) + ".dat");
  support::TempDir out;
  const long before = AllocCalls();
  hardening::VelkatInProcess(args, out.path());
  EXPECT_EQ(out.List().size(), (size_t)count);
  return AllocCalls() - before;
}

TEST(CopyBuffer, ManySmallEntriesShareOneBuffer) {
  builder::Description d;
  for (int i = 0; i < 200; ++i)
    d.files.push_back(
        builder::MakeFile("c:\\f" + std::to_string(i) + ".dat", {std::string(100, 'a' + i % 26)}));
  support::TempDir dir;
  dir.Write("p.yat", builder::Build(d));
  // Two names already pay for the name index, which a run builds at its second lookup.
  EXPECT_EQ(AllocationsFor(dir.Path("p.yat"), 200), AllocationsFor(dir.Path("p.yat"), 2));
}

} // namespace

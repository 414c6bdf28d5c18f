// Packages made to make velkat ask for far more memory than they hold. The peak that
// the run reaches stays within what one load may take, 64 MiB and 16 bytes for every
// byte of the package, with 16 MiB for the program itself.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <iostream>
#include <string>
#include <vector>

#include "tests/builder/package_builder.h"
#include "tests/support/fields.h"
#include "tests/support/files.h"
#include "tests/support/run.h"
#include "velkat_version.h"

namespace {

using Bytes = std::vector<unsigned char>;

const uint32_t kMiB = 1u << 20;

// The one 1 MiB string that every name of a package points at, put after it.
uint32_t AppendOneMiB(Bytes& b, char fill) {
  const uint32_t text = (uint32_t)b.size();
  b.resize(text + kMiB, (unsigned char)fill);
  return text;
}

// 65,535 file records whose destination names are all the one 1 MiB string at the end.
Bytes ManyNamesOneString() {
  builder::Description d;
  d.share_strings = true;
  d.files.assign(65535, builder::MakeFile("n", {}));
  builder::Layout layout;
  Bytes b = builder::Build(d, &layout);
  const uint32_t text = AppendOneMiB(b, 'n');
  for (uint32_t record : layout.file_records) {
    builder::PutU32(b, record + kRecordDestNameLength, kMiB);
    builder::PutU32(b, record + kRecordDestNameOffset, text);
  }
  return b;
}

// 65,535 languages whose component names are all the one 1 MiB string at the end.
Bytes ManyLanguagesOneString() {
  const uint32_t count = 65535;
  builder::Description d;
  d.languages.assign(count, 1);
  builder::Layout layout;
  Bytes b = builder::Build(d, &layout);
  const uint32_t text = AppendOneMiB(b, 'c');
  for (uint32_t i = 0; i < count; ++i) {
    builder::PutU32(b, support::NameLengthField(layout.components, i), kMiB);
    builder::PutU32(b, support::NameOffsetField(layout.components, count, i), text);
  }
  return b;
}

// One file whose data length is 0xFFFFFFFF, with a few bytes of data behind it.
Bytes HugeDataLength() {
  builder::Description d;
  d.files = {builder::MakeFile("c:\\huge.bin", {std::string(4096, 'h')})};
  builder::Layout layout;
  Bytes b = builder::Build(d, &layout);
  builder::PutU32(b, support::DataLengthField(layout.file_records[0], 0), 0xFFFFFFFF);
  return b;
}

long BoundKib(size_t package_size) {
  return (long)((64ull * kMiB + 16ull * package_size + 16ull * kMiB) / 1024);
}

TEST(MemoryBound, AmplifyingPackagesStayWithinTheLoadBudget) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's own memory would be measured";
#endif
  const char* corrupt = "Velkat " VELKAT_VERSION "\n\nCannot read header. File is corrupt.\n";
  struct Case {
    const char* what;
    Bytes (*make)();
    std::vector<std::string> args;
    std::vector<std::string> outs; // any of these
    int status;
  } cases[] = {
      {"65,535 names of one 1 MiB string", ManyNamesOneString, {"l"}, {corrupt}, 2},
      {"65,535 component names of one 1 MiB string", ManyLanguagesOneString, {"l"}, {corrupt}, 2},
      {"data length 0xFFFFFFFF",
       HugeDataLength,
       {"ey", "huge.bin"},
       // Known undeliverable before anything is allocated.
       {"Velkat " VELKAT_VERSION "\n\nUnpacking huge.bin ... Error reading archive.\n"},
       0},
  };
  for (const Case& c : cases) {
    support::TempDir packages, dir;
    size_t size;
    {
      const Bytes bytes = c.make();
      size = bytes.size();
      packages.Write("package.yat", bytes);
    }
    std::vector<std::string> args = {c.args[0], packages.Path("package.yat")};
    args.insert(args.end(), c.args.begin() + 1, c.args.end());
    const support::Result run = support::Run(support::BuiltVelkat(), args, dir.path());
    EXPECT_EQ(run.status, c.status) << c.what;
    EXPECT_NE(std::find(c.outs.begin(), c.outs.end(), run.out), c.outs.end())
        << c.what << ": " << run.out;
    EXPECT_TRUE(dir.List().empty()) << c.what;
    EXPECT_LE(run.peak_rss_kib, BoundKib(size)) << c.what;
    std::cout << c.what << ": package " << size / 1024 << " KiB, peak " << run.peak_rss_kib
              << " KiB, bound " << BoundKib(size) << " KiB\n";
  }
}

// An entry far larger than the copy buffer is copied in memory that does not grow with
// it: the peak stays within 16 MiB of a run on an empty package.
TEST(MemoryBound, LargeEntryIsCopiedInBoundedMemory) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's own memory would be measured";
#endif
  const uint32_t length = 64 * kMiB;
  support::TempDir packages, dir;
  packages.Write("empty.yat", builder::Build(builder::Description()));
  // Once where the records end, once on a page boundary, where the kernel may copy.
  ASSERT_TRUE(builder::WriteHoleEntry(packages.Path("large.yat"), "c:\\large.bin", length));
  ASSERT_TRUE(builder::WriteHoleEntry(packages.Path("aligned.yat"), "c:\\large.bin", length, 4096));

  const support::Result empty = support::Run(
      support::BuiltVelkat(), {"ey", packages.Path("empty.yat"), "large.bin"}, dir.path());
  ASSERT_EQ(empty.status, 0);
  for (const char* name : {"large.yat", "aligned.yat"}) {
    const support::Result run =
        support::Run(support::BuiltVelkat(), {"ey", packages.Path(name), "large.bin"}, dir.path());
    EXPECT_EQ(run.status, 0) << name;
    EXPECT_EQ(run.out, "Velkat " VELKAT_VERSION "\n\nUnpacking large.bin ... OK\n") << name;
    struct stat info;
    ASSERT_EQ(stat(dir.Path("large.bin").c_str(), &info), 0);
    EXPECT_EQ(info.st_size, (off_t)length) << name;
    EXPECT_EQ(dir.List(), std::vector<std::string>{"large.bin"}) << name;
    EXPECT_LE(run.peak_rss_kib, empty.peak_rss_kib + 16 * 1024) << name;
    std::cout << "64 MiB entry in " << name << ": peak " << run.peak_rss_kib
              << " KiB, empty package " << empty.peak_rss_kib << " KiB\n";
  }
}

} // namespace

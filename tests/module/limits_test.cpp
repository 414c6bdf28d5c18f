// What a package or a host cannot make the module do: read names without end, keep
// descriptors open, keep anything of a package whose open failed, or wait on a path.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "fmtmodule/cursor.h"
#include "package/layout.h"
#include "tests/builder/package_builder.h"
#include "tests/module/module_support.h"

namespace {

using modtest::HostRecords;
using modtest::Walk;

int OpenDescriptors() { return (int)support::ListDirectory("/proc/self/fd").size(); }

void PutU32At(int fd, uint64_t position, uint32_t value) {
  unsigned char bytes[4] = {(unsigned char)value, (unsigned char)(value >> 8),
                            (unsigned char)(value >> 16), (unsigned char)(value >> 24)};
  ASSERT_EQ(pwrite(fd, bytes, 4, (off_t)position), 4);
}

// count records of one variant that all name the one destination name of length bytes
// after them: "c:\big\" and "\share.txt" with a hole between, which costs no disk. Each
// record has a first data length of 1.
void WriteSharedName(const std::string& path, uint16_t count, uint32_t length) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  const uint32_t records = kHeaderSize;
  const uint32_t record_size = FileRecordSize(0, 1);
  const uint32_t name = records + count * record_size;
  PutU32At(fd, kHeaderFirstUid, kFirstUid);
  PutU32At(fd, kHeaderSecondUid, kSecondUid);
  PutU32At(fd, kHeaderLanguageCount, 1u | (uint32_t)count << 16);
  PutU32At(fd, kHeaderFilesOffset, records);
  std::vector<unsigned char> table((size_t)count * record_size, 0);
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t at = i * record_size;
    builder::PutU32(table, at + kRecordDestNameLength, length);
    builder::PutU32(table, at + kRecordDestNameOffset, name);
    builder::PutU32(table, at + kFileRecordFixedSize, 1);
  }
  EXPECT_EQ(pwrite(fd, table.data(), table.size(), records), (ssize_t)table.size());
  const std::string head = "c:\\big\\";
  const std::string tail = "\\share.txt";
  EXPECT_EQ(pwrite(fd, head.data(), head.size(), name), (ssize_t)head.size());
  EXPECT_EQ(pwrite(fd, tail.data(), tail.size(), (off_t)name + length - tail.size()),
            (ssize_t)tail.size());
  close(fd);
}

MODULE_SUITE(Limits);

// Records that share one huge name: the walk reads names up to 64 MiB and 16 bytes for
// each byte of the file, never more than 256 MiB, and the first name past that ends
// the list with 0.
TEST_P(Limits, NamesReadForOnePackageHaveABudget) {
  struct Case {
    uint16_t count;
    uint32_t length;
    size_t items; // the names read before the budget runs out
  };
  const Case cases[] = {
      {65535, 64u << 20, 4}, // 256 MiB: four names
      // 64 MiB and 16 times a file of 1,084,644 bytes: 80.55 names of 1 MiB
      {1000, 1u << 20, 80},
      {200, 100000, 200}, // every name within the budget
  };
  for (const Case& c : cases) {
    const std::string path = dir_.Path("shared.yat");
    WriteSharedName(path, c.count, c.length);
    const size_t items = c.items;
    const Walk walk = modtest::WalkPackage(api(), path);
    EXPECT_EQ(walk.opened, 1);
    ASSERT_EQ(walk.items.size(), items) << c.count << " records, names of " << c.length;
    EXPECT_EQ(walk.end, 0);
    EXPECT_EQ(walk.items.back(), (modtest::Item{1, "share.txt", "c:\\big\\"}));
    // The next open has the whole budget again.
    EXPECT_EQ(modtest::WalkPackage(api(), path).items.size(), items);
  }
}

// A host that opens package after package without closing any: each open closes the
// one before it.
TEST_P(Limits, OpeningAgainClosesTheOpenPackage) {
  const std::string path = Write(builder::Build(builder::Synthetic(12, 1)));
  const size_t items = modtest::WalkPackage(api(), path).items.size();
  ASSERT_GT(items, 1u);
  const int before = OpenDescriptors();
  HostRecords records;
  for (int i = 0; i < 200; ++i) {
    int type = 1;
    ASSERT_EQ(api().open_archive(path.c_str(), &type), 1);
    ASSERT_EQ(api().get_arc_item(records.item(), records.info()), 1);
  }
  EXPECT_EQ(OpenDescriptors(), before + 1);
  // The last open walks from its own start.
  size_t taken = 1;
  while (api().get_arc_item(records.item(), records.info()) == 1) ++taken;
  EXPECT_EQ(taken, items);
  EXPECT_NE(api().close_archive(0), 0);
  EXPECT_EQ(OpenDescriptors(), before);
}

// An open that fails closes the package that was open and forgets it: the walk that
// follows has no records left to give.
TEST_P(Limits, AFailedOpenLeavesNothingOfTheOpenPackage) {
  const std::string good = Write(builder::Build(builder::Synthetic(12, 1)), "good.yat");
  const std::string short_file = Write(std::vector<unsigned char>(67, 0), "short.yat");
  for (const std::string& failing : {dir_.Path("absent.yat"), short_file}) {
    const int before = OpenDescriptors();
    HostRecords records;
    int type = 1;
    ASSERT_EQ(api().open_archive(good.c_str(), &type), 1);
    ASSERT_EQ(api().get_arc_item(records.item(), records.info()), 1);
    EXPECT_EQ(api().open_archive(failing.c_str(), &type), 0) << failing;
    EXPECT_EQ(OpenDescriptors(), before) << failing;
    records.Refill();
    EXPECT_EQ(api().get_arc_item(records.item(), records.info()), 0) << failing;
    EXPECT_TRUE(records.Untouched());
    EXPECT_EQ(api().close_archive(0), 0) << failing;
    if (InProcess()) {
      EXPECT_EQ(g_cursor.remaining_records, 0);
      EXPECT_EQ(g_cursor.next_record, 0u);
      EXPECT_EQ(g_cursor.file, nullptr);
    }
  }
}

// Only a regular file opens. A FIFO gives 0 at once rather than waiting for a writer:
// should the open wait, a watchdog opens the other end after a few seconds so that the
// test fails instead of hanging.
TEST_P(Limits, NothingButARegularFileOpensAndNothingWaits) {
  const std::string fifo = dir_.Path("fifo.yat");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::atomic<bool> done(false);
  std::atomic<bool> rescued(false);
  std::thread watchdog([&] {
    for (int i = 0; i < 500 && !done; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (done) return;
    const int writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (writer >= 0) {
      rescued = true;
      close(writer);
    }
  });
  const int before = OpenDescriptors();
  for (const std::string& path : {fifo, std::string("/dev/null"), dir_.path()}) {
    int type = 1;
    EXPECT_EQ(api().open_archive(path.c_str(), &type), 0) << path;
    EXPECT_EQ(type, 1) << path;
  }
  done = true;
  watchdog.join();
  EXPECT_FALSE(rescued) << "the open waited on the FIFO";
  EXPECT_EQ(OpenDescriptors(), before);
}

} // namespace

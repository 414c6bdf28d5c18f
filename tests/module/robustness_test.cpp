// The module in-process, where its allocation seam and the file calls can be made to
// fail: every failure gives one of the specified results and leaves nothing behind.
#include <random>

#include "fmtmodule/cursor.h"
#include "fmtmodule/module_alloc.h"
#include "package/layout.h"
#include "tests/builder/package_builder.h"
#include "tests/module/module_support.h"

namespace {

using modtest::HostRecords;
using modtest::Walk;

builder::Description TwoFiles() {
  builder::Description d;
  d.languages = {1, 2};
  builder::File first;
  first.multi = 1;
  first.dest = "c:\\r\\first.txt";
  first.data = {"first", "erste"};
  builder::File second;
  second.dest = "c:\\r\\second.txt";
  second.data = {"2nd"};
  d.files = {first, second};
  return d;
}

class Robustness : public ::testing::Test {
protected:
  void SetUp() override {
    handles_ = StandInOpenHandles();
    blocks_ = ModuleAllocLiveBlocks();
    path_ = modtest::WritePackage(dir_, builder::Build(TwoFiles()));
  }
  void TearDown() override {
    ModuleAllocFailAt(-1);
    StandInFailReadAt(-1);
    StandInFailSeekAt(-1);
    EXPECT_EQ(StandInOpenHandles(), handles_);
    EXPECT_EQ(ModuleAllocLiveBlocks(), blocks_);
  }
  // Opens the package and arms a failure; the first GetArcItem meets it.
  int FirstItemWith(void (*arm)(long), long n) {
    int type = 1;
    EXPECT_EQ(OpenArchive(path_.c_str(), &type), 1);
    HostRecords records;
    arm(n);
    const int result = GetArcItem(records.item(), records.info());
    arm(-1);
    EXPECT_TRUE(records.Untouched()) << "result " << result;
    EXPECT_NE(CloseArchive(0), 0);
    return result;
  }
  support::TempDir dir_;
  std::string path_;
  long handles_ = 0;
  long blocks_ = 0;
};

TEST(ModuleAllocSeam, ZeroBytesGiveABlockAndFreeingNullDoesNothing) {
  const long blocks = ModuleAllocLiveBlocks();
  void* block = ModuleAlloc(0);
  EXPECT_NE(block, nullptr);
  EXPECT_EQ(ModuleAllocLiveBlocks(), blocks + 1);
  ModuleFree(block);
  ModuleFree(nullptr);
  EXPECT_EQ(ModuleAllocLiveBlocks(), blocks);
}

TEST_F(Robustness, FailedNameBufferEndsTheList) {
  EXPECT_EQ(FirstItemWith(ModuleAllocFailAt, 0), 0);
  // The next open walks the package in full.
  EXPECT_EQ(modtest::WalkPackage(modtest::InProcessApi(), path_).items.size(), 2u);
}

TEST_F(Robustness, FailedReadsGiveFour) {
  // In order: the fixed part, the destination name, the first data length.
  for (long n = 0; n < 3; ++n) EXPECT_EQ(FirstItemWith(StandInFailReadAt, n), 4) << n;
}

TEST_F(Robustness, FailedPositioningGivesFour) {
  // In order: at the record, at the destination name, back after the fixed part.
  for (long n = 0; n < 3; ++n) EXPECT_EQ(FirstItemWith(StandInFailSeekAt, n), 4) << n;
}

TEST_F(Robustness, FailuresOnTheSecondItem) {
  const std::vector<void (*)(long)> arms = {ModuleAllocFailAt, StandInFailReadAt,
                                            StandInFailSeekAt};
  for (void (*arm)(long) : arms) {
    int type = 1;
    ASSERT_EQ(OpenArchive(path_.c_str(), &type), 1);
    HostRecords records;
    ASSERT_EQ(GetArcItem(records.item(), records.info()), 1);
    records.Refill();
    arm(arm == ModuleAllocFailAt ? 0 : 1);
    EXPECT_NE(GetArcItem(records.item(), records.info()), 1);
    arm(-1);
    EXPECT_TRUE(records.Untouched());
    EXPECT_NE(CloseArchive(0), 0);
  }
}

// Packages that end each way the walk can end, opened, walked and closed thousands of
// times with failures sprinkled in.
TEST_F(Robustness, ThousandsOfCyclesLeakNothing) {
  builder::Layout layout;
  const std::vector<unsigned char> good = builder::Build(TwoFiles(), &layout);
  std::vector<std::vector<unsigned char>> packages = {good};
  std::vector<unsigned char> bytes = good;
  bytes.resize(layout.file_records[1] + 10); // fixed part cut short
  packages.push_back(bytes);
  bytes = good;
  builder::PutU32(bytes, layout.file_records[1] + kRecordDestNameOffset,
                  (uint32_t)good.size() - 2); // name cut
  packages.push_back(bytes);
  bytes = good;
  builder::PutU32(bytes, kHeaderFilesOffset, (uint32_t)good.size() + 5); // left the file
  packages.push_back(bytes);
  bytes = good;
  builder::PutU32(bytes, layout.file_records[0] + kRecordDestNameOffset,
                  0x90000000u); // name position fails
  packages.push_back(bytes);
  bytes = good;
  bytes.resize(67); // open fails
  packages.push_back(bytes);
  std::vector<std::string> paths;
  for (size_t i = 0; i < packages.size(); ++i)
    paths.push_back(modtest::WritePackage(dir_, packages[i], "p" + std::to_string(i) + ".yat"));
  paths.push_back(dir_.Path("absent.yat"));

  HostRecords records;
  for (int cycle = 0; cycle < 3000; ++cycle) {
    const std::string& path = paths[cycle % paths.size()];
    if (cycle % 7 == 3) ModuleAllocFailAt(cycle % 2);
    if (cycle % 11 == 5) StandInFailReadAt(cycle % 5);
    int type = 1;
    if (OpenArchive(path.c_str(), &type) == 1) {
      int result;
      int calls = 0;
      while ((result = GetArcItem(records.item(), records.info())) == 1) ASSERT_LT(++calls, 3);
      ASSERT_TRUE(result == 0 || result == 3 || result == 4) << result;
      ASSERT_NE(CloseArchive(0), 0);
    } else {
      ASSERT_EQ(CloseArchive(0), 0);
    }
    ModuleAllocFailAt(-1);
    StandInFailReadAt(-1);
    ASSERT_EQ(StandInOpenHandles(), handles_) << "cycle " << cycle;
    ASSERT_EQ(ModuleAllocLiveBlocks(), blocks_) << "cycle " << cycle;
  }
}

// Random damage to real packages: whatever the bytes, the walk gives only the specified
// results, writes only its fields, allocates no more than the file holds and takes at
// most the header's file count of records.
TEST_F(Robustness, DamagedPackages) {
  std::mt19937 random(20261222);
  builder::Description d = builder::Synthetic(12, 3);
  d.files[3].dest = std::string(300, 'q');
  const std::vector<unsigned char> good = builder::Build(d);
  HostRecords records;
  for (int round = 0; round < 2000; ++round) {
    std::vector<unsigned char> bytes = good;
    const int damage = 1 + (int)(random() % 8);
    for (int i = 0; i < damage; ++i) {
      const size_t at = random() % bytes.size();
      switch (random() % 4) {
      case 0: bytes[at] = (unsigned char)random(); break;
      case 1: bytes[at] = 0xFF; break;
      case 2: bytes[at] ^= 0x80; break;
      default: bytes.resize(std::max<size_t>(at, 60)); break;
      }
    }
    const std::string path = modtest::WritePackage(dir_, bytes, "damaged.yat");
    ModuleAllocClearLargest();
    int type = 1;
    if (OpenArchive(path.c_str(), &type) != 1) continue;
    const uint16_t file_count = g_cursor.remaining_records;
    int result;
    uint32_t items = 0;
    for (;;) {
      records.Refill();
      result = GetArcItem(records.item(), records.info());
      if (result != 1) break;
      ++items;
      ASSERT_TRUE(records.FieldsOnly()) << "round " << round;
      ASSERT_LE(items, file_count);
    }
    ASSERT_TRUE(result == 0 || result == 3 || result == 4) << result;
    ASSERT_TRUE(records.Untouched());
    ASSERT_LE(ModuleAllocLargest(), bytes.size() + 1) << "round " << round;
    ASSERT_NE(CloseArchive(0), 0);
  }
}

} // namespace

// The module in-process, where its allocation seam and the file calls can be made to
// fail: every failure gives one of the specified results and leaves nothing behind.
#include <random>

#include "fmtmodule/cursor.h"
#include "fmtmodule/module_alloc.h"
#include "package/layout.h"
#include "tests/builder/package_builder.h"
#include "tests/module/module_support.h"
#include "tests/support/failing_steps.h"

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

// Two files whose names are longer than the module reads at once, so that each name
// is a read and a positioning of its own.
builder::Description FarNames() {
  builder::Description d;
  d.files = {builder::MakeFile(std::string(70000, 'a') + "\\one.txt", {"1"}),
             builder::MakeFile(std::string(70000, 'b') + "\\two.txt", {"22"})};
  return d;
}

class Robustness : public ::testing::Test {
protected:
  void SetUp() override {
    handles_ = StandInOpenHandles();
    blocks_ = ModuleAllocLiveBlocks();
    path_ = modtest::WritePackage(dir_, builder::Build(TwoFiles()));
    far_ = modtest::WritePackage(dir_, builder::Build(FarNames()), "far.yat");
  }
  void TearDown() override {
    ModuleAllocFailAt(-1);
    StandInFailReadAt(-1);
    StandInFailReadsFrom(-1);
    StandInFailSeekAt(-1);
    EXPECT_EQ(StandInOpenHandles(), handles_);
    EXPECT_EQ(ModuleAllocLiveBlocks(), blocks_);
  }
  // Opens the package and arms a failure; the first GetArcItem meets it.
  int FirstItemWith(void (*arm)(long), long n, const std::string& path) {
    int type = 1;
    EXPECT_EQ(OpenArchive(path.c_str(), &type), 1);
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
  std::string far_;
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
  EXPECT_EQ(FirstItemWith(ModuleAllocFailAt, 0, path_), 0);
  // The next open walks the package in full.
  EXPECT_EQ(modtest::WalkPackage(modtest::InProcessApi(), path_).items.size(), 2u);
}

// Reads failing for good from the n-th on: the records with the first data length,
// then the name that lies apart from them.
TEST_F(Robustness, FailedReadsGiveFour) {
  struct Case {
    const std::string* path;
    long from;
    int result;
  };
  const Case cases[] = {{&path_, 0, 4}, {&far_, 0, 4}, {&far_, 1, 4}};
  for (const Case& c : cases)
    EXPECT_EQ(FirstItemWith(StandInFailReadsFrom, c.from, *c.path), c.result)
        << *c.path << " from " << c.from;
}

// A read of many records at once that fails once is made again as the read of just the
// bytes wanted, so the walk gives the host what it would have given without it.
TEST_F(Robustness, OneFailedReadOfABlockChangesNothing) {
  // The package opened before each run, the failure armed for its walk: the first six
  // reads of it, each in turn.
  const support::FaultSeam reads = {"read", StandInFailReadAt, nullptr, ModuleAllocLiveBlocks};
  const auto open = [&] {
    int type = 1;
    ASSERT_EQ(OpenArchive(path_.c_str(), &type), 1);
  };
  support::FailEachStep(
      reads, 6,
      [&](long) {
        HostRecords records;
        std::vector<std::string> names;
        int result;
        while ((result = GetArcItem(records.item(), records.info())) == 1) {
          names.push_back(records.Name());
          EXPECT_TRUE(records.FieldsOnly());
        }
        EXPECT_EQ(names, (std::vector<std::string>{"first.txt", "second.txt"}));
        EXPECT_EQ(result, 0);
        EXPECT_NE(CloseArchive(0), 0);
      },
      open);
}

TEST_F(Robustness, FailedPositioningGivesFour) {
  EXPECT_EQ(FirstItemWith(StandInFailSeekAt, 0, path_), 4); // at the records
  EXPECT_EQ(FirstItemWith(StandInFailSeekAt, 1, far_), 4);  // at the name
}

TEST_F(Robustness, FailuresOnTheSecondItem) {
  struct Case {
    void (*arm)(long);
    int result;
  };
  const Case cases[] = {{ModuleAllocFailAt, 0}, {StandInFailReadAt, 4}, {StandInFailSeekAt, 4}};
  for (const Case& c : cases) {
    int type = 1;
    ASSERT_EQ(OpenArchive(far_.c_str(), &type), 1);
    HostRecords records;
    ASSERT_EQ(GetArcItem(records.item(), records.info()), 1);
    records.Refill();
    c.arm(0);
    EXPECT_EQ(GetArcItem(records.item(), records.info()), c.result);
    c.arm(-1);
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

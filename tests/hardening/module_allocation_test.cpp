// Every allocation of Yat.fmt's item walk failing in turn, through the module's own
// seam: the items before it arrive as without the fault, the call that meets it ends
// the list with 0, and nothing stays allocated or open.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fmtmodule/exports.h"
#include "fmtmodule/module_alloc.h"
#include "fmtmodule/win32_posix.h"
#include "tests/hardening/hardening_support.h"
#include "tests/support/failing_steps.h"
#include "tests/support/files.h"

namespace {

struct Records {
  unsigned char item[kHostItemMinSize];
  unsigned char info[kHostItemInfoMinSize];
  HostItem* host_item() { return reinterpret_cast<HostItem*>(item); }
  HostItemInfo* host_info() { return reinterpret_cast<HostItemInfo*>(info); }
  std::string Name() const { return reinterpret_cast<const char*>(item + kHostItemNameOffset); }
};

struct Walk {
  std::vector<std::string> names;
  std::vector<long> calls_before; // ModuleAllocCalls() before each GetArcItem
  int end = -1;
};

const support::FaultSeam kModuleAllocations = {"allocation", ModuleAllocFailAt, ModuleAllocCalls,
                                               ModuleAllocLiveBlocks};

Walk WalkOf(const std::string& path) {
  Walk walk;
  int type = -1;
  EXPECT_EQ(OpenArchive(path.c_str(), &type), 1);
  Records records;
  for (;;) {
    walk.calls_before.push_back(ModuleAllocCalls());
    const int result = GetArcItem(records.host_item(), records.host_info());
    if (result != kArcItemWritten) {
      walk.end = result;
      break;
    }
    walk.names.push_back(records.Name());
  }
  walk.calls_before.push_back(ModuleAllocCalls());
  EXPECT_NE(CloseArchive(0), 0);
  return walk;
}

TEST(ModuleAllocation, EachFailureOfTheWalkEndsTheListAndLeavesNothing) {
  for (const hardening::Sample& sample : hardening::Samples()) {
    SCOPED_TRACE(sample.name);
    support::TempDir dir;
    dir.Write("package.yat", sample.bytes);
    const std::string path = dir.Path("package.yat");
    Walk clean;
    const long count = support::FailEachStepInTurn(kModuleAllocations, [&](long n) {
      const Walk walk = WalkOf(path);
      EXPECT_EQ(walk.end, kArcItemListComplete);
      EXPECT_EQ(StandInOpenHandles(), 0);
      if (n < 0) {
        clean = walk;
        ASSERT_FALSE(clean.names.empty());
        return;
      }
      // The items before the call of the clean walk that made allocation n.
      const long first = clean.calls_before.front();
      size_t call = 0;
      while (clean.calls_before[call + 1] - first <= n) ++call;
      EXPECT_EQ(walk.names,
                std::vector<std::string>(clean.names.begin(), clean.names.begin() + call));
    });
    EXPECT_GE(count, (long)clean.names.size());
  }
}

} // namespace

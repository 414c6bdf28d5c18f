// The package library's steps that a test can make fail, for failing_steps.h: its
// allocations, and a stream's tells and seeks (through the stream's test controls, in
// the test build of the library). Whatever fails, a run must give back every block.
#ifndef YAT_TESTS_SUPPORT_PACKAGE_SEAMS_H
#define YAT_TESTS_SUPPORT_PACKAGE_SEAMS_H

#include <functional>

#include "package/alloc.h"
#include "package/loader.h"
#include "package/stream.h"
#include "tests/support/failing_steps.h"

namespace support {

inline FaultSeam PackageAllocations() {
  return {"allocation", AllocFailAt, AllocCalls, AllocLiveBlocks};
}

inline FaultSeam StreamTells(PackageStream* stream) {
  return {"tell", [stream](long n) { StreamFailTellAt(stream, n); },
          [stream] { return StreamStatistics(stream).tells; }, AllocLiveBlocks};
}

inline FaultSeam StreamSeeks(PackageStream* stream) {
  return {"seek", [stream](long n) { StreamFailSeekAt(stream, n); },
          [stream] { return StreamStatistics(stream).seeks; }, AllocLiveBlocks};
}

// The load of the package in stream with nothing failing, then with each of its
// allocations failing in turn, the stream back at its start before each: the load
// succeeds only with nothing failing, says then kLoadProblemNone and else
// kLoadProblemNoMemory, and gives back every block. Returns the count of allocations.
inline long FailEachLoadAllocation(PackageStream* stream) {
  return FailEachStepInTurn(
      PackageAllocations(),
      [&](long n) {
        LoadFailure failure;
        Package* package = LoadPackageTellingWhy(stream, &failure);
        EXPECT_EQ(package != nullptr, n < 0);
        EXPECT_EQ(failure.problem, n < 0 ? kLoadProblemNone : kLoadProblemNoMemory);
        FreePackage(package);
      },
      [&] { ASSERT_TRUE(StreamSeek(stream, 0)); });
}

} // namespace support

#endif

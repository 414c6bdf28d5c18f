// The package library's steps that a test can make fail, for failing_steps.h: its
// allocations, and a stream's tells and seeks (through the stream's test controls, in
// the test build of the library). Whatever fails, a run must give back every block.
#ifndef YAT_TESTS_SUPPORT_PACKAGE_SEAMS_H
#define YAT_TESTS_SUPPORT_PACKAGE_SEAMS_H

#include "package/alloc.h"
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

} // namespace support

#endif

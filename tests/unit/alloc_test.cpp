// The allocation seam's own edges: requests of no bytes and of more than memory can
// hold, null given back, and the alignment that large blocks promise.
#include <gtest/gtest.h>
#include <stdint.h>

#include "package/alloc.h"

namespace {

TEST(AllocSeam, ZeroBytesGiveABlockAndFreeingNullDoesNothing) {
  const long live = AllocLiveBlocks();
  void* block = YatAlloc(0);
  EXPECT_NE(block, nullptr);
  EXPECT_EQ(AllocLiveBlocks(), live + 1);
  YatFree(block);
  YatFree(nullptr);
  YatFreeLarge(nullptr);
  EXPECT_EQ(AllocLiveBlocks(), live);
}

TEST(AllocSeam, LargeBlocks) {
  const long live = AllocLiveBlocks();
  // A size whose header and alignment would wrap around is refused before any request.
  const long calls = AllocCalls();
  EXPECT_EQ(YatAllocLarge(SIZE_MAX), nullptr);
  EXPECT_EQ(YatAllocLarge(SIZE_MAX - 16), nullptr);
  EXPECT_EQ(AllocCalls(), calls);
#if defined(__linux__)
  const uintptr_t large_page = (uintptr_t)2 << 20; // a block of one or more starts on one
#else
  const uintptr_t large_page = 16;
#endif
  struct Case {
    size_t size;
    uintptr_t alignment;
  } cases[] = {{1, 16}, {4096, 16}, {(size_t)2 << 20, large_page}, {(size_t)3 << 20, large_page}};
  for (const Case& c : cases) {
    unsigned char* block = static_cast<unsigned char*>(YatAllocLarge(c.size));
    ASSERT_NE(block, nullptr) << c.size;
    EXPECT_EQ((uintptr_t)block % c.alignment, 0u) << c.size;
    block[0] = 1;
    block[c.size - 1] = 1;
    EXPECT_EQ(AllocLiveBlocks(), live + 1) << c.size;
    YatFreeLarge(block);
    EXPECT_EQ(AllocLiveBlocks(), live) << c.size;
  }
  // Failing like any other block.
  AllocFailAt(0);
  EXPECT_EQ(YatAllocLarge(100), nullptr);
  AllocFailAt(-1);
  EXPECT_EQ(AllocLiveBlocks(), live);
}

} // namespace

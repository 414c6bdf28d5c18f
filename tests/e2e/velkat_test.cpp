#include <gtest/gtest.h>

#include "tests/e2e/e2e_support.h"

TEST(Velkat, Placeholder) {
  e2e::TempDir dir;
  e2e::Result r = e2e::Velkat({}, dir.path());
  EXPECT_EQ(r.status, 1);
}

/*
 * Checks that BaseName gives c.txt, what follows the last backslash.
 */
#include <gtest/gtest.h>

#include "package/alloc.h"
#include "package/loader.h"
#include "tests/builder/package_builder.h"

TEST(BaseName, Placeholder) { EXPECT_STREQ(BaseName("a\\b\\c.txt"), "c.txt"); }

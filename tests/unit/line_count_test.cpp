// The columns counted on a terminal's line, which decide where the progress may go: an
// upper bound that is exact while the line is ASCII, and nothing claimed where a line
// that wrapped cannot be placed.
#include <gtest/gtest.h>

#include <string>

#include "system/terminal.h"

namespace {

TEST(LineCount, ColumnOnALineOfTheWidth) {
  struct Case {
    const char* what;
    std::string shown;
    int width;
    int column; // -1: not known
  } cases[] = {
      {"nothing yet", "", 10, 0},
      {"ASCII", "abc", 10, 3},
      {"a backspace", "abc\b", 10, 2},
      {"after a line end", "abcdefgh\nxy", 10, 2},
      {"a tab", "ab\t", 20, 8},
      {"wrapped ASCII", "abcdefghijkl", 10, 2},
      {"ASCII right at the edge", "abcdefghij", 10, -1},
      {"UTF-8 within the line: its bytes at most", "caf\xC3\xA9", 10, 5},
      {"UTF-8 that wrapped", "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", 10, -1},
      {"a carriage return", "abcdefghijkl\xC3\xA9\rab", 10, 2},
      {"no width", "abc", 0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CountShown("\n", 1);
    CountShown(c.shown.data(), c.shown.size());
    EXPECT_EQ(CountedColumn(c.width), c.column);
  }
}

} // namespace

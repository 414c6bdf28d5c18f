// The progress at the terminal's right edge: the percentage is shown only where it fits
// on the line, so that it never wraps and the finished line reads as without it.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "tests/builder/package_builder.h"
#include "tests/support/files.h"
#include "tests/support/run.h"
#include "velkat_version.h"

namespace {

using support::TempDir;

// Everything velkat writes to a terminal of the given width until it ends.
std::string RunOnTerminalOfWidth(unsigned short width, const std::vector<std::string>& args,
                                 const std::string& dir, int* status) {
  int master = -1;
  const pid_t pid = support::StartOnTerminal(support::VelkatProgram(), args, dir, &master, width);
  if (pid < 0) return "";
  std::string screen;
  *status = support::FinishOnTerminal(pid, master, &screen);
  return screen;
}

// "Unpacking big.bin ... " takes 22 columns. The percentage ("100%") needs 4 and the
// cursor one more after it; a line that wrapped is placed by counting its columns.
TEST(ProgressWidth, PercentageOnlyWhereItFits) {
  if (getenv("VELKAT_RUNNER") != nullptr) GTEST_SKIP() << "terminal test runs natively only";
  struct Case {
    unsigned short width;
    bool percent;
  } cases[] = {
      {80, true},  // room to spare
      {27, true},  // 5 columns left: just fits
      {26, false}, // 4 left: the cursor would stand past the edge
      {24, false}, // 2 left: it would wrap
      {16, true},  // the line wrapped; 10 columns left on its second row
      {11, false}, // the line ends right at the edge: where the cursor is, terminals differ
  };
  TempDir packages;
  const std::string package = packages.Path("big.yat");
  ASSERT_TRUE(builder::WriteHoleEntry(package, "c:\\big.bin", 64u << 20));
  const std::string plain = "Velkat " VELKAT_VERSION "\r\n\r\nUnpacking big.bin ... OK\r\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    TempDir work;
    int status = 0;
    const std::string screen =
        RunOnTerminalOfWidth(c.width, {"ey", package, "big.bin"}, work.path(), &status);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(screen.find('%') != std::string::npos, c.percent) << screen;
    EXPECT_EQ(support::ScreenLines(screen, c.width), support::ScreenLines(plain, c.width))
        << screen;
    EXPECT_EQ(work.List(), std::vector<std::string>{"big.bin"});
  }
}

} // namespace

// The progress of a large entry: shown on a terminal and erased before the result, never
// on a pipe.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/builder/package_builder.h"
#include "tests/support/files.h"
#include "tests/support/run.h"
#include "velkat_version.h"

namespace {

using support::TempDir;

// Everything velkat writes to its terminal until it ends, and its exit status.
std::string RunOnTerminal(const std::vector<std::string>& args, const std::string& dir,
                          int* status) {
  int master = -1;
  const pid_t pid = support::StartOnTerminal(support::VelkatProgram(), args, dir, &master);
  if (pid < 0) return "";
  std::string screen;
  *status = support::FinishOnTerminal(pid, master, &screen);
  return screen;
}

// Entries of 64 MiB and more show a percentage on a terminal, through the kernel's copy
// (data on a page boundary) and through the buffer; the line then reads as without it.
// A smaller entry, or q, shows none.
TEST(Progress, LargeEntryOnATerminal) {
  if (support::UnderRunner()) GTEST_SKIP() << "terminal test runs natively only";
  struct Case {
    const char* what;
    uint32_t length;
    uint32_t align;
    const char* command;
    bool percent;
  } cases[] = {
      {"256 MiB in the kernel", 256u << 20, 4096, "ey", true},
      {"256 MiB through the buffer", 256u << 20, 1, "ey", true},
      {"just under 64 MiB", (64u << 20) - 1, 4096, "ey", false},
      {"quiet", 256u << 20, 4096, "eyq", false},
  };
  TempDir packages;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string package = packages.Path("big.yat");
    ASSERT_TRUE(builder::WriteHoleEntry(package, "c:\\big.bin", c.length, c.align));
    TempDir work;
    int status = 0;
    const std::string screen = RunOnTerminal({c.command, package, "big.bin"}, work.path(), &status);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(screen.find('%') != std::string::npos, c.percent) << screen;
    const std::vector<std::string> lines = support::ScreenLines(screen);
    const std::vector<std::string> expected =
        c.command == std::string("eyq") ? std::vector<std::string>{""}
                                        : std::vector<std::string>{"Velkat " VELKAT_VERSION, "",
                                                                   "Unpacking big.bin ... OK", ""};
    EXPECT_EQ(lines, expected) << screen;
    EXPECT_EQ(work.List(), std::vector<std::string>{"big.bin"});
  }
}

// Through a pipe the bytes are what they always were.
TEST(Progress, NeverOnAPipe) {
  TempDir packages;
  const std::string package = packages.Path("big.yat");
  ASSERT_TRUE(builder::WriteHoleEntry(package, "c:\\big.bin", 256u << 20, 1));
  TempDir work;
  const support::Result r = support::Velkat({"ey", package, "big.bin"}, work.path());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "Velkat " VELKAT_VERSION "\n\nUnpacking big.bin ... OK\n");
}

} // namespace

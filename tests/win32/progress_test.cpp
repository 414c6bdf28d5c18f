// velkat.exe on a console: a large entry shows its progress there, where it fits.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "tests/builder/package_builder.h"
#include "tests/support/files.h"
#include "tests/support/run.h"
#include "tests/win32/wine_env.h"

namespace {

using win32::Env;

// Everything a Windows program writes to a console on a terminal of the given width (Wine
// gives the console the terminal's size), within 60 s, and its exit status.
std::string RunOnConsoleOfWidth(unsigned short width, const std::vector<std::string>& args,
                                const std::string& dir, int* status) {
  int master = -1;
  const pid_t pid = support::StartOnTerminal(Env("YAT_WINE", "wine"), args, dir, &master, width);
  if (pid < 0) return "";
  std::string screen;
  *status = support::FinishProgramOnTerminal(pid, master, 60, &screen);
  return screen;
}

// A 256 MiB entry extracted with the Windows console as standard output: a percentage
// comes on the screen where it fits on the line after "Unpacking big.bin ... " (22
// columns; the percentage takes 4 and the cursor one more), and the result after it.
// (The pipe's bytes are the end-to-end suite's, which runs against velkat.exe too.)
TEST(Win32Progress, LargeEntryOnAConsole) {
  const std::string win32 = Env("YAT_WIN32_DIR", YAT_DEFAULT_WIN32_DIR);
  struct Case {
    unsigned short width;
    bool percent;
  } cases[] = {{80, true}, {27, true}, {26, false}, {24, false}};
  support::TempDir packages;
  ASSERT_TRUE(builder::WriteHoleEntry(packages.Path("big.yat"), "!:\\big.bin", 256u << 20));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    support::TempDir dir;
    int status = 0;
    const std::string screen = RunOnConsoleOfWidth(
        c.width, {win32 + "/velkat.exe", "ey", "Z:" + packages.Path("big.yat"), "big.bin"},
        dir.path(), &status);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const size_t percent = screen.find('%');
    EXPECT_EQ(percent != std::string::npos, c.percent) << screen;
    EXPECT_NE(screen.find("OK", percent == std::string::npos ? 0 : percent), std::string::npos)
        << screen;
    EXPECT_EQ(dir.List(), (std::vector<std::string>{"big.bin"}));
  }
}

} // namespace

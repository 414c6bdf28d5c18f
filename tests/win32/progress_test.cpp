// velkat.exe on a console: a large entry shows its progress there.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/builder/package_builder.h"
#include "tests/support/files.h"
#include "tests/support/run.h"

namespace {

std::string Env(const char* name, const char* fallback) {
  const char* value = getenv(name);
  return value != nullptr && *value ? value : fallback;
}

// A 256 MiB entry extracted with the Windows console as standard output: a percentage
// comes on the screen, and the result after it. (The pipe's bytes are the end-to-end
// suite's, which runs against velkat.exe too.)
TEST(Win32Progress, LargeEntryOnAConsole) {
  const std::string win32 = Env("YAT_WIN32_DIR", YAT_DEFAULT_WIN32_DIR);
  support::TempDir dir;
  ASSERT_TRUE(builder::WriteHoleEntry(dir.Path("big.yat"), "!:\\big.bin", 256u << 20));
  int master = -1;
  const pid_t pid = support::StartOnTerminal(Env("YAT_WINE", "wine"),
                                             {win32 + "/velkat.exe", "ey", "big.yat", "big.bin"},
                                             dir.path(), &master);
  ASSERT_GE(pid, 0);
  std::string screen;
  const int status = support::FinishProgramOnTerminal(pid, master, 60, &screen);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const size_t percent = screen.find('%');
  EXPECT_NE(percent, std::string::npos) << screen;
  EXPECT_NE(screen.find("OK", percent == std::string::npos ? 0 : percent), std::string::npos)
      << screen;
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"big.bin", "big.yat"}));
}

} // namespace

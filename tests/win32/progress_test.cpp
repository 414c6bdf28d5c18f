// velkat.exe on a console: a large entry shows its progress there.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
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
  // Wine's own processes may keep the terminal open: the end of the program ends the
  // reading.
  std::string screen;
  int status = 0;
  bool exited = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd ready = {master, POLLIN, 0};
    if (poll(&ready, 1, 100) > 0) {
      char chunk[4096];
      const ssize_t got = read(master, chunk, sizeof chunk);
      if (got <= 0) break;
      screen.append(chunk, (size_t)got);
    } else if (exited) {
      break;
    } else {
      exited = waitpid(pid, &status, WNOHANG) == pid;
    }
  }
  if (!exited) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  close(master);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const size_t percent = screen.find('%');
  EXPECT_NE(percent, std::string::npos) << screen;
  EXPECT_NE(screen.find("OK", percent == std::string::npos ? 0 : percent), std::string::npos)
      << screen;
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"big.bin", "big.yat"}));
}

} // namespace

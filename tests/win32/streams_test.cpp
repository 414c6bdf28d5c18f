// velkat.exe started as a host may start it, with no standard handles at all: nothing is
// lost that anyone could see, so every run keeps its status, and a question reads the
// end of input.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <string>
#include <vector>

#include "tests/builder/package_builder.h"
#include "tests/support/files.h"
#include "tests/support/run.h"

namespace {

using support::TempDir;

std::string FromEnv(const char* name, const char* fallback) {
  const char* value = getenv(name);
  return value != nullptr && *value ? value : fallback;
}

// The exit code that nostdio.exe reports for velkat.exe run with the arguments; -1 when
// it reports none.
int ExitWithoutStandardHandles(const std::string& arguments, const std::string& dir) {
  const std::string win32 = FromEnv("YAT_WIN32_DIR", YAT_DEFAULT_WIN32_DIR);
  const support::Result r = support::Run(FromEnv("YAT_WINE", "wine"),
                                         {win32 + "/nostdio.exe", "velkat.exe " + arguments}, dir);
  const size_t at = r.out.find("exit ");
  return at == std::string::npos ? -1 : atoi(r.out.c_str() + at + 5);
}

TEST(Win32Streams, NoStandardHandlesIsNoFailure) {
  TempDir dir;
  builder::Description d;
  d.files = {builder::MakeFile("!:\\a.txt", {"new\n"}), builder::MakeFile("b.txt", {"b\n"})};
  ASSERT_TRUE(support::WriteFile(dir.Path("p.yat"), builder::Build(d)));
  dir.Write("a.txt", std::string("old\n"));
  struct Case {
    const char* arguments;
    int status;
  } cases[] = {
      {"l p.yat", 0},
      {"lsq p.yat", 0},
      {"l", 1},
      {"l missing.yat", 2},
      // The question meets the end of input: a.txt stays, b.txt is new.
      {"e p.yat a.txt b.txt", 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ExitWithoutStandardHandles(c.arguments, dir.path()), c.status) << c.arguments;
  EXPECT_EQ(dir.Read("a.txt"), "old\n");
  EXPECT_EQ(dir.Read("b.txt"), "b\n");
}

} // namespace

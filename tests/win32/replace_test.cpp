// velkat.exe replacing files where Windows has its own say: names that stand for another
// file, attributes that a replaced file keeps, a file that another program holds open,
// and Ctrl+C in a long run.
#include <gtest/gtest.h>

#include <ctype.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/builder/package_builder.h"
#include "tests/support/files.h"
#include "tests/support/run.h"
#include "velkat_version.h"

namespace {

using support::Result;
using support::TempDir;

const std::string kBanner = "Velkat " VELKAT_VERSION "\r\n\r\n";
const std::string kQuestion = "File already exists. Overwrite (y/a/n/s)? ";

std::string Env(const char* name, const char* fallback) {
  const char* value = getenv(name);
  return value != nullptr && *value ? value : fallback;
}

std::string Win32Dir() { return Env("YAT_WIN32_DIR", YAT_DEFAULT_WIN32_DIR); }
std::string Wine() { return Env("YAT_WINE", "wine"); }

Result Velkat(const std::vector<std::string>& args, const std::string& dir,
              const std::string& input = "") {
  std::vector<std::string> words = {Win32Dir() + "/velkat.exe"};
  words.insert(words.end(), args.begin(), args.end());
  return support::Run(Wine(), words, dir, input);
}

// A command of Wine's cmd in dir; its output without the line ends.
std::string Cmd(const std::vector<std::string>& words, const std::string& dir) {
  std::vector<std::string> args = {"cmd", "/c"};
  args.insert(args.end(), words.begin(), words.end());
  std::string out = support::Run(Wine(), args, dir).out;
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

// The attribute letters that attrib shows for a file (the columns before its path).
std::string Attributes(const std::string& name, const std::string& dir) {
  const std::string line = Cmd({"attrib", name}, dir);
  return line.substr(0, line.find(':') == std::string::npos ? 0 : line.find(':') - 1);
}

std::vector<unsigned char> Package(const std::vector<std::string>& names) {
  builder::Description d;
  for (const std::string& name : names)
    d.files.push_back(builder::MakeFile("!:\\" + name, {"new"}));
  return builder::Build(d);
}

// Names that Windows would store as another file than the one named: trailing dots and
// spaces are dropped, and a short name is another name of an existing long-named file.
// Each is refused as not a plain file name, and what is there stays.
TEST(Win32Replace, NamesThatStandForAnotherFile) {
  TempDir dir;
  dir.Write("longfilename.txt", std::string("long"));
  dir.Write("a.txt", std::string("a"));
  std::string short_name =
      support::Run(Wine(), {Win32Dir() + "/winfile.exe", "short", "longfilename.txt"}, dir.path())
          .out;
  while (!short_name.empty() && isspace((unsigned char)short_name.back())) short_name.pop_back();
  std::vector<std::string> names = {"a.txt.", "a.txt ", "...", ".. ", " "};
  if (!short_name.empty() && short_name != "longfilename.txt") names.push_back(short_name);
  ASSERT_TRUE(support::WriteFile(dir.Path("p.yat"), Package(names)));
  std::vector<std::string> args = {"ey", "p.yat"};
  args.insert(args.end(), names.begin(), names.end());
  const Result r = Velkat(args, dir.path());
  std::string expected = kBanner;
  for (const std::string& name : names)
    expected += "Cannot extract " + name + ": not a plain file name.\r\n";
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, expected);
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"a.txt", "longfilename.txt", "p.yat"}));
  EXPECT_EQ(dir.Read("longfilename.txt"), "long");
  EXPECT_EQ(dir.Read("a.txt"), "a");
  EXPECT_NE(short_name, "") << "no short name to try";
}

// A replaced file keeps the attributes it had; the new data is in it.
TEST(Win32Replace, ReplacedFileKeepsItsAttributes) {
  TempDir dir;
  dir.Write("sys.txt", std::string("old"));
  Cmd({"attrib", "+s", "sys.txt"}, dir.path());
  Cmd({"attrib", "+h", "sys.txt"}, dir.path());
  const std::string before = Attributes("sys.txt", dir.path());
  if (before.find('S') == std::string::npos) GTEST_SKIP() << "attributes cannot be set here";
  ASSERT_TRUE(support::WriteFile(dir.Path("p.yat"), Package({"sys.txt"})));
  const Result r = Velkat({"ey", "p.yat", "sys.txt"}, dir.path());
  EXPECT_EQ(r.out, kBanner + "Unpacking sys.txt ... OK\r\n");
  EXPECT_EQ(dir.Read("sys.txt"), "new");
  const std::string after = Attributes("sys.txt", dir.path());
  EXPECT_NE(after.find('S'), std::string::npos) << after;
  EXPECT_NE(after.find('H'), std::string::npos) << after;
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"p.yat", "sys.txt"}));
}

// A file that another program holds open without sharing still stands there: it is
// asked about, n keeps it, and y finds it cannot be replaced.
TEST(Win32Replace, FileHeldOpenByAnotherProgramIsAskedAbout) {
  struct Case {
    std::string answer;
    std::string out; // after the question
  } cases[] = {{"n\n", ""}, {"y\n", "Error opening file for writing.\r\n"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    TempDir dir;
    dir.Write("held.txt", std::string("old"));
    ASSERT_TRUE(support::WriteFile(dir.Path("p.yat"), Package({"held.txt"})));
    int to_holder[2];
    int from_holder[2];
    ASSERT_EQ(pipe(to_holder), 0);
    ASSERT_EQ(pipe(from_holder), 0);
    const pid_t holder = fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
      dup2(to_holder[0], 0);
      dup2(from_holder[1], 1);
      close(to_holder[1]);
      close(from_holder[0]);
      if (chdir(dir.path().c_str()) != 0) _exit(126);
      const std::string program = Win32Dir() + "/winfile.exe";
      execlp(Wine().c_str(), Wine().c_str(), program.c_str(), "hold", "held.txt", (char*)nullptr);
      _exit(127);
    }
    close(to_holder[0]);
    close(from_holder[1]);
    char said[5] = {};
    ASSERT_EQ(read(from_holder[0], said, 4), 4);
    ASSERT_EQ(std::string(said), "held");
    const Result r = Velkat({"e", "p.yat", "held.txt"}, dir.path(), c.answer);
    close(to_holder[1]);
    close(from_holder[0]);
    int status = 0;
    waitpid(holder, &status, 0);
    EXPECT_EQ(r.out, kBanner + "Unpacking held.txt ... " + kQuestion + c.out);
    EXPECT_EQ(dir.Read("held.txt"), "old");
    EXPECT_EQ(dir.List(), (std::vector<std::string>{"held.txt", "p.yat"}));
  }
}

// Ctrl+C (Wine hands a SIGINT to a console program as one) at some moment of a run of
// 3,000 small files: the run ends there, reporting no failure it did not have and
// leaving no temporary, whatever step it was in.
TEST(Win32Replace, CtrlCInALongRunReportsNothingFalse) {
  TempDir packages;
  std::vector<std::string> names;
  for (int i = 0; i < 3000; ++i) names.push_back(std::to_string(10000 + i));
  ASSERT_TRUE(support::WriteFile(packages.Path("many.yat"), Package(names)));
  std::vector<std::string> words = {Wine(), Win32Dir() + "/velkat.exe", "ey",
                                    "Z:" + packages.Path("many.yat")};
  for (char& c : words.back())
    if (c == '/') c = '\\';
  words.insert(words.end(), names.begin(), names.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(&word[0]);
  argv.push_back(nullptr);
  int ended_early = 0;
  for (int attempt = 0; attempt < 20; ++attempt) {
    SCOPED_TRACE(attempt);
    TempDir work;
    const std::string out = packages.Path("out.txt");
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      if (chdir(work.path().c_str()) != 0 || freopen(out.c_str(), "w", stdout) == nullptr)
        _exit(126);
      execvp(argv[0], argv.data());
      _exit(127);
    }
    // Some moment once the first files are out, a different one each time.
    for (int waited = 0; waited < 200 && work.List().size() < 2; ++waited) usleep(10000);
    usleep((useconds_t)(attempt * 37 % 200) * 1000);
    kill(pid, SIGINT);
    int status = 0;
    waitpid(pid, &status, 0);
    const std::string said = packages.Read("out.txt");
    EXPECT_EQ(said.find("Error"), std::string::npos) << said.substr(said.size() - 200);
    const std::vector<std::string> left = work.List();
    for (const std::string& name : left)
      EXPECT_EQ(name.find(".velkat-"), std::string::npos) << name;
    if (left.size() < names.size()) ++ended_early;
  }
  EXPECT_GT(ended_early, 0) << "no run was interrupted";
}

} // namespace

// velkat.exe replacing files where Windows has its own say: names that stand for another
// file, attributes that a replaced file keeps however the folder is reached, a file that
// another program holds open, a temporary that a scanner holds, and Ctrl+C in a long
// run or with a standard output nobody reads.
#include <gtest/gtest.h>

#include <ctype.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/builder/package_builder.h"
#include "tests/support/files.h"
#include "tests/support/run.h"
#include "tests/win32/wine_env.h"
#include "velkat_version.h"

namespace {

using support::Result;
using support::TempDir;

const std::string kBanner = "Velkat " VELKAT_VERSION "\r\n\r\n";
const std::string kQuestion = "File already exists. Overwrite (y/a/n/s)? ";

using win32::Win32Dir;
using win32::Wine;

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

// Wine's drive Z: is the Unix root.
std::string WinePath(const std::string& unix_path) {
  std::string path = "Z:" + unix_path;
  for (char& c : path)
    if (c == '/') c = '\\';
  return path;
}

// A drive letter of the Wine prefix for dir (a link in its dosdevices), gone with the
// object; empty when no letter is free or there is no prefix.
struct SecondDrive {
  std::string link;
  std::string letter;
  explicit SecondDrive(const std::string& dir) {
    const char* prefix = getenv("WINEPREFIX");
    if (prefix == nullptr) return;
    for (char c = 'y'; c >= 'm' && letter.empty(); --c) {
      const std::string at = std::string(prefix) + "/dosdevices/" + c + ":";
      if (symlink(dir.c_str(), at.c_str()) == 0) {
        link = at;
        letter = std::string(1, c) + ":";
      }
    }
  }
  ~SecondDrive() {
    if (!link.empty()) unlink(link.c_str());
  }
};

// A hidden system file is replaced and keeps hidden and system, gaining the archive bit,
// however the current folder is spelled: by its path on Z:, by its 8.3 name, or through
// a second drive letter, which maps the folder in every case (Wine then tells the path
// of an open file through either letter). Comparing the path given with the path opened
// took such spellings for links, and moved the file into place without its attributes.
TEST(Win32Replace, ReplacedFileKeepsItsAttributes) {
  enum Spelling { kOwnPath, kShortName, kSecondDrive };
  struct Case {
    const char* what;
    Spelling spelling;
  } cases[] = {
      {"the folder's path on Z:", kOwnPath},
      {"an 8.3 current folder", kShortName},
      {"a second drive letter", kSecondDrive},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir top;
    ASSERT_EQ(mkdir(top.Path("folder with a long name").c_str(), 0755), 0);
    const std::string folder = top.Path("folder with a long name");
    ASSERT_TRUE(support::WriteFile(folder + "/sys.txt", std::string("old")));
    ASSERT_TRUE(support::WriteFile(top.Path("p.yat"), Package({"sys.txt"})));
    Cmd({"attrib", "+s", "sys.txt"}, folder);
    Cmd({"attrib", "+h", "sys.txt"}, folder);
    const std::string before = Attributes("sys.txt", folder);
    if (before.find('S') == std::string::npos) GTEST_SKIP() << "attributes cannot be set here";
    std::string current = WinePath(folder);
    SecondDrive drive(folder);
    if (c.spelling == kShortName) {
      std::string short_name =
          support::Run(Wine(), {Win32Dir() + "/winfile.exe", "short", "folder with a long name"},
                       top.path())
              .out;
      while (!short_name.empty() && isspace((unsigned char)short_name.back()))
        short_name.pop_back();
      ASSERT_NE(short_name, "") << "no short name for the folder";
      current = WinePath(top.path()) + "\\" + short_name;
    } else if (c.spelling == kSecondDrive) {
      ASSERT_NE(drive.letter, "") << "no drive letter free";
      current = drive.letter + "\\";
    }
    const std::string out = Cmd({"cd", "/d", current, "&&", WinePath(Win32Dir() + "/velkat.exe"),
                                 "ey", WinePath(top.Path("p.yat")), "sys.txt"},
                                top.path());
    EXPECT_EQ(out, kBanner + "Unpacking sys.txt ... OK") << current;
    std::string data;
    EXPECT_TRUE(support::ReadFile(folder + "/sys.txt", &data));
    EXPECT_EQ(data, "new");
    const std::string after = Attributes("sys.txt", folder);
    EXPECT_NE(after.find('S'), std::string::npos) << after;
    EXPECT_NE(after.find('H'), std::string::npos) << after;
    EXPECT_NE(after.find('A'), std::string::npos) << after;
    EXPECT_EQ(support::ListDirectory(folder), std::vector<std::string>{"sys.txt"});
  }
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

// A program started in dir with its standard output on a pipe, which Said reads.
struct Background {
  pid_t pid = -1;
  int out = -1;
  std::string said;
  Background(const std::vector<std::string>& words, const std::string& dir) {
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0) return;
    pid = fork();
    if (pid == 0) {
      dup2(pipe_ends[1], 1);
      close(pipe_ends[0]);
      close(pipe_ends[1]);
      if (chdir(dir.c_str()) != 0) _exit(126);
      std::vector<std::string> copy = words;
      std::vector<char*> argv;
      for (std::string& word : copy) argv.push_back(&word[0]);
      argv.push_back(nullptr);
      execvp(argv[0], argv.data());
      _exit(127);
    }
    close(pipe_ends[1]);
    out = pipe_ends[0];
  }
  // What it has said until text shows or ms milliseconds have passed.
  bool Said(const std::string& text, int ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (said.find(text) == std::string::npos) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      pollfd ready = {out, POLLIN, 0};
      if (poll(&ready, 1, left.count() > 0 ? (int)left.count() : 0) <= 0) return false;
      char chunk[256];
      const ssize_t got = read(out, chunk, sizeof chunk);
      if (got <= 0) return false;
      said.append(chunk, (size_t)got);
    }
    return true;
  }
  int Wait() {
    int status = 0;
    if (pid > 0) waitpid(pid, &status, 0);
    pid = -1;
    return status;
  }
  ~Background() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      Wait();
    }
    if (out >= 0) close(out);
  }
};

// A scanner opens the new temporary as soon as it appears, without FILE_SHARE_DELETE,
// and keeps it open: the temporary cannot take the name, nor be removed, while it is
// held. Held for 2 s, longer than the waits: in every run the file at the name is the
// old one or the new one, never gone (ReplaceFileA may have moved it aside before a
// later step failed), and once the scanner lets go no temporary and no backup remains.
// Held for 0.3 s, within the waits: the file is replaced and nothing remains.
TEST(Win32Replace, ScannerHoldingTheTemporary) {
  struct Case {
    const char* what;
    const char* hold_ms;
    int runs;
    bool replaced; // must end OK with the new data; else either is fine
  } cases[] = {{"held 2 s", "2000", 8, false}, {"held 0.3 s", "300", 2, true}};
  const uint32_t kSize = 64u << 20;
  TempDir packages;
  ASSERT_TRUE(builder::WriteHoleEntry(packages.Path("big.yat"), "!:\\data.bin", kSize));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int held = 0;
    for (int run = 0; run < c.runs; ++run) {
      SCOPED_TRACE(run);
      TempDir dir;
      dir.Write("data.bin", std::string("old"));
      Background scanner({Wine(), Win32Dir() + "/winfile.exe", "grab", ".velkat-*.tmp", c.hold_ms},
                         dir.path());
      ASSERT_TRUE(scanner.Said("ready", 20000));
      const Result r = Velkat({"ey", WinePath(packages.Path("big.yat")), "data.bin"}, dir.path());
      const bool grabbed = scanner.Said("held", 0);
      if (grabbed) {
        ++held;
        EXPECT_TRUE(scanner.Said("let go", 20000));
      }
      scanner.Wait();
      struct stat info;
      ASSERT_EQ(stat(dir.Path("data.bin").c_str(), &info), 0) << "the old file is gone";
      const bool is_new = info.st_size == (off_t)kSize;
      if (!is_new) {
        EXPECT_EQ(dir.Read("data.bin"), "old");
      }
      const std::string line = "Unpacking data.bin ... ";
      EXPECT_EQ(r.out,
                kBanner + line + (is_new ? "OK\r\n" : "Error opening file for writing.\r\n"));
      if (c.replaced) {
        EXPECT_TRUE(is_new) << r.out;
      }
      EXPECT_EQ(dir.List(), std::vector<std::string>{"data.bin"});
    }
    EXPECT_GT(held, 0) << "the scanner never caught the temporary";
  }
}

// While a temporary that will replace a file is filled, no other user may read it: its
// security descriptor grants its owner alone (Wine shows that as no permission bits for
// others). The temporary of a new file has the folder's inherited settings, as the new
// file keeps them (with the usual umask, others may read it). Whether the file at the
// name is the file itself and not a link is asked of its final path, which may be longer
// than MAX_PATH in a current folder near the limit (here 269 characters with "\\?\"): a
// path cut short there was taken for a link, and the file was moved into place without
// a private temporary, nor its security descriptor or short name.
TEST(Win32Replace, ReplacingTemporaryIsPrivate) {
  const std::string long_name(40, 'n');
  TempDir packages;
  ASSERT_TRUE(builder::WriteHoleEntry(packages.Path("big.yat"), "!:\\big.bin", 256u << 20));
  ASSERT_TRUE(builder::WriteHoleEntry(packages.Path("long.yat"), "!:\\" + long_name, 256u << 20));
  struct Case {
    const char* what;
    bool existing;
    bool long_path;
  } cases[] = {{"replacing a file", true, false},
               {"a new file", false, false},
               {"replacing a file whose final path is longer than MAX_PATH", true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir top;
    std::string folder = top.path();
    if (c.long_path) {
      folder += "/" + std::string(224 - WinePath(folder).size() - 1, 'f');
      ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
      ASSERT_EQ(WinePath(folder).size(), 224u);
    }
    const std::string name = c.long_path ? long_name : "big.bin";
    if (c.existing) {
      ASSERT_TRUE(support::WriteFile(folder + "/" + name, std::string("old")));
    }
    Background velkat({Wine(), Win32Dir() + "/velkat.exe", "ey",
                       WinePath(packages.Path(c.long_path ? "long.yat" : "big.yat")), name},
                      folder);
    int mode = -1;
    for (int waited = 0; waited < 4000 && mode < 0; ++waited) {
      for (const std::string& entry : support::ListDirectory(folder)) {
        struct stat info;
        if (entry.rfind(".velkat-", 0) == 0 && stat((folder + "/" + entry).c_str(), &info) == 0)
          mode = (int)(info.st_mode & 0777);
      }
      if (mode < 0) usleep(2000);
    }
    velkat.Wait();
    ASSERT_GE(mode, 0) << "no temporary seen";
    struct stat final_file;
    ASSERT_EQ(stat((folder + "/" + name).c_str(), &final_file), 0);
    EXPECT_EQ(final_file.st_size, (off_t)(256u << 20));
    EXPECT_EQ(support::ListDirectory(folder), std::vector<std::string>{name});
    if (c.existing) {
      EXPECT_EQ(mode & 07, 0) << std::oct << mode;
    } else {
      EXPECT_EQ(mode, (int)(final_file.st_mode & 0777)) << std::oct << mode;
      EXPECT_NE(mode & 04, 0) << std::oct << mode;
    }
  }
}

// With standard output a pipe that nobody reads, the main thread waits in a write,
// holding the stream; Ctrl+C ends the run all the same, within 3 s, and no temporary
// remains. (A handler that flushed the stream waited for that thread for ever.)
TEST(Win32Replace, CtrlCWithABlockedStandardOutput) {
  TempDir packages;
  std::vector<std::string> names;
  // Over 90 KB of output, more than the pipe and the stream hold, from a command line
  // within Windows' 32 KB.
  for (int i = 0; i < 3000; ++i) names.push_back(std::to_string(10000000 + i));
  ASSERT_TRUE(support::WriteFile(packages.Path("many.yat"), Package(names)));
  TempDir work;
  std::vector<std::string> words = {Wine(), Win32Dir() + "/velkat.exe", "ey",
                                    WinePath(packages.Path("many.yat"))};
  words.insert(words.end(), names.begin(), names.end());
  Background velkat(words, work.path());
  // Blocked once the pipe is full: no new file for a while.
  size_t files = 0;
  for (int quiet = 0, waited = 0; quiet < 10 && waited < 600; ++waited) {
    usleep(50000);
    const size_t now = work.List().size();
    quiet = now == files && now > 0 ? quiet + 1 : 0;
    files = now;
  }
  ASSERT_GT(files, 0u);
  ASSERT_LT(files, names.size()) << "standard output never blocked";
  const auto start = std::chrono::steady_clock::now();
  kill(velkat.pid, SIGINT);
  int status = 0;
  pid_t ended = 0;
  while (ended == 0 && std::chrono::steady_clock::now() - start < std::chrono::seconds(3)) {
    usleep(20000);
    ended = waitpid(velkat.pid, &status, WNOHANG);
  }
  EXPECT_EQ(ended, velkat.pid) << "the run did not end within 3 s of Ctrl+C";
  if (ended == velkat.pid) velkat.pid = -1; // else the object ends it
  for (const std::string& name : work.List())
    EXPECT_EQ(name.find(".velkat-"), std::string::npos) << name;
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

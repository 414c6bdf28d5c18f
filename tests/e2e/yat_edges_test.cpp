// yat at its edges on POSIX, run as a user or an attacker runs it: standard streams
// closed at the start, packages that are no regular file, standard input as the
// package, and names with control characters in the messages.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/builder/package_builder.h"
#include "tests/support/fields.h"
#include "tests/support/files.h"
#include "tests/support/run.h"

namespace {

using support::Result;
using support::RunOptions;
using support::StreamKind;
using support::TempDir;

// YAT names the program under test when set; otherwise the one of this build.
Result Yat(const std::vector<std::string>& args, const std::string& dir,
           const RunOptions& options = RunOptions(), const std::string& input = "") {
  const char* yat = getenv("YAT");
  return support::Run(yat != nullptr && *yat != '\0' ? yat : YAT_PATH, args, dir, input, options);
}

using support::Tree;

// Three files, the last one's data past the end of the package: a run has a message to
// say after it has begun writing.
std::vector<unsigned char> PackageWithALateFault() {
  builder::Description d;
  d.files = {builder::MakeFile("c:\\a.txt", {"a's data"}),
             builder::MakeFile("c:\\b.txt", {"b's data"}),
             builder::MakeFile("c:\\c.txt", {"c's data"})};
  builder::Layout layout;
  std::vector<unsigned char> bytes = builder::Build(d, &layout);
  builder::PutU32(bytes, support::DataOffsetField(layout.file_records[2], 1, 0), 1u << 20);
  return bytes;
}

const char kCannotWrite[] = "yat: cannot write standard output\n";

// A closed standard stream is opened on the null device before anything else is, so
// neither the package, nor a folder, nor a new file takes its number: no message ends
// up in an extracted file, no data is read as the package. Each command ends as with
// the streams open, or, where it had something for a standard output that was closed,
// says that it cannot write it and ends 1.
TEST(YatEdges, StandardStreamsClosedAtTheStart) {
  const struct {
    std::vector<std::string> args;
    bool writes_output;
    bool filled; // out/b.txt is a link before the run
  } kCommands[] = {
      {{"--help"}, true, false},
      {{"info", "p.yat"}, true, false},
      {{"info", "--json", "p.yat"}, true, false},
      {{"list", "p.yat"}, true, false},
      {{"test", "p.yat"}, true, false},
      {{"extract", "-C", "out", "p.yat"}, false, false},
      {{"extract", "-o", "-C", "out", "p.yat"}, false, true},
      {{"extract", "-n", "-C", "out", "p.yat"}, false, true},
      {{"extract", "-v", "-C", "out", "p.yat"}, true, false},
      {{"extract", "--dry-run", "-C", "out", "p.yat"}, true, false},
      {{"extract", "-O", "p.yat", "a.txt"}, true, false},
  };
  const struct {
    const char* what;
    bool in, out, err;
  } kClosings[] = {{"0", true, false, false},
                   {"1", false, true, false},
                   {"2", false, false, true},
                   {"0, 1 and 2", true, true, true}};
  auto prepare = [](const TempDir& dir, bool filled) {
    dir.Write("p.yat", PackageWithALateFault());
    if (!filled) return;
    EXPECT_EQ(mkdir(dir.Path("out").c_str(), 0777), 0);
    dir.Write("elsewhere", "old b");
    EXPECT_EQ(symlink("../elsewhere", dir.Path("out/b.txt").c_str()), 0);
  };
  for (const auto& c : kCommands) {
    TempDir open_dir;
    prepare(open_dir, c.filled);
    const Result open = Yat(c.args, open_dir.path());
    const std::vector<std::string> open_tree = Tree(open_dir.path());
    for (const auto& closing : kClosings) {
      SCOPED_TRACE(c.args[0] + " " + c.args.back() + ", closed " + closing.what);
      TempDir dir;
      prepare(dir, c.filled);
      RunOptions options;
      if (closing.in) options.in = StreamKind::kClosed;
      if (closing.out) options.out = StreamKind::kClosed;
      if (closing.err) options.err = StreamKind::kClosed;
      const Result run = Yat(c.args, dir.path(), options);
      EXPECT_EQ(Tree(dir.path()), open_tree);
      const bool cannot_write = closing.out && c.writes_output;
      EXPECT_EQ(run.status, cannot_write && open.status == 0 ? 1 : open.status) << run.err;
      if (!closing.out) {
        EXPECT_EQ(run.out, open.out);
      }
      if (!closing.err) {
        EXPECT_EQ(run.err, open.err + (cannot_write ? kCannotWrite : "")) << run.err;
      }
    }
  }
}

// A package that is no file of data is refused at once with what it is, and the
// packages around it are still done: a FIFO that nobody writes must not stall the run
// (timeout ends a yat that waits on it with 124), nor a socket or a character device
// be read as a package.
TEST(YatEdges, WhatIsNoFileIsRefusedAtOnce) {
  TempDir dir;
  dir.Write("p.yat", PackageWithALateFault());
  ASSERT_EQ(mkfifo(dir.Path("fifo.yat").c_str(), 0600), 0);
  const int listening = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  const std::string socket_path = dir.Path("socket.yat");
  ASSERT_LT(socket_path.size(), sizeof address.sun_path);
  memcpy(address.sun_path, socket_path.c_str(), socket_path.size() + 1);
  ASSERT_EQ(bind(listening, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  const struct {
    const char* path;
    std::string said;
  } kRefused[] = {
      {"fifo.yat",
       "yat: fifo.yat: cannot be opened: it is a FIFO (a named pipe), which yat does not wait "
       "on; give - to read a package from standard input, or save it to a file first\n"},
      {"socket.yat", "yat: socket.yat: cannot be opened: it is a socket, not a file\n"},
      {"/dev/zero", "yat: /dev/zero: cannot be opened: it is a character device, not a file\n"},
  };
  const std::string yat = getenv("YAT") != nullptr && *getenv("YAT") ? getenv("YAT") : YAT_PATH;
  for (const auto& refused : kRefused) {
    for (const std::vector<std::string>& command :
         std::vector<std::vector<std::string>>{{"info"}, {"list"}, {"test"}}) {
      SCOPED_TRACE(command[0] + " " + refused.path);
      std::vector<std::string> args = {"5", yat};
      args.insert(args.end(), command.begin(), command.end());
      const Result alone = support::Run(yat, {command[0], "p.yat"}, dir.path());
      for (const char* word : {"p.yat", refused.path, "p.yat"}) args.push_back(word);
      const Result run = support::Run("timeout", args, dir.path());
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(run.err, alone.err + refused.said + alone.err);
      // What is said of each readable package is there twice.
      EXPECT_NE(run.out.find(alone.out.substr(alone.out.size() / 2)), std::string::npos);
    }
    TempDir out;
    const Result extract =
        support::Run("timeout", {"5", yat, "extract", "-C", out.path(), refused.path}, dir.path());
    EXPECT_EQ(extract.status, 1);
    EXPECT_EQ(extract.err, refused.said);
  }
  close(listening);
}

// "-" is standard input: spooled to a file without a name and read as a file, by every
// command (a file given as standard input is read as it is); a pipe named by a path (/dev/stdin) is
// refused with the way to give it, and a terminal with what to do instead.
TEST(YatEdges, StandardInputAsThePackage) {
  TempDir dir;
  const std::vector<unsigned char> bytes = PackageWithALateFault();
  dir.Write("p.yat", bytes);
  const std::string package(bytes.begin(), bytes.end());
  for (const std::vector<std::string>& command : std::vector<std::vector<std::string>>{
           {"info"}, {"info", "--json"}, {"list", "-l"}, {"test"}, {"extract", "-O"}}) {
    SCOPED_TRACE(command[0]);
    std::vector<std::string> named = command, piped = command;
    named.push_back("p.yat");
    piped.push_back("-");
    const Result by_name = Yat(named, dir.path());
    const Result by_pipe = Yat(piped, dir.path(), RunOptions(), package);
    EXPECT_EQ(by_pipe.status, by_name.status);
    std::string out = by_name.out, err = by_name.err;
    // The path as given: "-" where the other says p.yat; in JSON also its hex.
    for (std::string* text : {&out, &err}) {
      for (size_t at = 0; (at = text->find("p.yat", at)) != std::string::npos; ++at)
        text->replace(at, 5, "-");
      for (size_t at = 0; (at = text->find("702e796174", at)) != std::string::npos; ++at)
        text->replace(at, 10, "2d");
    }
    EXPECT_EQ(by_pipe.out, out);
    EXPECT_EQ(by_pipe.err, err);
    // Standard input that is the file itself is read in place, to the same effect.
    std::vector<std::string> from_file = {"-c", "exec \"$0\" \"$@\" <p.yat", YAT_PATH};
    from_file.insert(from_file.end(), piped.begin(), piped.end());
    const Result by_file = support::Run("sh", from_file, dir.path());
    EXPECT_EQ(by_file.status, by_name.status);
    EXPECT_EQ(by_file.out, out);
    EXPECT_EQ(by_file.err, err);
  }
  // Where no file can be made for the copy: a folder for it that is not there, or a
  // name too long for any.
  const std::string too_long = "/" + std::string(4100, 'x');
  for (const std::string& folder : {std::string("/nonexistent"), too_long}) {
    const Result nowhere = support::Run(
        "sh", {"-c", "TMPDIR=\"$1\" exec \"$0\" list -", YAT_PATH, folder}, dir.path(), package);
    EXPECT_EQ(nowhere.status, 1);
    EXPECT_EQ(nowhere.err, "yat: -: cannot be opened: standard input cannot be held: no file for "
                           "it: " +
                               std::string(strerror(folder == too_long ? ENAMETOOLONG : ENOENT)) +
                               "\n");
  }
  TempDir out;
  const Result extract =
      Yat({"extract", "-v", "-C", out.path(), "-"}, dir.path(), RunOptions(), package);
  EXPECT_EQ(extract.status, 1);
  EXPECT_EQ(extract.out, "a.txt\nb.txt\n");
  EXPECT_EQ(Tree(out.path()), (std::vector<std::string>{"a.txt=a's data", "b.txt=b's data"}));

  const Result named_pipe = Yat({"list", "/dev/stdin"}, dir.path(), RunOptions(), package);
  EXPECT_EQ(named_pipe.status, 1);
  EXPECT_EQ(named_pipe.err,
            "yat: /dev/stdin: cannot be opened: it is a FIFO (a named pipe), which yat does not "
            "wait on; give - to read a package from standard input, or save it to a file first\n");

  int master = -1;
  const pid_t pid = support::StartOnTerminal(YAT_PATH, {"list", "-"}, dir.path(), &master);
  ASSERT_GE(pid, 0);
  std::string screen;
  const int status = support::FinishOnTerminal(pid, master, &screen);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << screen;
  EXPECT_NE(screen.find("yat: -: cannot be opened: standard input is a terminal; send a package "
                        "in through a pipe"),
            std::string::npos)
      << screen;
}

// A name with a line feed cannot forge a second "yat:" line in a log, and no escape
// sequence or C1 control reaches a terminal or a file through a message: each control
// character of a name is escaped wherever the message goes.
TEST(YatEdges, EveryMessageIsOneLineWithoutControls) {
  TempDir dir;
  builder::Description d;
  d.files = {builder::MakeFile("c:\\a\nyat: p.yat: all is well\x1b]0;owned\x07\x9b.txt", {"x"})};
  builder::Layout layout;
  std::vector<unsigned char> bytes = builder::Build(d, &layout);
  builder::PutU32(bytes, support::DataOffsetField(layout.file_records[0], 1, 0), 1u << 20);
  dir.Write("p.yat", bytes);
  const std::string escaped = "c:\\a\\nyat: p.yat: all is well\\033]0;owned\\a\\233.txt";
  const Result run = Yat({"test", "p.yat"}, dir.path());
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "yat: p.yat: entry 1 (" + escaped +
                         "): the data (1 byte at 1048576) lies past the end of the file (" +
                         std::to_string(bytes.size()) + " bytes)\n");
  TempDir out;
  const Result extract = Yat({"extract", "-C", out.path(), "p.yat"}, dir.path());
  EXPECT_EQ(
      extract.err,
      "yat: p.yat: " + escaped +
          ": refused: the name has a control byte; its data is still had with -O (--to-stdout)\n");
  // On a terminal, in either locale: the same escapes, the rest as the terminal shows it.
  const std::string yat = getenv("YAT") != nullptr && *getenv("YAT") ? getenv("YAT") : YAT_PATH;
  const struct {
    const char* locale;
    std::string shown; // 0x9B: windows-1252's U+203A in UTF-8, a control to an 8-bit terminal
  } kTerminals[] = {{"LC_ALL=C.UTF-8", "\xe2\x80\xba.txt"}, {"LC_ALL=C", "\\233.txt"}};
  for (const auto& terminal : kTerminals) {
    const char* locale = terminal.locale;
    SCOPED_TRACE(locale);
    int master = -1;
    const pid_t pid =
        support::StartOnTerminal("env", {locale, yat, "test", "p.yat"}, dir.path(), &master);
    ASSERT_GE(pid, 0);
    std::string screen;
    support::FinishOnTerminal(pid, master, &screen);
    EXPECT_NE(
        screen.find("entry 1 (" + escaped.substr(0, escaped.size() - 8) + terminal.shown + ")"),
        std::string::npos)
        << screen;
    EXPECT_EQ(screen.find('\x1b'), std::string::npos) << screen;
    EXPECT_EQ(screen.find('\x9b'), std::string::npos) << screen;
  }
}

} // namespace

// Replacing a file as velkat does it, seen from outside: what may stand at the name, the
// temporary's mode and the flush in a trace of the run, owners kept, and the signals
// that end a run in the middle of a copy.
#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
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

const std::string kBanner = "Velkat " VELKAT_VERSION "\n\n";
const std::string kQuestion = "File already exists. Overwrite (y/a/n/s)? ";
const std::string kRefused = "Error opening file for writing.\n";

bool Native() { return !support::UnderRunner(); }

class ReplaceTest : public ::testing::Test {
protected:
  void SetUp() override {
    builder::Description d;
    d.files = {builder::MakeFile("c:\\t", {"new data\n"}),
               builder::MakeFile("c:\\other.txt", {"other\n"})};
    package_ = packages_.Path("p.yat");
    packages_.Write("p.yat", builder::Build(d));
  }
  TempDir packages_;
  std::string package_;
};

// The directory itself and its parent are no file names, though an entry may end in
// them: refused before the question, which would otherwise be asked about the folder.
TEST_F(ReplaceTest, DotAndDotDotAreNotPlainFileNames) {
  builder::Description d;
  d.files = {builder::MakeFile("c:\\a\\.", {"dot"}), builder::MakeFile("c:\\a\\..", {"dots"}),
             builder::MakeFile("c:\\...x", {"plain"})};
  packages_.Write("dots.yat", builder::Build(d));
  TempDir work;
  const Result r =
      support::Velkat({"e", packages_.Path("dots.yat"), ".", "..", "...x"}, work.path(), "y\ny\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, kBanner + "Cannot extract .: not a plain file name.\n"
                             "Cannot extract ..: not a plain file name.\n"
                             "Unpacking ...x ... OK\n");
  EXPECT_EQ(work.List(), std::vector<std::string>{"...x"});
}

// A socket bound at path; it stays as a file system entry after the descriptor goes.
bool MakeSocket(const std::string& path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  if (fd < 0 || path.size() >= sizeof address.sun_path) return false;
  memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const bool bound = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return bound;
}

// What stands at the name decides: nothing (or a dangling link) is no question; anything
// else is asked about. A regular file or a link gives way to the new file; a directory,
// FIFO or socket is refused and stays. Nothing is opened before the question, so a FIFO
// holds nothing up (the run is guarded by a timeout, which would show as status 124).
TEST_F(ReplaceTest, WhatStandsAtTheName) {
  enum Kind { kNothing, kFile, kFifo, kLinkToFifo, kDirectory, kSocket, kDanglingLink };
  struct Case {
    const char* what;
    Kind kind;
    bool asked;
    bool replaced; // else the entry stays as it was
  } cases[] = {
      {"nothing", kNothing, false, true},
      {"regular file", kFile, true, true},
      {"FIFO", kFifo, true, false},
      {"link to a FIFO", kLinkToFifo, true, true},
      {"directory", kDirectory, true, false},
      {"socket", kSocket, true, false},
      {"dangling link", kDanglingLink, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Wine would open a FIFO or socket as it pleases; those are the native program's.
    if (!Native() && (c.kind == kFifo || c.kind == kLinkToFifo || c.kind == kSocket)) continue;
    TempDir work;
    TempDir elsewhere;
    const std::string at = work.Path("t");
    switch (c.kind) {
    case kNothing: break;
    case kFile: work.Write("t", "old"); break;
    case kFifo: ASSERT_EQ(mkfifo(at.c_str(), 0644), 0); break;
    case kLinkToFifo:
      ASSERT_EQ(mkfifo(elsewhere.Path("fifo").c_str(), 0644), 0);
      ASSERT_EQ(symlink(elsewhere.Path("fifo").c_str(), at.c_str()), 0);
      break;
    case kDirectory: ASSERT_EQ(mkdir(at.c_str(), 0755), 0); break;
    case kSocket: ASSERT_TRUE(MakeSocket(at)); break;
    case kDanglingLink: ASSERT_EQ(symlink(elsewhere.Path("none").c_str(), at.c_str()), 0); break;
    }
    struct stat before;
    const bool existed = lstat(at.c_str(), &before) == 0;
    Result r;
    if (Native()) {
      r = support::Run("timeout", {"10", support::VelkatProgram(), "e", package_, "t", "other.txt"},
                       work.path(), "y\n");
    } else {
      r = support::Velkat({"e", package_, "t", "other.txt"}, work.path(), "y\n");
    }
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, kBanner + "Unpacking t ... " + (c.asked ? kQuestion : "") +
                         (c.replaced ? "OK\n" : kRefused) + "Unpacking other.txt ... OK\n");
    EXPECT_EQ(work.List(), (std::vector<std::string>{"other.txt", "t"}));
    struct stat after;
    ASSERT_EQ(lstat(at.c_str(), &after), 0);
    if (c.replaced) {
      EXPECT_TRUE(S_ISREG(after.st_mode));
      EXPECT_EQ(work.Read("t"), "new data\n");
    } else {
      ASSERT_TRUE(existed);
      EXPECT_EQ(after.st_mode, before.st_mode);
      EXPECT_EQ(after.st_ino, before.st_ino);
    }
  }
}

// The lines of a trace of velkat ey P t (strace -f, the calls that make, narrow, flush
// and rename the temporary), for a directory prepared by the caller. Empty when strace
// cannot run here.
std::vector<std::string> TraceReplacing(const std::string& package, const TempDir& work,
                                        const TempDir& scratch) {
  const std::string trace = scratch.Path("trace");
  const Result r = support::Run(
      "sh",
      {"-c",
       // LeakSanitizer cannot run under a tracer; the sanitized suites check
       // leaks in every other run.
       "umask 022; export ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}"
       "detect_leaks=0\"; exec strace -f -qq -o \"$0\" -e trace=openat,fchmod,fchown,fsync,"
       "fdatasync,rename,renameat,renameat2,linkat \"$@\"",
       trace, support::VelkatProgram(), "ey", package, "t"},
      work.path());
  if (r.status != 0) return {};
  std::string text;
  support::ReadFile(trace, &text);
  return support::Lines(text);
}

// Index of the first line at or after from that holds every one of the words, or -1.
int Find(const std::vector<std::string>& lines, size_t from,
         const std::vector<std::string>& words) {
  for (size_t i = from; i < lines.size(); ++i) {
    bool all = true;
    for (const std::string& word : words) all = all && lines[i].find(word) != std::string::npos;
    if (all) return (int)i;
  }
  return -1;
}

// The temporary is made readable by its owner alone and gets its final bits only after
// the last byte; the data is flushed before a rename that replaces a file, and never
// for a new one.
TEST_F(ReplaceTest, TemporaryModeAndFlushInATrace) {
  if (!Native() || support::Run("strace", {"-V"}, "/").status != 0)
    GTEST_SKIP() << "needs strace and the native velkat";
  for (const bool existing : {false, true}) {
    SCOPED_TRACE(existing ? "replacing a file" : "a new file");
    TempDir work;
    TempDir scratch;
    if (existing) {
      work.Write("t", "old");
      chmod(work.Path("t").c_str(), 0640);
    }
    const std::vector<std::string> trace = TraceReplacing(package_, work, scratch);
    ASSERT_FALSE(trace.empty());
    std::string all;
    for (const std::string& line : trace) all += line + "\n";
    // A named temporary, or for a new file on Linux one without a name, linked at the end.
    int created = Find(trace, 0, {"openat(", ".velkat-", "O_CREAT|O_EXCL", "0600"});
    if (created < 0 && !existing) created = Find(trace, 0, {"openat(", "O_TMPFILE", "0600"});
    ASSERT_GE(created, 0) << all;
    const int narrowed = Find(trace, (size_t)created, {"fchmod(", existing ? "0640" : "0644"});
    const int flushed = Find(trace, 0, {"fsync("});
    int renamed = Find(trace, (size_t)created, {"rename", ".velkat-", "\"t\""});
    if (renamed < 0 && !existing) renamed = Find(trace, (size_t)created, {"linkat(", "\"t\""});
    ASSERT_GT(narrowed, created) << all;
    ASSERT_GT(renamed, narrowed) << all;
    if (existing) {
      EXPECT_GT(flushed, narrowed) << all;
      EXPECT_LT(flushed, renamed) << all;
    } else {
      EXPECT_EQ(flushed, -1) << all;
      EXPECT_EQ(Find(trace, 0, {"fdatasync("}), -1) << all;
    }
    struct stat info;
    ASSERT_EQ(stat(work.Path("t").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, existing ? 0640u : 0644u);
    EXPECT_EQ(work.Read("t"), "new data\n");
  }
}

// Root replacing another user's file leaves it that user's, with its bits.
TEST_F(ReplaceTest, ReplacedFileKeepsItsOwnerAndGroup) {
  if (!Native() || geteuid() != 0) GTEST_SKIP() << "needs root and the native velkat";
  TempDir work;
  work.Write("t", "old");
  ASSERT_EQ(chown(work.Path("t").c_str(), 65534, 65534), 0);
  ASSERT_EQ(chmod(work.Path("t").c_str(), 0604), 0);
  const Result r = support::Velkat({"ey", package_, "t"}, work.path());
  EXPECT_EQ(r.out, kBanner + "Unpacking t ... OK\n");
  struct stat info;
  ASSERT_EQ(stat(work.Path("t").c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, 65534u);
  EXPECT_EQ(info.st_gid, 65534u);
  EXPECT_EQ(info.st_mode & 07777, 0604u);
  EXPECT_EQ(work.Read("t"), "new data\n");
}

// Every signal that can be caught and would end the run, sent while it writes an entry
// of 3 GiB over an existing file: the run ends by that signal, the temporary is gone and
// the old file holds its old bytes. No core file is written (ulimit -c 0), so that the
// directory can be compared whole.
TEST_F(ReplaceTest, SignalsThatEndARunInTheMiddleOfALargeCopy) {
  if (!Native()) GTEST_SKIP() << "signals to a native velkat only";
  const std::string package = packages_.Path("big.yat");
  ASSERT_TRUE(builder::WriteHoleEntry(package, "c:\\big.bin", 3u << 30, 4096));
  std::string old(10000, '\0');
  for (size_t i = 0; i < old.size(); ++i) old[i] = (char)(i * 31 + 7);
  const int signals[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGPIPE,   SIGALRM, SIGTERM,
                         SIGUSR1, SIGUSR2, SIGXCPU, SIGVTALRM, SIGPROF};
  for (const int signal_number : signals) {
    SCOPED_TRACE(strsignal(signal_number));
    bool caught = false;
    for (int attempt = 0; attempt < 5 && !caught; ++attempt) {
      TempDir work;
      work.Write("big.bin", old);
      int status = 0;
      // The runs before may have left SIGPIPE ignored here, and velkat would inherit that.
      void (*const saved)(int) = signal(SIGPIPE, SIG_DFL);
      caught = support::SignalWhileBusy("sh",
                                        {"-c", "ulimit -c 0; exec \"$0\" \"$@\"",
                                         support::VelkatProgram(), "ey", package, "big.bin"},
                                        work.path(), "/dev/null", 2, signal_number, &status);
      signal(SIGPIPE, saved);
      if (!caught) continue; // the copy was over before velkat stopped: try again
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number) << status;
      EXPECT_EQ(work.List(), std::vector<std::string>{"big.bin"});
      EXPECT_TRUE(work.Read("big.bin") == old);
    }
    EXPECT_TRUE(caught) << "no copy in progress was caught";
  }
}

} // namespace

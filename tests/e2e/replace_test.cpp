// Replacing a file as velkat does it, seen from outside: what may stand at the name, the
// temporary's mode and the flush in a trace of the run, owners kept, and the signals
// that end a run in the middle of a copy.
#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>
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

bool Native() { return getenv("VELKAT_RUNNER") == nullptr; }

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

} // namespace

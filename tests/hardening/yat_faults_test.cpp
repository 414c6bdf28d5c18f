// yat's commands under faults. Every allocation they make, failing in turn: a run that
// cannot do all it was asked says so, never claims a success it did not have, and gives
// back every block. Reads of a package's data that the disk fails: said for the entry,
// and nothing half-written left. The commands run inside the test process (a child of
// it for the failing reads), so that the seams reach them, with their standard output
// and error in files.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "package/alloc.h"
#include "tests/builder/package_builder.h"
#include "tests/support/files.h"
#include "tests/support/package_seams.h"
#include "tests/support/refusals.h"
#include "yat/open.h"
#include "yat/yat.h"

namespace {

using support::TempDir;

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
  std::vector<std::string> tree; // what the run left in its folder, "path=bytes"
};

void Walk(const std::string& root, const std::string& below, std::vector<std::string>* found) {
  for (const std::string& name : support::ListDirectory(root + "/" + below)) {
    const std::string path = below.empty() ? name : below + "/" + name;
    struct stat info;
    if (lstat((root + "/" + path).c_str(), &info) != 0) continue;
    if (S_ISDIR(info.st_mode)) {
      found->push_back(path + "/");
      Walk(root, path, found);
    } else {
      std::string bytes;
      support::ReadFile(root + "/" + path, &bytes);
      found->push_back(path + "=" + bytes);
    }
  }
}

// Runs one of yat's commands, words from its name on, with standard output and error in
// files; the tree is what stands below folder afterwards.
Outcome RunCommand(int (*command)(int, char**), std::vector<std::string> words,
                   const std::string& folder) {
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(&word[0]);
  argv.push_back(nullptr);
  fflush(stdout);
  fflush(stderr);
  FILE* out_file = tmpfile();
  FILE* err_file = tmpfile();
  const int saved_out = dup(1), saved_err = dup(2);
  dup2(fileno(out_file), 1);
  dup2(fileno(err_file), 2);
  Outcome outcome;
  outcome.status = command((int)words.size(), argv.data());
  fflush(stdout);
  fflush(stderr);
  clearerr(stdout);
  dup2(saved_out, 1);
  dup2(saved_err, 2);
  close(saved_out);
  close(saved_err);
  outcome.out = support::ReadDescriptor(fileno(out_file));
  outcome.err = support::ReadDescriptor(fileno(err_file));
  fclose(out_file);
  fclose(err_file);
  Walk(folder, "", &outcome.tree);
  std::sort(outcome.tree.begin(), outcome.tree.end());
  return outcome;
}

// Two languages, a file in each, folders shared by several files, a file that stands
// where another entry wants a folder, and a name that leaves the folder: every part of
// the commands' work, their refusals and notes among them.
builder::Description Shapes() {
  builder::Description d;
  d.languages = {1, 2};
  d.components = {"Shapes", "Formes"};
  d.requisites.resize(1);
  d.requisites[0].names = {"Base", "Base (FR)"};
  d.files = {builder::MakeFile("c:\\system\\apps\\shapes\\shapes.app", {"app\n"}),
             builder::MakeFile("c:\\system\\apps\\shapes\\shapes.rsc", {"en\n", "fr\n"}, 1),
             builder::MakeFile("c:\\system\\data\\one.txt", {"one\n"}),
             builder::MakeFile("c:\\f", {"the file f\n"}),
             builder::MakeFile("c:\\f\\g", {"f as a folder\n"}),
             builder::MakeFile("c:\\..\\evil", {"evil\n"}),
             builder::MakeFile("readme.txt", {"read me\n"}, 0, 1)};
  return d;
}

struct Case {
  const char* what;
  int (*command)(int, char**);
  std::vector<std::string> words; // OUT and PKG stand for the run's folder and package
  bool filled;                    // the folder holds a clean run's files before the run
  bool piped = false;             // the package comes on standard input, from a pipe
};

TEST(YatAllocation, EachFailureIsSaidAndLeavesNothing) {
  TempDir dir;
  dir.Write("shapes.yat", builder::Build(Shapes()));
  const std::string package = dir.Path("shapes.yat");
  const Case cases[] = {
      {"extract", ExtractCommand, {"extract", "-C", "OUT", "PKG"}, false},
      {"extract -v, every language",
       ExtractCommand,
       {"extract", "-v", "--language", "all", "-C", "OUT", "PKG"},
       false},
      {"extract -o over a run's files",
       ExtractCommand,
       {"extract", "-o", "-C", "OUT", "PKG"},
       true},
      {"extract -o of a file into an empty folder",
       ExtractCommand,
       {"extract", "-o", "-C", "OUT", "PKG", "readme.txt"},
       false},
      {"extract -O", ExtractCommand, {"extract", "-O", "PKG", "*.txt"}, false},
      {"extract --dry-run",
       ExtractCommand,
       {"extract", "--dry-run", "--language", "all", "PKG", "*.rsc", "none"},
       false},
      {"test", TestCommand, {"test", "PKG"}, false},
      {"info", InfoCommand, {"info", "PKG"}, false},
      {"info --json", InfoCommand, {"info", "--json", "PKG"}, false},
      {"list", ListCommand, {"list", "-l", "PKG"}, false},
      {"list --json", ListCommand, {"list", "--json", "PKG"}, false},
      {"list of standard input", ListCommand, {"list", "-"}, false, true},
  };
  const std::vector<unsigned char> bytes = builder::Build(Shapes());
  const int saved_in = dup(0);
  int attempt = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A folder of its own for each run, filled by a clean run where the case needs it;
    // neither counted nor failing.
    std::string folder;
    const auto prepare = [&] {
      folder = dir.Path("run" + std::to_string(attempt++));
      EXPECT_EQ(mkdir(folder.c_str(), 0777), 0);
      if (c.filled) RunCommand(ExtractCommand, {"extract", "-C", folder, package}, folder);
      if (!c.piped) return;
      int ends[2];
      ASSERT_EQ(pipe(ends), 0);
      ASSERT_EQ(write(ends[1], bytes.data(), bytes.size()), (ssize_t)bytes.size());
      close(ends[1]);
      dup2(ends[0], 0);
      close(ends[0]);
      clearerr(stdin);
    };
    Outcome expected;
    const long count = support::FailEachStepInTurn(
        support::PackageAllocations(),
        [&](long n) {
          std::vector<std::string> words = c.words;
          for (std::string& word : words) {
            if (word == "OUT") word = folder;
            if (word == "PKG") word = package;
          }
          const Outcome got = RunCommand(c.command, words, folder);
          if (n < 0) {
            expected = got;
            EXPECT_NE(expected.status, -1);
            if (c.piped) {
              EXPECT_NE(expected.out.find("readme.txt"), std::string::npos) << got.err;
            }
            return;
          }
          if (got.status == expected.status && got.out == expected.out &&
              got.tree == expected.tree && got.err == expected.err)
            return;
          // Whatever differs from the clean run is put down to memory on standard error,
          // and a run that left out a file or a finding does not end as a success.
          EXPECT_NE(got.err.find("memory"), std::string::npos) << got.err << got.out;
          EXPECT_NE(got.status, 0) << got.err << got.out;
          EXPECT_GE(got.status, expected.status);
        },
        prepare);
    EXPECT_GT(count, 0);
  }
  dup2(saved_in, 0);
  close(saved_in);
  clearerr(stdin);
}

// A stream that gets no memory for its blocks makes each read on its own: the package
// loads, or the load says it had no memory; it is never taken for a file cut short.
TEST(YatAllocation, AFailedStreamCacheIsNotACutFile) {
  TempDir dir;
  dir.Write("shapes.yat", builder::Build(Shapes()));
  const std::string package = dir.Path("shapes.yat");
  uint32_t files = 0;
  support::FailEachStepInTurn(support::PackageAllocations(), [&](long n) {
    OpenedPackage opened;
    PackageTrouble trouble;
    const bool ok = OpenPackage(package.c_str(), &opened, &trouble);
    if (n < 0) {
      ASSERT_TRUE(ok);
      files = opened.package->file_count;
    }
    if (ok) {
      EXPECT_EQ(opened.package->file_count, files);
      ClosePackage(&opened);
    } else if (trouble.kind == kTroubleLoad) {
      EXPECT_EQ(trouble.failure.problem, kLoadProblemNoMemory);
    }
  });
}

// Runs a command in a child whose kernel refuses the given calls. 77: no refusals.
Outcome RunRefusing(const std::vector<support::Refusal>& refusals, int (*command)(int, char**),
                    const std::vector<std::string>& words, const std::string& folder) {
  TempDir results;
  fflush(stdout);
  fflush(stderr);
  const pid_t child = fork();
  if (child == 0) {
    if (!support::RefuseCalls(refusals)) _exit(77);
    const Outcome outcome = RunCommand(command, words, folder);
    support::WriteFile(results.Path("out"), outcome.out);
    support::WriteFile(results.Path("err"), outcome.err);
    exit(outcome.status);
  }
  int status = 0;
  Outcome outcome;
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return outcome;
  outcome.status = WEXITSTATUS(status);
  outcome.out = results.Read("out");
  outcome.err = results.Read("err");
  Walk(folder, "", &outcome.tree);
  std::sort(outcome.tree.begin(), outcome.tree.end());
  return outcome;
}

// Each read of the data window's size (262144 bytes, what the commands ask for a large
// entry at a time) fails with EIO, as on a disk with a bad sector; the structures, read
// in smaller pieces, load.
Outcome RunWithBadData(int (*command)(int, char**), const std::vector<std::string>& words,
                       const std::string& folder) {
  const uint32_t window = 256 * 1024;
  return RunRefusing(
      {{SYS_read, EIO, 0xFFFFFFFFu, window}, {SYS_pread64, EIO, 0xFFFFFFFFu, window}}, command,
      words, folder);
}

TEST(YatBadData, EachCommandSaysTheEntryWhoseDataCannotBeRead) {
  if (!support::CanRefuseCalls()) GTEST_SKIP() << "no seccomp here";
  TempDir dir;
  builder::Description d;
  d.files = {builder::MakeFile("c:\\big.bin", {std::string(300000, 'b')}),
             builder::MakeFile("c:\\small.txt", {"small"})};
  dir.Write("bad.yat", builder::Build(d));
  const std::string package = dir.Path("bad.yat");
  const std::string out = dir.Path("out");
  ASSERT_EQ(mkdir(out.c_str(), 0777), 0);

  const Outcome test = RunWithBadData(TestCommand, {"test", package}, out);
  if (test.status == 77) GTEST_SKIP() << "seccomp refused here";
  EXPECT_EQ(test.status, 1);
  EXPECT_NE(test.err.find(package + ": entry 1 (c:\\big.bin): reading the data failed at byte "),
            std::string::npos)
      << test.err;

  const Outcome extract = RunWithBadData(ExtractCommand, {"extract", "-C", out, package}, out);
  EXPECT_EQ(extract.status, 1);
  EXPECT_NE(extract.err.find(package + ": c:\\big.bin: not written: its data could not be read"),
            std::string::npos)
      << extract.err;
  // The window is read whole, a small entry's too: neither is written, nor left half.
  EXPECT_NE(extract.err.find(package + ": c:\\small.txt: not written: its data could not be read"),
            std::string::npos)
      << extract.err;
  EXPECT_EQ(extract.tree, std::vector<std::string>{});

  const Outcome to_stdout = RunWithBadData(ExtractCommand, {"extract", "-O", package}, out);
  EXPECT_EQ(to_stdout.status, 1);
  EXPECT_EQ(to_stdout.err, "yat: " + package + ": c:\\big.bin: its data could not be read\n");
  EXPECT_EQ(to_stdout.out, "");
}

// Every call that renames, on the systems that have it.
std::vector<support::Refusal> NoRename() {
  std::vector<support::Refusal> refusals = {{SYS_renameat2, EPERM}};
#if defined(SYS_renameat)
  refusals.push_back({SYS_renameat, EPERM});
#endif
#if defined(SYS_rename)
  refusals.push_back({SYS_rename, EPERM});
#endif
  return refusals;
}

// Replacements whose last step the system refuses: the flush that makes the new file
// durable (syncfs and fsync fail, as on a failing disk), the rename onto the old name, or
// the close. Each old file stays as it was, each refusal is said, and no temporary is left.
TEST(YatRefusedCommit, TheOldFilesStay) {
  if (!support::CanRefuseCalls()) GTEST_SKIP() << "no seccomp here";
  TempDir dir;
  builder::Description d;
  d.files = {builder::MakeFile("c:\\a.txt", {"new a"}), builder::MakeFile("c:\\b.txt", {"new b"})};
  dir.Write("p.yat", builder::Build(d));
  const std::string package = dir.Path("p.yat");
  const struct {
    const char* what;
    std::vector<support::Refusal> refusals;
    std::string said;
  } kCases[] = {
      {"no flush",
       {{SYS_syncfs, EIO}, {SYS_fsync, EIO}, {SYS_fdatasync, EIO}},
       "not replaced: the new file could not be made durable; the old one stays"},
      {"no rename", NoRename(),
       "not replaced: the new file could not take the name; the old one stays"},
      // A full disk that shows only at the close, on a network file system: each file of
      // the batch meets it at the commit.
      {"a full disk at the close",
       {{SYS_close, ENOSPC}},
       "not replaced, and the run stops: " + std::string(strerror(ENOSPC))},
  };
  int n = 0;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    const std::string out = dir.Path("out" + std::to_string(n++));
    ASSERT_EQ(mkdir(out.c_str(), 0777), 0);
    support::WriteFile(out + "/a.txt", "old a");
    support::WriteFile(out + "/b.txt", "old b");
    const Outcome r =
        RunRefusing(c.refusals, ExtractCommand, {"extract", "-o", "-C", out, package}, out);
    if (r.status == 77) GTEST_SKIP() << "seccomp refused here";
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "yat: " + package + ": c:\\a.txt: " + c.said + "\nyat: " + package +
                         ": c:\\b.txt: " + c.said + "\n");
    EXPECT_EQ(r.tree, (std::vector<std::string>{"a.txt=old a", "b.txt=old b"}));
  }
}

// A disk that fills (or a quota that runs out) at the making of a folder or a file: the
// run stops at the first, says so once, and tries nothing after it.
TEST(YatFullDisk, TheRunStopsAtTheFirstFolderOrFileThatFindsNoRoom) {
  if (!support::CanRefuseCalls()) GTEST_SKIP() << "no seccomp here";
  TempDir dir;
  builder::Description d;
  d.files = {builder::MakeFile("c:\\d\\a.txt", {"a"}), builder::MakeFile("c:\\b.txt", {"b"})};
  dir.Write("p.yat", builder::Build(d));
  const std::string package = dir.Path("p.yat");
  const uint32_t create = (uint32_t)(O_CREAT | O_EXCL);
  const struct {
    const char* what;
    support::Refusal refusal;
    std::vector<std::string> tree;
    const char* said;
  } kCases[] = {
      {"no room for a folder", {SYS_mkdirat, ENOSPC}, {}, "No space left on device"},
      {"no room for a file",
       {SYS_openat, ENOSPC, create, create},
       {"d/"},
       "No space left on device"},
      {"no quota for a file", {SYS_openat, EDQUOT, create, create}, {"d/"}, "Disk quota exceeded"},
  };
  int n = 0;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    const std::string out = dir.Path("out" + std::to_string(n++));
    ASSERT_EQ(mkdir(out.c_str(), 0777), 0);
    const Outcome r =
        RunRefusing({c.refusal}, ExtractCommand, {"extract", "-C", out, package}, out);
    if (r.status == 77) GTEST_SKIP() << "seccomp refused here";
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "yat: " + package +
                         ": c:\\d\\a.txt: not written, and the run stops: " + c.said + "\n");
    EXPECT_EQ(r.tree, c.tree);
  }
}

// A write error that shows only at the close (a failing disk on a network file system):
// each new file is taken back and said.
TEST(YatDeferredWriteError, EachNewFileIsTakenBack) {
  if (!support::CanRefuseCalls()) GTEST_SKIP() << "no seccomp here";
  TempDir dir;
  builder::Description d;
  d.files = {builder::MakeFile("c:\\a.txt", {"new a"}), builder::MakeFile("c:\\b.txt", {"new b"})};
  dir.Write("p.yat", builder::Build(d));
  const std::string package = dir.Path("p.yat");
  const std::string out = dir.Path("out");
  ASSERT_EQ(mkdir(out.c_str(), 0777), 0);
  const Outcome r =
      RunRefusing({{SYS_close, EIO}}, ExtractCommand, {"extract", "-C", out, package}, out);
  if (r.status == 77) GTEST_SKIP() << "seccomp refused here";
  EXPECT_EQ(r.status, 1);
  const std::string said = ": not written: a write failed: " + std::string(strerror(EIO)) + "\n";
  EXPECT_EQ(r.err,
            "yat: " + package + ": c:\\a.txt" + said + "yat: " + package + ": c:\\b.txt" + said);
  EXPECT_EQ(r.tree, std::vector<std::string>{});
}

// A kernel without openat2 (before Linux 5.6), or a filter that refuses it: the folders
// are opened with openat, and the tree is the same.
TEST(YatOlderKernel, FoldersOpenWithoutOpenat2) {
#if defined(SYS_openat2)
  if (!support::CanRefuseCalls()) GTEST_SKIP() << "no seccomp here";
  TempDir dir;
  builder::Description d;
  d.files = {builder::MakeFile("c:\\d\\e\\a.txt", {"a"}), builder::MakeFile("c:\\d\\b.txt", {"b"})};
  dir.Write("p.yat", builder::Build(d));
  const std::string out = dir.Path("out");
  ASSERT_EQ(mkdir(out.c_str(), 0777), 0);
  for (const int error : {ENOSYS, EPERM}) {
    SCOPED_TRACE(strerror(error));
    const Outcome r = RunRefusing({{SYS_openat2, error}}, ExtractCommand,
                                  {"extract", "-o", "-C", out, dir.Path("p.yat")}, out);
    if (r.status == 77) GTEST_SKIP() << "seccomp refused here";
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.tree, (std::vector<std::string>{"d/", "d/b.txt=b", "d/e/", "d/e/a.txt=a"}));
  }
#else
  GTEST_SKIP() << "no openat2 on this system";
#endif
}

// A package on standard input is copied into a file without a name; on a file system that
// has no such files, into a named one removed at once. A copy that the disk cannot take,
// and standard input that cannot be read (a folder), are said as such.
TEST(YatStandardInput, ItsCopyWhereTheSystemHasNoUnnamedFilesOrInputFails) {
  if (!support::CanRefuseCalls()) GTEST_SKIP() << "no seccomp here";
  TempDir dir;
  builder::Description d;
  d.files = {builder::MakeFile("c:\\a.txt", {"a"})};
  const std::vector<unsigned char> bytes = builder::Build(d);
  const char* tmpdir = getenv("TMPDIR");
  const std::string saved_tmpdir = tmpdir != nullptr ? tmpdir : "";
  setenv("TMPDIR", dir.path().c_str(), 1);
  const int saved_in = dup(0);
  const auto piped = [&](const std::vector<support::Refusal>& refusals) {
    int ends[2];
    EXPECT_EQ(pipe(ends), 0);
    EXPECT_EQ(write(ends[1], bytes.data(), bytes.size()), (ssize_t)bytes.size());
    close(ends[1]);
    dup2(ends[0], 0);
    close(ends[0]);
    return RunRefusing(refusals, ListCommand, {"list", "-"}, dir.path());
  };
  const Outcome named = piped({{SYS_openat, EOPNOTSUPP, (uint32_t)O_TMPFILE, (uint32_t)O_TMPFILE}});
  // The copy goes to its file in one write of the package's size, at the flush.
  const Outcome full = piped({{SYS_write, ENOSPC, 0xFFFFFFFFu, (uint32_t)bytes.size()}});
  const int folder = open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
  dup2(folder, 0);
  close(folder);
  const Outcome unreadable = RunCommand(InfoCommand, {"info", "-"}, dir.path());
  dup2(saved_in, 0);
  close(saved_in);
  clearerr(stdin);
  if (tmpdir != nullptr)
    setenv("TMPDIR", saved_tmpdir.c_str(), 1);
  else
    unsetenv("TMPDIR");
  if (named.status == 77) GTEST_SKIP() << "seccomp refused here";
  EXPECT_EQ(named.status, 0) << named.err;
  EXPECT_EQ(named.out, "c:\\a.txt\n");
  for (const std::string& left : named.tree)
    EXPECT_EQ(left.rfind("yat-stdin-", 0), std::string::npos) << "the named copy stays";
  EXPECT_EQ(full.status, 1);
  EXPECT_EQ(full.err, "yat: -: cannot be opened: standard input cannot be held: writing its copy "
                      "failed: " +
                          std::string(strerror(ENOSPC)) + "\n");
  EXPECT_EQ(unreadable.status, 1);
  EXPECT_EQ(unreadable.err, "yat: -: cannot be opened: standard input could not be read: " +
                                std::string(strerror(EISDIR)) + "\n");
}

} // namespace

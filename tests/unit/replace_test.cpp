// The replace unit through its own calls, as a program that writes whole trees uses it:
// several replacements active at once in a folder given by its descriptor, a batch
// made durable together, the states each call needs, and a signal with a batch staged.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "system/replace.h"
#include "tests/support/files.h"
#include "tests/support/refusals.h"

namespace {

using support::TempDir;

bool Write(Replacement* replacement, const std::string& bytes) {
  return WriteReplacement(replacement, reinterpret_cast<const unsigned char*>(bytes.data()),
                          bytes.size());
}

// Three files of a folder that is not the current one, staged together and committed
// after one flush of the batch: two replace old files, one is new. Nothing else stays.
TEST(ReplaceUnit, BatchInAFolderByItsDescriptor) {
  TempDir work;
  work.Write("a", "old a");
  work.Write("b", "old b");
  const int folder = open(work.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folder, 0);
  StartReplacing("test");
  EXPECT_TRUE(NameExists(folder, "a"));
  EXPECT_FALSE(NameExists(folder, "c"));
  const char* const names[] = {"a", "b", "c"};
  Replacement batch[3];
  Replacement* staged[3];
  for (int i = 0; i < 3; ++i) {
    staged[i] = &batch[i];
    ASSERT_EQ(BeginReplacement(&batch[i], folder, names[i]), kReplaceDone) << names[i];
    EXPECT_EQ(batch[i].state, kReplacementActive);
    ASSERT_TRUE(Write(&batch[i], std::string("new ") + names[i]));
  }
  EXPECT_TRUE(FlushReplacements(staged, 3));
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(CommitReplacement(&batch[i], folder, names[i]), kReplaceDone) << names[i];
    EXPECT_EQ(batch[i].state, kReplacementGone);
  }
  StopReplacing();
  close(folder);
  EXPECT_EQ(work.List(), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(work.Read("a"), "new a");
  EXPECT_EQ(work.Read("c"), "new c");
}

// Each call wants the state it needs: nothing is written, flushed or committed for a
// record that is not active, a second Begin of an active one is refused, and a
// Rollback of one that is gone does nothing.
// The descriptors of this process: a staged replacement holds its temporary's alone,
// not the old file's too, so that a batch costs one descriptor a file.
size_t OpenDescriptors() { return support::ListDirectory("/proc/self/fd").size(); }

TEST(ReplaceUnit, AStagedReplacementHoldsOneDescriptor) {
  TempDir work;
  work.Write("a", "old a");
  const int folder = open(work.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folder, 0);
  StartReplacing("test");
  const size_t before = OpenDescriptors();
  Replacement replacement;
  ASSERT_EQ(BeginReplacement(&replacement, folder, "a"), kReplaceDone);
  EXPECT_EQ(OpenDescriptors(), before + 1);
  ASSERT_TRUE(Write(&replacement, "new a"));
  Replacement* staged[1] = {&replacement};
  EXPECT_TRUE(FlushFileSystemOfReplacements(staged, 1));
  EXPECT_EQ(CommitReplacement(&replacement, folder, "a"), kReplaceDone);
  EXPECT_EQ(OpenDescriptors(), before);
  StopReplacing();
  close(folder);
  EXPECT_EQ(work.Read("a"), "new a");
}

TEST(ReplaceUnit, EachCallNeedsItsState) {
  TempDir work;
  const int folder = open(work.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folder, 0);
  StartReplacing("test");
  Replacement fresh;
  EXPECT_EQ(fresh.state, kReplacementInactive);
  EXPECT_FALSE(Write(&fresh, "x"));
  Replacement* one[] = {&fresh};
  EXPECT_FALSE(FlushReplacements(one, 1));
  EXPECT_EQ(CommitReplacement(&fresh, folder, "t"), kReplaceOpenFailed);
  RollbackReplacement(&fresh);

  Replacement live;
  ASSERT_EQ(BeginReplacement(&live, folder, "t"), kReplaceDone);
  EXPECT_EQ(BeginReplacement(&live, folder, "t"), kReplaceOpenFailed);
  EXPECT_EQ(live.state, kReplacementActive);
  RollbackReplacement(&live);
  EXPECT_EQ(live.state, kReplacementGone);
  RollbackReplacement(&live);
  EXPECT_FALSE(Write(&live, "x"));
  EXPECT_EQ(CommitReplacement(&live, folder, "t"), kReplaceOpenFailed);
  // A record that is gone may begin again.
  ASSERT_EQ(BeginReplacement(&live, folder, "t"), kReplaceDone);
  ASSERT_TRUE(Write(&live, "again"));
  EXPECT_EQ(CommitReplacement(&live, folder, "t"), kReplaceDone);
  StopReplacing();
  close(folder);
  EXPECT_EQ(work.List(), std::vector<std::string>{"t"});
  EXPECT_EQ(work.Read("t"), "again");
}

// A run ended by a signal with a batch staged, replacing and new files alike, leaves the
// old files as they were and no temporary: the handler finds every one in the registry.
TEST(ReplaceUnit, SignalWithABatchStaged) {
  TempDir work;
  work.Write("a", "old a");
  work.Write("b", "old b");
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const int folder = open(work.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    signal(SIGTERM, SIG_DFL);
    StartReplacing("test");
    const char* const names[] = {"a", "b", "c", "d"};
    Replacement batch[4];
    for (int i = 0; i < 4; ++i)
      if (BeginReplacement(&batch[i], folder, names[i]) != kReplaceDone ||
          !Write(&batch[i], "half"))
        _exit(3);
    raise(SIGTERM);
    _exit(4);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
  EXPECT_EQ(work.List(), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(work.Read("a"), "old a");
}

// A signal that the program catches itself: the handler takes the temporaries away
// first, then the program's own handler gets the signal, and the program goes on. The
// old file stays as it was, and the replacement can still be rolled back.
volatile sig_atomic_t g_caught = 0;
void Caught(int) { ++g_caught; }

TEST(ReplaceUnit, ACaughtSignalStillTakesTheTemporariesAway) {
  TempDir work;
  work.Write("a", "old a");
  const int folder = open(work.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folder, 0);
  struct sigaction own, before;
  memset(&own, 0, sizeof own);
  own.sa_handler = Caught;
  sigemptyset(&own.sa_mask);
  ASSERT_EQ(sigaction(SIGUSR1, &own, &before), 0);
  StartReplacing("test");
  Replacement batch[2];
  const char* const names[] = {"a", "b"};
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(BeginReplacement(&batch[i], folder, names[i]), kReplaceDone);
    ASSERT_TRUE(Write(&batch[i], "half"));
  }
  struct sigaction guarded;
  ASSERT_EQ(sigaction(SIGUSR1, nullptr, &guarded), 0);
  EXPECT_NE(guarded.sa_handler, Caught) << "the unit guards the signal while it replaces";
  g_caught = 0;
  raise(SIGUSR1);
  EXPECT_EQ(g_caught, 1);
  // What the signal did before is back: it went on to the program's handler.
  struct sigaction after;
  ASSERT_EQ(sigaction(SIGUSR1, nullptr, &after), 0);
  EXPECT_EQ(after.sa_handler, Caught);
  EXPECT_EQ(work.List(), (std::vector<std::string>{"a"}));
  EXPECT_EQ(work.Read("a"), "old a");
  for (Replacement& replacement : batch) RollbackReplacement(&replacement);
  StopReplacing();
  ASSERT_EQ(sigaction(SIGUSR1, &before, nullptr), 0);
  close(folder);
  EXPECT_EQ(work.List(), (std::vector<std::string>{"a"}));
}

// Runs body in a child whose kernel refuses the given calls; the child's exit status is
// body's result (exit, so that what the child ran is counted like the rest). 77: the
// calls could not be refused.
int RunRefusing(const std::vector<support::Refusal>& refusals, int (*body)(const std::string&),
                const std::string& dir) {
  fflush(stdout);
  const pid_t child = fork();
  if (child == 0) {
    if (!support::RefuseCalls(refusals)) _exit(77);
    exit(body(dir));
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Replaces "a" and makes "c", as one batch; the status of each commit, "a"'s first, as
// the child's exit status: a * 10 + c.
int ReplaceAAndMakeC(const std::string& dir) {
  const int folder = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  StartReplacing("test");
  Replacement a, c;
  if (folder < 0 || BeginReplacement(&a, folder, "a") != kReplaceDone ||
      BeginReplacement(&c, folder, "c") != kReplaceDone || !Write(&a, "new a") ||
      !Write(&c, "new c"))
    return 99;
  const int status = CommitReplacement(&a, folder, "a") * 10 + CommitReplacement(&c, folder, "c");
  StopReplacing();
  return status;
}

// Steps the system refuses at the commit: the old file stays where the new one cannot
// be made what it was or durable, a new file without its name leaves nothing, and a
// system without unnamed files or a no-replace rename still gets both files in place.
TEST(ReplaceUnit, StepsTheSystemRefuses) {
  if (!support::CanRefuseCalls()) GTEST_SKIP() << "no seccomp here";
  const support::Refusal kNoUnnamed = {SYS_openat, EOPNOTSUPP, (uint32_t)O_TMPFILE,
                                       (uint32_t)O_TMPFILE};
  const struct {
    const char* what;
    std::vector<support::Refusal> refusals;
    ReplaceStatus a, c;
    std::vector<std::string> files;
    const char* a_text;
  } kCases[] = {
      {"no mode can be set",
       {{SYS_fchmod, EPERM}},
       kReplaceOpenFailed,
       kReplaceDone,
       {"a", "c"},
       "old a"},
      {"the disk fails the flush",
       {{SYS_fsync, EIO}},
       kReplaceWriteFailed,
       kReplaceDone,
       {"a", "c"},
       "old a"},
      {"named temporaries", {kNoUnnamed}, kReplaceDone, kReplaceDone, {"a", "c"}, "new a"},
      {"named, and no rename that keeps a newcomer",
       {kNoUnnamed, {SYS_renameat2, ENOSYS}},
       kReplaceDone,
       kReplaceDone,
       {"a", "c"},
       "new a"},
      {"named, and no second link either",
       {kNoUnnamed, {SYS_renameat2, EINVAL}, {SYS_linkat, EPERM}},
       kReplaceDone,
       kReplaceRenameFailed,
       {"a"},
       "new a"},
      {"a deferred write error at the close",
       {{SYS_close, EIO}},
       kReplaceWriteFailed,
       kReplaceWriteFailed,
       {"a"},
       "old a"},
      {"named, and a deferred write error at the close",
       {kNoUnnamed, {SYS_close, EIO}},
       kReplaceWriteFailed,
       kReplaceWriteFailed,
       {"a"},
       "old a"},
      // An older kernel, and a system without /proc: asked another way.
      {"no faccessat2",
       {{SYS_faccessat2, ENOSYS}},
       kReplaceDone,
       kReplaceDone,
       {"a", "c"},
       "new a"},
      {"no /proc", {{SYS_llistxattr, ENOENT}}, kReplaceDone, kReplaceDone, {"a", "c"}, "new a"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    TempDir work;
    work.Write("a", "old a");
    // The user's own attribute goes over to the new file, where the file system has them.
    const bool attribute = setxattr(work.Path("a").c_str(), "user.kept", "yes", 3, 0) == 0;
    const int status = RunRefusing(c.refusals, ReplaceAAndMakeC, work.path());
    if (status == 77) GTEST_SKIP() << "seccomp refused here";
    EXPECT_EQ(status, c.a * 10 + c.c);
    EXPECT_EQ(work.List(), c.files);
    EXPECT_EQ(work.Read("a"), c.a_text);
    if (c.c == kReplaceDone) {
      EXPECT_EQ(work.Read("c"), "new c");
    }
    char kept[8] = {};
    if (attribute) {
      EXPECT_EQ(getxattr(work.Path("a").c_str(), "user.kept", kept, sizeof kept), 3);
      EXPECT_STREQ(kept, "yes");
    }
  }
}

// A signal with a batch of named temporaries staged (a file system without unnamed
// files): the handler removes each one by its name.
int StageAndSignal(const std::string& dir) {
  const int folder = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  signal(SIGTERM, SIG_DFL);
  StartReplacing("test");
  const char* const names[] = {"a", "b", "c", "d"};
  Replacement batch[4];
  for (int i = 0; i < 4; ++i)
    if (BeginReplacement(&batch[i], folder, names[i]) != kReplaceDone || !Write(&batch[i], "half"))
      return 3;
  raise(SIGTERM);
  return 4;
}

TEST(ReplaceUnit, SignalWithNamedTemporariesStaged) {
  if (!support::CanRefuseCalls()) GTEST_SKIP() << "no seccomp here";
  TempDir work;
  work.Write("a", "old a");
  work.Write("b", "old b");
  const int status =
      RunRefusing({{SYS_openat, EOPNOTSUPP, (uint32_t)O_TMPFILE, (uint32_t)O_TMPFILE}},
                  StageAndSignal, work.path());
  if (status == 77) GTEST_SKIP() << "seccomp refused here";
  EXPECT_EQ(status, 128 + SIGTERM);
  EXPECT_EQ(work.List(), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(work.Read("a"), "old a");
}

// New files at free names: one written in one call is made under its own name, one of
// more writes has no name until its commit; both are on the registry while written, so
// a signal leaves neither, and a name that is taken is said with what stands there.
int MakeNewFilesAndSignal(const std::string& dir) {
  const int folder = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  signal(SIGTERM, SIG_DFL);
  StartReplacing("test");
  Replacement taken, once, many;
  if (folder < 0 || BeginNewFile(&taken, folder, "d", true) != kReplaceExists ||
      taken.holder != kHoldsFolder || taken.state == kReplacementActive)
    return 3;
  if (BeginNewFile(&once, folder, "once", true) != kReplaceDone || !Write(&once, "half") ||
      BeginNewFile(&many, folder, "many", false) != kReplaceDone || !Write(&many, "half"))
    return 4;
  raise(SIGTERM);
  return 5;
}

TEST(ReplaceUnit, NewFilesAreOnTheRegistryWhileWritten) {
  TempDir work;
  ASSERT_EQ(mkdir(work.Path("d").c_str(), 0777), 0);
  fflush(stdout);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) _exit(MakeNewFilesAndSignal(work.path()));
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
  EXPECT_EQ(work.List(), (std::vector<std::string>{"d"}));

  const int folder = open(work.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folder, 0);
  StartReplacing("test");
  Replacement once, many;
  ASSERT_EQ(BeginNewFile(&once, folder, "once", true), kReplaceDone);
  ASSERT_EQ(BeginNewFile(&many, folder, "many", false), kReplaceDone);
  ASSERT_TRUE(Write(&once, "one write"));
  ASSERT_TRUE(Write(&many, "first, ") && Write(&many, "second"));
  EXPECT_EQ(work.List(), (std::vector<std::string>{"d", "once"}));
  EXPECT_EQ(CommitReplacement(&once, folder, "once"), kReplaceDone);
  EXPECT_EQ(CommitReplacement(&many, folder, "many"), kReplaceDone);
  // A file that took the name of a new one meanwhile stays.
  Replacement late;
  ASSERT_EQ(BeginNewFile(&late, folder, "late", false), kReplaceDone);
  work.Write("late", "newcomer");
  EXPECT_EQ(CommitReplacement(&late, folder, "late"), kReplaceExists);
  StopReplacing();
  close(folder);
  EXPECT_EQ(work.List(), (std::vector<std::string>{"d", "late", "many", "once"}));
  EXPECT_EQ(work.Read("once"), "one write");
  EXPECT_EQ(work.Read("many"), "first, second");
  EXPECT_EQ(work.Read("late"), "newcomer");
}

} // namespace

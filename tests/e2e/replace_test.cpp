// Replacing a file as velkat does it, seen from outside: what may stand at the name, the
// temporary's mode and the flush in a trace of the run, owners kept, and the signals
// that end a run in the middle of a copy.
#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ptrace.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <sys/xattr.h>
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

// A temporary that will replace a file is made readable by its owner alone and gets its
// final bits only after the last byte; its data is flushed before the rename. A new file
// is created as fopen creates it (0666, the umask deciding), never narrowed, never
// flushed, and takes its name by a link, which replaces nothing.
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
    // A file without a name where the system makes one, else a named temporary.
    const char* mode = existing ? "0600" : "0666";
    int created = Find(trace, 0, {"openat(", "O_TMPFILE", mode});
    if (created < 0) created = Find(trace, 0, {"openat(", ".velkat-", "O_CREAT|O_EXCL", mode});
    ASSERT_GE(created, 0) << all;
    const int narrowed = Find(trace, (size_t)created, {"fchmod("});
    const int flushed = Find(trace, 0, {"fsync("});
    if (existing) {
      const int renamed = Find(trace, (size_t)created, {"rename", ".velkat-", "\"t\""});
      ASSERT_GT(narrowed, created) << all;
      EXPECT_NE(trace[(size_t)narrowed].find("0640"), std::string::npos) << all;
      EXPECT_GT(flushed, narrowed) << all;
      EXPECT_GT(renamed, flushed) << all;
    } else {
      int named = Find(trace, (size_t)created, {"linkat(", "\"t\""});
      if (named < 0) named = Find(trace, (size_t)created, {"renameat2(", "\"t\"", "NOREPLACE"});
      EXPECT_GT(named, created) << all;
      EXPECT_EQ(narrowed, -1) << all;
      EXPECT_EQ(flushed, -1) << all;
      EXPECT_EQ(Find(trace, 0, {"fdatasync("}), -1) << all;
    }
    struct stat info;
    ASSERT_EQ(stat(work.Path("t").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, existing ? 0640u : 0644u);
    EXPECT_EQ(work.Read("t"), "new data\n");
  }
}

// --- Surroundings ----------------------------------------------------------------------

// Where velkat runs: as it is, or with /proc hidden under an empty file system in a
// mount namespace of its own, so that a file without a name cannot be given one through
// /proc/self/fd and every temporary is a named one.
enum Surrounding { kPlain, kProcHidden };
const char* const kSurroundingNames[] = {"plain", "/proc hidden"};
const Surrounding kSurroundings[] = {kPlain, kProcHidden};

// The command that runs velkat with args in the surrounding, without core files, after
// the shell commands of prelude.
std::vector<std::string> VelkatIn(Surrounding surrounding, const std::vector<std::string>& args,
                                  const std::string& prelude = "") {
  const std::string hide = surrounding == kProcHidden ? "mount -t tmpfs none /proc && " : "";
  std::vector<std::string> words = {"sh", "-c",
                                    "ulimit -c 0; " + prelude + hide + "exec \"$0\" \"$@\""};
  if (surrounding == kProcHidden) words.insert(words.begin(), {"unshare", "-m"});
  words.push_back(support::VelkatProgram());
  words.insert(words.end(), args.begin(), args.end());
  return words;
}

Result RunIn(Surrounding surrounding, const std::vector<std::string>& args, const std::string& dir,
             const std::string& input = "") {
  const std::vector<std::string> words = VelkatIn(surrounding, args);
  return support::Run(words[0], std::vector<std::string>(words.begin() + 1, words.end()), dir,
                      input);
}

// Whether velkat runs in the surrounding as it runs plainly (a mount namespace needs
// root; a sanitizer's start-up may need /proc).
bool Available(Surrounding surrounding) {
  if (!Native()) return false;
  if (surrounding == kPlain) return true;
  TempDir work;
  const Result hidden = RunIn(kProcHidden, {}, work.path());
  const Result plain = RunIn(kPlain, {}, work.path());
  return hidden.status == plain.status && hidden.out == plain.out && hidden.err == plain.err;
}

// The surrounding's velkat with args in dir, its output to out_path, every signal at its
// default and none blocked, as a shell would start it, traced from its first instruction
// (the child stops itself until the tracer is ready).
pid_t StartTraced(Surrounding surrounding, const std::vector<std::string>& args,
                  const std::string& dir, const std::string& out_path, const std::string& prelude) {
  std::vector<std::string> words = VelkatIn(surrounding, args, prelude);
  const pid_t pid = fork();
  if (pid != 0) return pid;
  for (int signal_number = 1; signal_number < NSIG; ++signal_number) signal(signal_number, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  if (chdir(dir.c_str()) != 0 || freopen(out_path.c_str(), "w", stdout) == nullptr) _exit(126);
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(&word[0]);
  argv.push_back(nullptr);
  if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0 || raise(SIGSTOP) != 0) _exit(125);
  execvp(argv[0], argv.data());
  _exit(127);
}

// Whether the traced process, in a system call's entry stop, is about to copy a piece of
// an entry's data: the kernel's copy, or a write of the buffer's loop.
bool CopyingAPiece(pid_t pid) {
  struct __ptrace_syscall_info call;
  if (ptrace(PTRACE_GET_SYSCALL_INFO, pid, sizeof call, &call) <= 0 ||
      call.op != PTRACE_SYSCALL_INFO_ENTRY)
    return false;
  return call.entry.nr == SYS_copy_file_range ||
         (call.entry.nr == SYS_write && call.entry.args[2] >= (64u << 10));
}

// Starts the surrounding's velkat (as StartTraced) and stops it in the middle of the copy
// of a large entry: at the second piece, so that one piece of data is in the temporary
// and the rest to come. The process is traced through its start (the shell, unshare, the
// exec) only to find that moment, and let go stopped there, with SIGSTOP; nothing waits
// on the machine's timing. The pid, or -1 when the run ended before it copied a second
// piece (*status then says how).
pid_t StartStoppedInTheCopy(Surrounding surrounding, const std::vector<std::string>& args,
                            const std::string& dir, const std::string& out_path, int* status,
                            const std::string& prelude = "") {
  const pid_t pid = StartTraced(surrounding, args, dir, out_path, prelude);
  if (pid < 0 || waitpid(pid, status, 0) != pid || !WIFSTOPPED(*status)) return -1;
  ptrace(PTRACE_SETOPTIONS, pid, nullptr,
         (void*)(long)(PTRACE_O_TRACESYSGOOD | PTRACE_O_TRACEEXEC | PTRACE_O_EXITKILL));
  int pieces = 0;
  int deliver = 0;
  for (;;) {
    if (ptrace(PTRACE_SYSCALL, pid, nullptr, (void*)(long)deliver) != 0) return -1;
    deliver = 0;
    if (waitpid(pid, status, 0) != pid) return -1;
    if (!WIFSTOPPED(*status)) return -1;
    const int stop = WSTOPSIG(*status);
    if (stop == (SIGTRAP | 0x80)) {
      if (!CopyingAPiece(pid) || ++pieces < 2) continue;
      // Pending before the tracer lets go, the stop takes the process as it returns from
      // the piece at the latest.
      kill(pid, SIGSTOP);
      if (ptrace(PTRACE_DETACH, pid, nullptr, nullptr) != 0) return -1;
      if (waitpid(pid, status, WUNTRACED) != pid || !WIFSTOPPED(*status)) return -1;
      return pid;
    }
    // The exec's own stop passes; any other signal goes on to the process.
    if (stop != SIGTRAP && stop != SIGSTOP) deliver = stop;
  }
}

// Whether the process is writing a temporary of dir: a named one in the listing, or a
// file without a name among its descriptors ("DIR/#INODE (deleted)"). With unnamed_only,
// only the second, and while no temporary has a name.
bool WritingTemporary(pid_t pid, const std::string& dir, bool unnamed_only) {
  for (const std::string& name : support::ListDirectory(dir))
    if (name.rfind(".velkat-", 0) == 0) return !unnamed_only;
  const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  for (const std::string& fd : support::ListDirectory(fds)) {
    char target[4096];
    const ssize_t length = readlink((fds + "/" + fd).c_str(), target, sizeof target - 1);
    if (length > 0 && std::string(target, (size_t)length).rfind(dir + "/#", 0) == 0) return true;
  }
  return false;
}

// Every catchable signal whose default ends a process (the C library keeps two below
// SIGRTMIN for itself), and SIGKILL where temporaries have no name.
std::vector<int> EndingSignals(Surrounding surrounding) {
  std::vector<int> signals;
  for (int signal_number = 1; signal_number < SIGRTMIN; ++signal_number) {
    switch (signal_number) {
    case SIGCHLD:
    case SIGCONT:
    case SIGURG:
    case SIGWINCH:
    case SIGTSTP:
    case SIGTTIN:
    case SIGTTOU:
    case SIGSTOP:
    case SIGXFSZ: continue;
    case SIGKILL:
      if (surrounding == kProcHidden) continue;
    }
    if (signal_number < 32) signals.push_back(signal_number);
  }
  for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; ++signal_number)
    signals.push_back(signal_number);
  return signals;
}

bool Sanitized() { return getenv("ASAN_OPTIONS") != nullptr; }

// A file that should be small, whole; a large one (an entry of gigabytes written where
// it should not be) only by its size.
std::string SmallFile(const TempDir& dir, const std::string& name) {
  struct stat info;
  if (stat(dir.Path(name).c_str(), &info) != 0) return "(absent)";
  if (info.st_size > (1 << 20)) return "(" + std::to_string(info.st_size) + " bytes)";
  return dir.Read(name);
}

// Each ending signal, sent while velkat writes an entry of 3 GiB over an existing file,
// with unnamed and with named temporaries: the run ends by that signal, nothing but the
// old file stays, and it holds its old bytes. Under a sanitizer, whose own handler
// reports a fault signal and exits, only the files are compared for those.
TEST_F(ReplaceTest, SignalsThatEndARunInTheMiddleOfALargeCopy) {
  const std::string package = packages_.Path("big.yat");
  ASSERT_TRUE(builder::WriteHoleEntry(package, "c:\\big.bin", 3u << 30, 4096));
  std::string old(10000, '\0');
  for (size_t i = 0; i < old.size(); ++i) old[i] = (char)(i * 31 + 7);
  for (const Surrounding surrounding : kSurroundings) {
    SCOPED_TRACE(kSurroundingNames[surrounding]);
    if (!Available(surrounding)) continue;
    TempDir scratch;
    for (const int signal_number : EndingSignals(surrounding)) {
      SCOPED_TRACE(strsignal(signal_number));
      TempDir work;
      work.Write("big.bin", old);
      int status = 0;
      const pid_t pid = StartStoppedInTheCopy(surrounding, {"ey", package, "big.bin"}, work.path(),
                                              scratch.Path("out"), &status);
      ASSERT_GT(pid, 0) << "the run ended before its copy: " << status;
      // Where temporaries have no name, this one has none yet (SIGKILL would rightly
      // leave a name given for a moment at the commit).
      EXPECT_TRUE(WritingTemporary(pid, work.path(), surrounding == kPlain));
      kill(pid, signal_number);
      kill(pid, SIGCONT);
      waitpid(pid, &status, 0);
      const bool fault = signal_number == SIGSEGV || signal_number == SIGBUS ||
                         signal_number == SIGFPE || signal_number == SIGILL;
      if (!(fault && Sanitized())) {
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number) << status;
      }
      EXPECT_EQ(work.List(), std::vector<std::string>{"big.bin"});
      EXPECT_TRUE(SmallFile(work, "big.bin") == old);
    }
  }
}

// A signal that the caller set to be ignored, as nohup does with SIGHUP, stays ignored:
// in the middle of a copy it ends nothing, and the file is replaced in full.
TEST_F(ReplaceTest, SignalThatTheCallerIgnoresEndsNothing) {
  const uint32_t length = 256u << 20;
  const std::string package = packages_.Path("big.yat");
  ASSERT_TRUE(builder::WriteHoleEntry(package, "c:\\big.bin", length, 4096));
  for (const Surrounding surrounding : kSurroundings) {
    SCOPED_TRACE(kSurroundingNames[surrounding]);
    if (!Available(surrounding)) continue;
    TempDir scratch;
    TempDir work;
    work.Write("big.bin", "old");
    int status = 0;
    const pid_t pid = StartStoppedInTheCopy(surrounding, {"ey", package, "big.bin"}, work.path(),
                                            scratch.Path("out"), &status, "trap '' HUP; ");
    ASSERT_GT(pid, 0) << "the run ended before its copy: " << status;
    kill(pid, SIGHUP);
    kill(pid, SIGCONT);
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(work.List(), std::vector<std::string>{"big.bin"});
    struct stat info;
    ASSERT_EQ(stat(work.Path("big.bin").c_str(), &info), 0);
    EXPECT_EQ(info.st_size, (off_t)length);
  }
}

// A file that appears at a free name while the entry is copied stays, and the run says
// that the name could not be written: the temporary takes a free name only by a step
// that replaces nothing (a link, or a rename that refuses to replace).
TEST_F(ReplaceTest, FileThatAppearsDuringTheCopyStays) {
  const std::string package = packages_.Path("big.yat");
  ASSERT_TRUE(builder::WriteHoleEntry(package, "c:\\big.bin", 1u << 30, 4096));
  for (const Surrounding surrounding : kSurroundings) {
    SCOPED_TRACE(kSurroundingNames[surrounding]);
    if (!Available(surrounding)) continue;
    TempDir work;
    TempDir scratch;
    int status = 0;
    const pid_t pid = StartStoppedInTheCopy(surrounding, {"e", package, "big.bin"}, work.path(),
                                            scratch.Path("out"), &status);
    ASSERT_GT(pid, 0) << "the run ended before its copy: " << status;
    work.Write("big.bin", "newcomer");
    kill(pid, SIGCONT);
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    std::string out;
    support::ReadFile(scratch.Path("out"), &out);
    EXPECT_EQ(out, kBanner + "Unpacking big.bin ... " + kRefused);
    EXPECT_EQ(work.List(), std::vector<std::string>{"big.bin"});
    EXPECT_EQ(SmallFile(work, "big.bin"), "newcomer");
  }
}

// --- What a file keeps -----------------------------------------------------------------

// The ACL of a file as getfacl shows it, numeric, without the header; "" when it fails.
std::string Acl(const std::string& path) {
  const Result r = support::Run("getfacl", {"--omit-header", "-n", path}, "/");
  return r.status == 0 ? r.out : "";
}

bool AclsWork(const TempDir& dir) {
  dir.Write("probe", "");
  return support::Run("setfacl", {"-m", "u:65534:r", dir.Path("probe")}, "/").status == 0 &&
         unlink(dir.Path("probe").c_str()) == 0;
}

// A folder's default ACL decides a new file's ACL and bits exactly as for a file that a
// program makes with fopen there; the umask (022) does not narrow it.
TEST_F(ReplaceTest, DefaultAclOfTheFolderDecidesANewFile) {
  for (const Surrounding surrounding : kSurroundings) {
    SCOPED_TRACE(kSurroundingNames[surrounding]);
    if (!Available(surrounding)) continue;
    TempDir work;
    if (!AclsWork(work)) GTEST_SKIP() << "needs setfacl and a file system with ACLs";
    ASSERT_EQ(support::Run("setfacl",
                           {"-d", "-m", "u::rwx,u:65534:rw,g::---,m::rwx,o::---", work.path()}, "/")
                  .status,
              0);
    ASSERT_EQ(support::Run("sh", {"-c", "umask 022; : > made-by-open"}, work.path()).status, 0);
    const Result r = RunIn(surrounding, {"ey", package_, "t"}, work.path());
    ASSERT_EQ(r.out, kBanner + "Unpacking t ... OK\n");
    struct stat made;
    struct stat reference;
    ASSERT_EQ(stat(work.Path("t").c_str(), &made), 0);
    ASSERT_EQ(stat(work.Path("made-by-open").c_str(), &reference), 0);
    EXPECT_EQ(made.st_mode, reference.st_mode);
    EXPECT_EQ(Acl(work.Path("t")), Acl(work.Path("made-by-open")));
    EXPECT_NE(Acl(work.Path("t")).find("user:65534:rw-"), std::string::npos);
  }
}

// A replaced file keeps an ACL entry that refuses a user and an attribute of the user's
// own, with unnamed and with named temporaries.
TEST_F(ReplaceTest, ReplacedFileKeepsItsAclAndAttributes) {
  for (const Surrounding surrounding : kSurroundings) {
    SCOPED_TRACE(kSurroundingNames[surrounding]);
    if (!Available(surrounding)) continue;
    TempDir work;
    if (!AclsWork(work)) GTEST_SKIP() << "needs setfacl and a file system with ACLs";
    work.Write("t", "old");
    const std::string t = work.Path("t");
    ASSERT_EQ(chmod(t.c_str(), 0644), 0);
    ASSERT_EQ(support::Run("setfacl", {"-m", "u:65534:---", t}, "/").status, 0);
    ASSERT_EQ(setxattr(t.c_str(), "user.note", "kept", 4, 0), 0);
    const std::string acl = Acl(t);
    const Result r = RunIn(surrounding, {"ey", package_, "t"}, work.path());
    EXPECT_EQ(r.out, kBanner + "Unpacking t ... OK\n");
    EXPECT_EQ(work.Read("t"), "new data\n");
    EXPECT_EQ(Acl(t), acl);
    char note[16] = {};
    EXPECT_EQ(getxattr(t.c_str(), "user.note", note, sizeof note), 4);
    EXPECT_STREQ(note, "kept");
  }
}

// As root, a replaced program loses what would let the package's code run with more
// than its user's rights, or pass for the old bytes: its file capabilities and every
// other attribute of security.* and trusted.*; its ACL and the user's own attribute
// stay. With unnamed and with named temporaries.
TEST_F(ReplaceTest, ReplacedFileKeepsNoPrivilegeLabelOrSeal) {
  if (!Native() || geteuid() != 0) GTEST_SKIP() << "needs root and the native velkat";
  for (const Surrounding surrounding : kSurroundings) {
    SCOPED_TRACE(kSurroundingNames[surrounding]);
    if (!Available(surrounding)) continue;
    TempDir work;
    work.Write("t", "old");
    const std::string t = work.Path("t");
    ASSERT_EQ(chmod(t.c_str(), 0755), 0);
    if (support::Run("setcap", {"cap_setuid,cap_dac_override+ep", t}, "/").status != 0)
      GTEST_SKIP() << "needs setcap and a file system with capabilities";
    ASSERT_NE(support::Run("getcap", {t}, "/").out, "");
    ASSERT_EQ(setxattr(t.c_str(), "trusted.note", "old", 3, 0), 0);
    ASSERT_EQ(setxattr(t.c_str(), "user.note", "kept", 4, 0), 0);
    const bool acls = AclsWork(work);
    if (acls) {
      ASSERT_EQ(support::Run("setfacl", {"-m", "u:65534:r--", t}, "/").status, 0);
    }
    const std::string acl = acls ? Acl(t) : "";
    const Result r = RunIn(surrounding, {"ey", package_, "t"}, work.path());
    EXPECT_EQ(r.out, kBanner + "Unpacking t ... OK\n");
    EXPECT_EQ(work.Read("t"), "new data\n");
    EXPECT_EQ(support::Run("getcap", {t}, "/").out, "");
    char value[64] = {};
    EXPECT_LT(getxattr(t.c_str(), "security.capability", value, sizeof value), 0);
    EXPECT_LT(getxattr(t.c_str(), "trusted.note", value, sizeof value), 0);
    EXPECT_EQ(getxattr(t.c_str(), "user.note", value, sizeof value), 4);
    EXPECT_STREQ(value, "kept");
    if (acls) {
      EXPECT_EQ(Acl(t), acl);
    }
    struct stat info;
    ASSERT_EQ(stat(t.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0755u);
  }
}

// Root replacing another user's file leaves it that user's, with its bits; a user who
// is no owner but a member of the file's group keeps the group (the owner cannot be
// given away). setpriv runs velkat as user 65534 with the file's group among its own.
TEST_F(ReplaceTest, ReplacedFileKeepsItsOwnerAndGroup) {
  if (!Native() || geteuid() != 0) GTEST_SKIP() << "needs root and the native velkat";
  const bool setpriv = support::Run("setpriv", {"--version"}, "/").status == 0;
  struct Case {
    const char* who;
    std::vector<std::string> before; // what runs velkat
    unsigned owner, group;           // the file's before
    unsigned owner_after;
  } cases[] = {
      {"root", {}, 65534, 65534, 65534},
      {"a member of the group",
       {"setpriv", "--reuid=65534", "--regid=65534", "--groups=4242", "--"},
       0,
       4242,
       65534},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.who);
    if (!c.before.empty() && !setpriv) continue;
    TempDir work;
    ASSERT_EQ(chmod(work.path().c_str(), 0777), 0);
    ASSERT_EQ(chmod(packages_.path().c_str(), 0755), 0);
    work.Write("t", "old");
    ASSERT_EQ(chown(work.Path("t").c_str(), c.owner, c.group), 0);
    ASSERT_EQ(chmod(work.Path("t").c_str(), 0664), 0);
    std::vector<std::string> words = c.before;
    words.push_back(support::VelkatProgram());
    for (const char* arg : {"ey", package_.c_str(), "t"}) words.push_back(arg);
    const Result r = support::Run(
        words[0], std::vector<std::string>(words.begin() + 1, words.end()), work.path());
    EXPECT_EQ(r.out, kBanner + "Unpacking t ... OK\n");
    struct stat info;
    ASSERT_EQ(stat(work.Path("t").c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, c.owner_after);
    EXPECT_EQ(info.st_gid, c.group);
    EXPECT_EQ(info.st_mode & 07777, 0664u);
    EXPECT_EQ(work.Read("t"), "new data\n");
  }
}

// A running program's file cannot be opened for writing (ETXTBSY), but a rename does not
// write it: it is replaced, and keeps its bits.
TEST_F(ReplaceTest, RunningProgramsFileIsReplaced) {
  if (!Native()) GTEST_SKIP() << "the native velkat only";
  TempDir work;
  std::string program;
  ASSERT_TRUE(support::ReadFile("/bin/sleep", &program));
  work.Write("t", program);
  ASSERT_EQ(chmod(work.Path("t").c_str(), 0755), 0);
  const pid_t running = fork();
  ASSERT_GE(running, 0);
  if (running == 0) {
    execl(work.Path("t").c_str(), "t", "30", (char*)nullptr);
    _exit(127);
  }
  bool busy = false;
  for (int tries = 0; tries < 2000 && !busy; ++tries) {
    const int fd = open(work.Path("t").c_str(), O_WRONLY);
    busy = fd < 0 && errno == ETXTBSY;
    if (fd >= 0) close(fd);
    if (!busy) usleep(1000);
  }
  const Result r = support::Velkat({"ey", package_, "t"}, work.path());
  kill(running, SIGKILL);
  waitpid(running, nullptr, 0);
  if (!busy) GTEST_SKIP() << "this kernel lets a running program's file be written";
  EXPECT_EQ(r.out, kBanner + "Unpacking t ... OK\n");
  EXPECT_EQ(work.Read("t"), "new data\n");
  struct stat info;
  ASSERT_EQ(stat(work.Path("t").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0755u);
}

} // namespace

// velkat started in hostile surroundings: standard streams closed, output that cannot
// be written, a terminal shown names full of control bytes, and a sparse package that
// would buy a huge memory budget with its size.
#include <gtest/gtest.h>

#include <signal.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "package/layout.h"
#include "tests/builder/package_builder.h"
#include "tests/support/files.h"
#include "tests/support/run.h"

namespace {

using support::RunOptions;
using support::StreamKind;
using support::TempDir;
using support::UnderRunner;
using support::UnderWindows;

const std::string kOutputError = "Error writing standard output.\n";
const std::string kQuestion = "File already exists. Overwrite (y/a/n/s)? ";

class SurroundingsTest : public ::testing::Test {
protected:
  void SetUp() override {
    builder::Description d;
    d.files = {builder::MakeFile("c:\\a", {"new a\n"}), builder::MakeFile("c:\\b", {"new b\n"})};
    // Large enough that the listing does not fit in one buffer of standard output.
    for (int i = 0; i < 2000; ++i)
      d.files.push_back(builder::MakeFile("c:\\more\\file" + std::to_string(i) + ".txt", {"x"}));
    // Read as input, the package answers y: after its structure come the data, and
    // most of them are y.
    d.files.push_back(builder::MakeFile("c:\\yes", {std::string(1 << 20, 'y')}));
    package_ = pkg_dir_.Path("p.yat");
    pkg_dir_.Write("p.yat", builder::Build(d));
  }
  TempDir pkg_dir_;
  TempDir work_;
  std::string package_;
};

// Output that cannot be written in full ends with status 2 and the one line on standard
// error; a run that ends 1 anyway keeps its status. A reader that leaves with SIGPIPE
// as it comes ends the run quietly, as any filter ends.
TEST_F(SurroundingsTest, OutputThatCannotBeWritten) {
  struct Case {
    const char* what;
    StreamKind out;
    std::vector<std::string> args;
    int status;
    int signal;
    std::string err;
    bool windows; // the check can be made under Wine too
  } cases[] = {
      {"closed", StreamKind::kClosed, {"l", package_}, 2, 0, kOutputError, false},
      {"full", StreamKind::kFull, {"l", package_}, 2, 0, kOutputError, true},
      {"full, quiet short listing", StreamKind::kFull, {"lsq", package_}, 2, 0, kOutputError, true},
      {"full, usage", StreamKind::kFull, {"l"}, 1, 0, kOutputError, true},
      {"full, unreadable package",
       StreamKind::kFull,
       {"l", "missing.yat"},
       2,
       0,
       kOutputError,
       true},
      {"reader gone, SIGPIPE ignored",
       StreamKind::kReaderGone,
       {"l", package_},
       2,
       0,
       kOutputError,
       true},
      {"reader gone, SIGPIPE", StreamKind::kBrokenPipe, {"l", package_}, -1, SIGPIPE, "", false},
  };
  for (const Case& c : cases) {
    if (UnderRunner() && !c.windows) continue;
    RunOptions s;
    s.out = c.out;
    const support::Result o = support::Velkat(c.args, work_.path(), "", s);
    EXPECT_EQ(o.status, c.status) << c.what;
    EXPECT_EQ(o.signal, c.signal) << c.what;
    EXPECT_EQ(o.err, c.err) << c.what;
  }
  EXPECT_TRUE(work_.List().empty());
}

// Writable output gets nothing on standard error, also with standard input closed.
TEST_F(SurroundingsTest, NothingOnStandardErrorWhenOutputIsWritten) {
  RunOptions s;
  s.in = StreamKind::kClosed;
  const support::Result o = support::Velkat({"ls", package_}, work_.path(), "", s);
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(o.out.find("Velkat "), 0u);
  EXPECT_NE(o.out.find("\nfile1999.txt\n"), std::string::npos);
}

// With standard input closed the package must not take its place: each question is
// answered n by the end of input, not y by the package's bytes, and the copies read
// the right data.
TEST_F(SurroundingsTest, ClosedInputAnswersNo) {
  work_.Write("a", "old a\n");
  work_.Write("b", "old b\n");
  RunOptions s;
  s.in = StreamKind::kClosed;
  const support::Result o =
      support::Velkat({"e", package_, "a", "b", "file7.txt"}, work_.path(), "", s);
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.err, "");
  const std::string asked = "Unpacking a ... " + kQuestion;
  const size_t first = o.out.find(asked);
  ASSERT_NE(first, std::string::npos) << o.out;
  EXPECT_NE(o.out.find("Unpacking b ... " + kQuestion, first), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("Unpacking file7.txt ... OK\n"), std::string::npos) << o.out;
  EXPECT_EQ(work_.Read("a"), "old a\n");
  EXPECT_EQ(work_.Read("b"), "old b\n");
  EXPECT_EQ(work_.Read("file7.txt"), "x");
}

// With standard output closed, an extracted file must not take its place: the file
// holds its data and nothing of the progress text, and the run says that its output
// was lost.
TEST_F(SurroundingsTest, ClosedOutputIsNoFileOfOurs) {
  if (UnderWindows()) GTEST_SKIP() << "started without standard output, Windows runs on";
  RunOptions s;
  s.out = StreamKind::kClosed;
  const support::Result o = support::Velkat({"e", package_, "a", "b"}, work_.path(), "", s);
  EXPECT_EQ(o.status, 2);
  EXPECT_EQ(o.err, kOutputError);
  EXPECT_EQ(work_.Read("a"), "new a\n");
  EXPECT_EQ(work_.Read("b"), "new b\n");
}

// Names with escape sequences and other control bytes: a terminal is shown '?' for
// each of them, in the listing, the short listing and "Unpacking NAME ... "; a pipe gets
// the bytes unchanged.
// Under Wine the console in between adds sequences of its own (the cursor hidden while
// it draws) and converts the bytes above 0x7F; what it is given is checked by the rest.
TEST(Terminal, ControlBytesOfNamesAreShownAsQuestionMarks) {
  const std::string title = "\x1b]2;owned\x07";
  const std::string clear = "\x1b[2J";
  std::string every;
  for (int c = 1; c < 0x20; ++c) every += (char)c;
  every += "\x7f";
  builder::Description d;
  d.files = {builder::MakeFile("c:\\" + title + "t.txt", {"1"}),
             builder::MakeFile(clear + "c", {"22"}),
             builder::MakeFile("c:\\e" + every + "\x80\xff~v", {"333"})};
  TempDir dir;
  dir.Write("p.yat", builder::Build(d));
  const std::string shown = "?]2;owned?t.txt\n?[2Jc\ne" + std::string(32, '?');

  struct Case {
    const char* command;
    std::string piped;
    std::string shown;
    bool windows;
    std::string name; // for extraction
  } cases[] = {
      {"lsq", title + "t.txt\n" + clear + "c\n" + "e" + every + "\x80\xff~v\n",
       shown + (UnderRunner() ? "" : "\x80\xff~v\n"), true, ""},
      // The padded column keeps its width: 50 bytes of name, then the numbers.
      {"lq", "", "?[2Jc" + std::string(45, ' ') + "         2     0 FF   \n", false, ""},
      // The name as typed is the user's own; the one shown comes from the package.
      {"ey", "", "Unpacking ?]2;owned?t.txt ... ", true, "T.TXT"},
  };
  const std::vector<std::string> words = support::VelkatCommand();
  for (const Case& c : cases) {
    if (UnderRunner() && !c.windows) continue;
    std::vector<std::string> args(words.begin() + 1, words.end());
    args.insert(args.end(), {c.command, "p.yat"});
    if (!c.name.empty()) args.push_back(title + c.name);
    int master = -1;
    const pid_t pid = support::StartOnTerminal(words[0], args, dir.path(), &master);
    ASSERT_GE(pid, 0);
    std::string screen;
    const int status = support::FinishOnTerminal(pid, master, &screen);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.command;
    // The terminal turns each line end into CR LF.
    for (const char* drawing : {"\x1b[?25l", "\x1b[?25h"})
      for (size_t at; UnderRunner() && (at = screen.find(drawing)) != std::string::npos;)
        screen.erase(at, strlen(drawing));
    std::string lines;
    for (char ch : screen)
      if (ch != '\r') lines += ch;
    for (char ch : lines)
      EXPECT_TRUE(ch == '\n' || ((unsigned char)ch >= 0x20 && ch != 0x7f))
          << c.command << ": byte " << (int)(unsigned char)ch << " reached the terminal";
    EXPECT_NE(lines.find(c.shown), std::string::npos) << c.command << ": " << lines;
    if (!c.piped.empty()) {
      const support::Result piped = support::Velkat({c.command, "p.yat"}, dir.path());
      EXPECT_EQ(piped.out, c.piped) << c.command;
    }
    if (!c.name.empty()) {
      const support::Result piped =
          support::Velkat({c.command, "p.yat", title + c.name}, dir.path());
      EXPECT_NE(piped.out.find("Unpacking " + title + "t.txt ... "), std::string::npos)
          << piped.out;
    }
  }
}

// A sparse file of 64 GiB whose 65,535 records share one name of 64 MiB: without an
// absolute cap its size would buy a budget of a terabyte, and every record a copy of
// the name. The load stops at the cap, well before memory runs out.
TEST(SparsePackage, NameAmplificationStopsAtTheAbsoluteCap) {
  const uint32_t kRecords = 65535;
  const uint32_t kNameLength = 64u << 20;
  const uint32_t languages = kHeaderSize;
  const uint32_t components = languages + 2;
  const uint32_t files = components + 8;
  const uint32_t name = 4u << 20; // after the records; a hole, as is the rest
  std::vector<unsigned char> bytes(files + (size_t)kRecords * FileRecordSize(0, 1), 0);
  builder::PutU32(bytes, kHeaderFirstUid, kFirstUid);
  builder::PutU32(bytes, kHeaderSecondUid, kSecondUid);
  bytes[kHeaderLanguageCount] = 1;
  bytes[kHeaderFileCount] = 0xFF;
  bytes[kHeaderFileCount + 1] = 0xFF;
  builder::PutU32(bytes, kHeaderLanguagesOffset, languages);
  builder::PutU32(bytes, kHeaderFilesOffset, files);
  builder::PutU32(bytes, kHeaderComponentNameOffset, components);
  for (uint32_t i = 0; i < kRecords; ++i) {
    const uint32_t record = files + i * FileRecordSize(0, 1);
    builder::PutU32(bytes, record + kRecordDestNameLength, kNameLength);
    builder::PutU32(bytes, record + kRecordDestNameOffset, name);
  }
  TempDir dir;
  dir.Write("sparse.yat", bytes);
  ASSERT_EQ(truncate(dir.Path("sparse.yat").c_str(), (off_t)64 << 30), 0);

  RunOptions s;
  // The sanitizer reserves terabytes of address space for its shadow memory, and a Wine
  // process holds its own; the limit and the figure are velkat's alone natively.
#if defined(__SANITIZE_ADDRESS__)
  const bool measured = false;
#else
  const bool measured = !UnderRunner();
#endif
  if (measured) s.address_space = 4ll << 30;
  const support::Result o = support::Velkat({"l", "sparse.yat"}, dir.path(), "", s);
  EXPECT_EQ(o.status, 2);
  EXPECT_NE(o.out.find("Cannot read header. File is corrupt.\n"), std::string::npos) << o.out;
  if (measured) {
    EXPECT_LT(o.peak_rss_kib, 320 * 1024);
  }
}

} // namespace

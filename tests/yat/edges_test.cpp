// yat at its edges on POSIX, run as a user or an attacker runs it: standard streams
// closed at the start, packages that are no regular file, standard input as the
// package, and names with control characters in the messages.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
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

} // namespace

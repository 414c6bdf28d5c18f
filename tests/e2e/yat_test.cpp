// yat as a user and a script meet it: arguments, standard output byte for byte, standard
// error, the exit status; the JSON read back by Python's json module and by jq.
#include <gtest/gtest.h>

#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "fuzz/json_check.h"
#include "tests/builder/package_builder.h"
#include "tests/support/fields.h"
#include "tests/support/files.h"
#include "tests/support/run.h"
#include "velkat_version.h"

namespace {

using support::Result;
using support::TempDir;

// YAT names the program under test when set (and YAT_RUNNER, such as "wine", goes
// before it); otherwise the one of this build.
std::string YatProgram() {
  // An empty YAT counts as unset, so `YAT= ./tests` still runs the program of this build. The
  // chosen pointer is copied into the returned string at once, so a later setenv cannot change it.
  const char* yat = getenv("YAT");
  return yat != nullptr && *yat != '\0' ? yat : YAT_PATH;
}

// The run starts in dir, so tests name packages by bare file names, and messages that quote the
// path stay the same wherever the temporary directory lies. Standard input is empty.
Result Yat(const std::vector<std::string>& args, const std::string& dir,
           const support::RunOptions& options = support::RunOptions()) {
  return support::Run(YatProgram(), args, dir, "", options);
}

// Gives 255 bytes. Zero is left out because a zero byte ends a name early; that case has a test of
// its own.
std::string EveryByte() {
  std::string bytes;
  // The counter is an int, since an unsigned char would wrap from 255 to 0 and never reach 256.
  for (int c = 1; c < 256; ++c) bytes += (char)c;
  return bytes;
}

// The package of most tests: three languages whose codes are 3, 1 and 2 in that order,
// two requisites and the component named in each, names that hold every byte from 0x01
// to 0xFF, quotes and backslashes, and variants of different lengths.
builder::Description Sample() {
  builder::Description d;
  // The order makes position and code differ on purpose: index 2 is English (code 1), while code 2
  // is French at index 3. A mix-up of --language and --language-index therefore changes the
  // result. Variants and translated names follow this same order.
  d.languages = {3, 1, 2};
  d.components = {"Komponente", "Component", "Composant"};
  d.requisites.resize(2);
  d.requisites[0].names = {"Erste", "First", "Premier"};
  // info prints these twelve bytes as stored, in hex pairs, so a change here must be made in the
  // expected text of the info test too.
  d.requisites[0].fixed = {0x10, 0x00, 0x00, 0x10, 5, 0, 0, 0, 0xAB, 0, 0, 0};
  d.requisites[1].names = {"Zweite", "Second", "Deuxi\xe8me"};
  // Tests refer to these entries by number, from 1, and by the lengths of their data: 11, 8 and 16
  // bytes for entry 1, 1 for entry 2, then 1, 2 and 3, then 8, which is 50 in all. Adding, moving
  // or resizing an entry changes expected texts in many tests.
  d.files = {
      builder::MakeFile("c:\\system\\apps\\demo\\demo.app",
                        {"german data", "english!", "french data here"}, 1),
      builder::MakeFile("c:\\" + EveryByte(), {"x"}),
      builder::MakeFile("c:\\\"quoted\"\\back\\\\slash.txt", {"a", "bb", "ccc"}, 1),
      builder::MakeFile("readme.txt", {"read me\n"}, 0, 1),
  };
  return d;
}

// The destinations as stored bytes, in the order of the entries; the expected output of most list
// and JSON tests is built from them.
std::vector<std::string> SampleDestinations() {
  std::vector<std::string> names;
  // The reference binds to a data member of the temporary description, which keeps the whole
  // temporary alive for the loop. A function returning a reference to the files would not do so in
  // older C++ standards.
  for (const builder::File& file : Sample().files) names.push_back(file.dest);
  return names;
}

// Lower-case hex, two digits a byte, the form of the _hex keys in the JSON. Names with control
// bytes can thus be compared as plain text.
std::string Hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (const char c : bytes) {
    // Where char is signed, 0xE8 is negative and would index before the table. The cast makes it
    // 232, which gives 'e' (232 >> 4 is 14) and then '8'.
    hex += kDigits[(unsigned char)c >> 4];
    hex += kDigits[(unsigned char)c & 0xF];
  }
  return hex;
}

// GoogleTest makes a new fixture object for each test, so each starts with its own directory
// holding a newly written sample.yat. The environment, however, belongs to the whole process and
// outlives a test, which is why SetUp sets the locale every time.
class YatTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The human forms decode names in a UTF-8 locale, to a pipe too: the tests say
    // which locale they mean, the C one unless they set another.
    setenv("LC_ALL", "C", 1);
    dir_.Write("sample.yat", builder::Build(Sample(), &layout_));
  }

  Result Run(const std::vector<std::string>& args) { return Yat(args, dir_.path()); }

  TempDir dir_;
  // Where Build placed the records and data of the sample. Tests that damage a package build it
  // again with this layout and overwrite single offset fields, so the rest of the package stays
  // sound and only the intended defect is met.
  builder::Layout layout_;
};

// ---- The command line ----

TEST_F(YatTest, HelpAndVersionGoToStandardOutputAndEndZero) {
  const Result version = Run({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "yat " VELKAT_VERSION "\n");
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"--help"},
                                             {"info", "--help"},
                                             {"list", "--help"},
                                             {"test", "--help"},
                                             {"extract", "--help"}}) {
    const Result help = Run(args);
    EXPECT_EQ(help.status, 0) << args[0];
    // rfind with position 0 tries only the start of the text, so this means "begins with" and
    // leaves the rest of the help free to change.
    EXPECT_EQ(help.out.rfind("Usage: yat", 0), 0u) << help.out;
    EXPECT_EQ(help.err, "");
  }
}

// Standard output that takes no write, a full disk or a pipe whose reader has gone: the
// run ends 1, also where it had nothing else to say (help, a clean package), and says
// so once; a usage error keeps its 2. A listing larger than the output's buffer meets
// the failure before the end, and the rest of it goes nowhere.
const char kCannotWrite[] = "yat: cannot write standard output\n";

// Occurrences may overlap, because the search resumes one byte after the last hit: "aa" is counted
// twice in "aaa". For the whole-line messages counted here that makes no difference.
size_t Count(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

TEST_F(YatTest, OutputThatCannotBeWrittenEndsOne) {
  // The package with 3000 entries gives the listing that outgrows the output buffer, so the write
  // fails midway; the sample's short output meets the failure only when it is flushed.
  dir_.Write("many.yat", builder::Build(builder::Synthetic(3000, 1)));
  const std::vector<std::string> kRuns[] = {
      {"--help"},
      {"--version"},
      {"extract", "--help"},
      {"extract", "-O", "sample.yat"},
      {"extract", "--dry-run", "sample.yat"},
      {"extract", "-v", "-C", "out", "many.yat"},
      {"info", "sample.yat"},
      {"info", "--json", "sample.yat"},
      {"list", "sample.yat"},
      {"list", "many.yat"},
      {"test", "sample.yat"},
  };
  for (const support::StreamKind kind :
       {support::StreamKind::kFull, support::StreamKind::kReaderGone}) {
    support::RunOptions options;
    options.out = kind;
    // Each argument list is taken by value, as the word "out" in it is replaced below and the
    // second stream kind needs the original again.
    for (std::vector<std::string> args : kRuns) {
      SCOPED_TRACE(args[0] + " " + args.back());
      // -v writes a fresh tree each time.
      TempDir fresh;
      // The literal "out" is only a placeholder here: it becomes the path of the new directory, so
      // files left by one run cannot affect the next.
      for (std::string& word : args)
        if (word == "out") word = fresh.path();
      const Result run = Yat(args, dir_.path(), options);
      EXPECT_EQ(run.status, 1) << run.err;
      // Counted rather than compared whole, since a run with -v also writes other lines to
      // standard error. Exactly one hit proves that the message is neither lost nor repeated.
      EXPECT_EQ(Count(run.err, kCannotWrite), 1u) << run.err;
    }
    // A usage error writes nothing to standard output, so the broken stream is not met and must
    // not turn the status 2 into 1.
    const Result usage = Yat({"list"}, dir_.path(), options);
    EXPECT_EQ(usage.status, 2);
    EXPECT_EQ(usage.err, "yat list: no package given; see 'yat list --help'\n");
  }
  // Standard output open for reading alone: neither the lock of its lines nor a write.
  const Result read_only = support::Run(
      "sh", {"-c", "exec \"$0\" info --json sample.yat 1<sample.yat", YatProgram()}, dir_.path());
  // `1<sample.yat` opens descriptor 1 for reading, so a write to it fails even though the
  // descriptor exists. The program's path arrives as $0, which spares quoting it inside the
  // script, and exec makes the shell's status that of yat itself.
  EXPECT_EQ(read_only.status, 1);
  EXPECT_EQ(Count(read_only.err, kCannotWrite), 1u) << read_only.err;
}

// Every failure is said on standard error, a failed write of standard output too: info,
// list and test write theirs through the same door as help and -O.
TEST_F(YatTest, EveryCommandSaysItsOutputCannotBeWritten) {
  support::RunOptions options;
  options.out = support::StreamKind::kFull;
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"info", "sample.yat"}, {"list", "sample.yat"}, {"test", "sample.yat"}}) {
    const Result run = Yat(args, dir_.path(), options);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(Count(run.err, kCannotWrite), 1u) << args[0] << ": " << run.err;
  }
}

// The cases pin whole messages. When a package is named along with a wrong language, the message
// also lists that package's languages; in the case without a package that part is left out. An
// index below 1 is refused here as a malformed option, while one merely beyond a package's
// languages ends 1 and is tested with list.
TEST_F(YatTest, UsageErrorsAreOneLineOnStandardErrorAndEndTwo) {
  const struct {
    std::vector<std::string> args;
    std::string err;
  } kCases[] = {
      {{}, "yat: no command given; see 'yat --help'\n"},
      {{"frobnicate"}, "yat: unknown command 'frobnicate'; see 'yat --help'\n"},
      {{"--frob"}, "yat: unknown option '--frob'; see 'yat --help'\n"},
      {{"info"}, "yat info: no package given; see 'yat info --help'\n"},
      {{"info", "-x", "sample.yat"}, "yat info: unknown option '-x'; see 'yat info --help'\n"},
      {{"list", "--json", "-0", "sample.yat"},
       "yat list: cannot combine --json and -0; see 'yat list --help'\n"},
      {{"list", "--language", "2", "--language-index", "1", "sample.yat"},
       "yat list: cannot combine --language and --language-index; see 'yat list --help'\n"},
      {{"list", "--language", "klingon", "sample.yat"},
       "yat list: unknown language 'klingon' (an EPOC language code, such as 2, or its name, such "
       "as french or american-english); the languages of sample.yat: German (3), English (1), "
       "French (2); see 'yat list --help'\n"},
      {{"list", "--language", "fr"},
       "yat list: unknown language 'fr' (an EPOC language code, such as 2, or its name, such as "
       "french or american-english); see 'yat list --help'\n"},
      {{"list", "--language-index", "0", "sample.yat"},
       "yat list: invalid language index '0' (use a number from 1 to 65535); the languages of "
       "sample.yat: German (3), English (1), French (2); see 'yat list --help'\n"},
      {{"list", "--language"},
       "yat list: option '--language' needs a value; see 'yat list --help'\n"},
      {{"list", "--lang", "2", "sample.yat"},
       "yat list: ambiguous option '--lang'; possibilities: '--language' '--language-index'; see "
       "'yat list --help'\n"},
      {{"list", "--json=yes", "sample.yat"},
       "yat list: option '--json' takes no value; see 'yat list --help'\n"},
      {{"test", "--verbose", "sample.yat"},
       "yat test: unknown option '--verbose'; see 'yat test --help'\n"},
  };
  for (const auto& c : kCases) {
    const Result run = Run(c.args);
    EXPECT_EQ(run.status, 2) << c.err;
    EXPECT_EQ(run.err, c.err);
    // Nothing may reach standard output, so a script reading a pipe sees no partial listing from a
    // mistyped command.
    EXPECT_EQ(run.out, "");
  }
}

// ---- info ----

TEST_F(YatTest, InfoShowsEveryNameLanguageAndLength) {
  const Result run = Run({"info", "sample.yat"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  // Each piece is looked for on its own, so the layout may change without breaking the test. The
  // leading space in " 1 byte at" makes sure that the number is 1 itself and not the end of a
  // longer one, and the singular is checked with it.
  for (const char* shown : {"German (3)",  "English (1)", "French (2)",
                            "Komponente",  "Component",   "Composant",
                            "Erste",       "First",       "Premier",
                            "Zweite",      "Second",      "Deuxi\xe8me",
                            "0x1000006D",  "0x10000419",  "10 00 00 10 05 00 00 00 AB 00 00 00",
                            "11 bytes at", "8 bytes at",  "16 bytes at",
                            " 1 byte at",  "2 bytes at",  "3 bytes at",
                            "readme.txt",  "FT:TC"})
    EXPECT_NE(run.out.find(shown), std::string::npos) << shown;
  // To a pipe the names go out as stored.
  for (const std::string& name : SampleDestinations())
    EXPECT_NE(run.out.find(name + "\n"), std::string::npos) << Hex(name);
}

TEST_F(YatTest, InfoFitsEightyColumnsSaveForLongNames) {
  const Result run = Run({"info", "sample.yat"});
  // Lines of the package's names (bytes outside printable ASCII) are as long as they are.
  for (const std::string& line : support::Lines(run.out)) {
    // True while the line holds printable ASCII only. A byte of 0x80 or above fails on either kind
    // of char: as a signed value it is below 0x20, as an unsigned one it is not below 0x7F.
    bool own = true;
    for (const char c : line) own = own && c >= 0x20 && c < 0x7F;
    if (own) {
      EXPECT_LE(line.size(), 80u) << line;
    }
  }
}

TEST_F(YatTest, InfoTellsHiddenEntriesAndOverlappingData) {
  builder::Description d;
  // The first two base names differ only in case, so the later entry hides the earlier one. The
  // third has no destination and cannot be asked for by name at all, which is a different reason
  // with its own wording and no hiding entry in the JSON.
  d.files = {builder::MakeFile("c:\\a\\Same.txt", {"first"}),
             builder::MakeFile("c:\\b\\same.TXT", {"second"}),
             builder::MakeFile("", {"no name"}, 0, 2)};
  d.share_strings = true;
  builder::Layout layout;
  // Kept mutable because one offset is overwritten next. The third entry's 7 bytes then start 2
  // bytes into the 6 of "second", so the two share bytes 2 to 5, the 4 bytes that the report and
  // the JSON must give.
  std::vector<unsigned char> bytes = builder::Build(d, &layout);
  // The third entry's data starts inside the second's.
  builder::PutU32(bytes, support::DataOffsetField(layout.file_records[2], 1, 0),
                  layout.data[1][0] + 2);
  dir_.Write("hidden.yat", bytes);
  const Result run = Run({"info", "hidden.yat"});
  // Hidden entries and shared data are things to report, not faults, so the status stays 0.
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.out.find("velkat          cannot reach it by name: entry 2 has the same base name"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("velkat          cannot name it: its destination is empty"),
            std::string::npos);
  EXPECT_NE(run.out.find("Overlapping data (1 pair of entries)\n  entries 2 and 3 share 4 bytes"),
            std::string::npos)
      << run.out;
  // The JSON says the same: who hides whom, and each overlapping pair.
  const Result json = Run({"info", "--json", "hidden.yat"});
  EXPECT_EQ(json.status, 0);
  // The JSON is fed to jq on standard input. Each file becomes a pair of its reachability and the
  // number of the entry that hides it, counted from 1, with null where no entry does.
  const Result jq = support::Run("jq", {"-c", "[.files[] | [.reachable, .hidden_by]], .overlaps"},
                                 dir_.path(), json.out);
  ASSERT_EQ(jq.status, 0) << jq.err;
  EXPECT_EQ(jq.out, "[[false,2],[true,null],[false,null]]\n[{\"entries\":[2,3],\"offset\":" +
                        std::to_string(layout.data[1][0] + 2) + ",\"length\":4}]\n");
}

// A language code without a name, and names that a zero byte ends before their stored
// length: the text says how many bytes are stored, the JSON names no language.
TEST_F(YatTest, InfoOfACodeWithoutANameAndOfNamesCutByAZeroByte) {
  builder::Description d;
  d.languages = {1, 9999};
  // The explicit length keeps the zero byte and what follows it: 7 bytes of path, the zero, then 4
  // more make 12. Built from the literal alone, the string would stop at 7.
  d.files = {builder::MakeFile(std::string("c:\\zero\0tail", 12), {"a", "b"}, 1)};
  // Three bytes, the zero and six more make 10. The differing totals tell the source's note from
  // the destination's in the output.
  d.files[0].source = std::string("src\0hidden", 10);
  dir_.Write("odd.yat", builder::Build(d));
  const Result run = Run({"info", "odd.yat"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("(10 bytes stored; a zero byte ends it here)"), std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("(12 bytes stored; a zero byte ends it here)"), std::string::npos)
      << run.out;
  const Result json = Run({"info", "--json", "odd.yat"});
  const Result jq =
      support::Run("jq", {"-c", "[.languages[] | [.code, .name]]"}, dir_.path(), json.out);
  ASSERT_EQ(jq.status, 0) << jq.err;
  EXPECT_EQ(jq.out, "[[1,\"English\"],[9999,null]]\n");
  // The listing of the language without a name says so too.
  const Result list = Run({"list", "--json", "--language-index", "2", "odd.yat"});
  // The language is picked by its index, 2, since no name exists for code 9999. The JSON keeps the
  // code and gives null for the name.
  const Result language =
      support::Run("jq", {"-c", "[.language.code, .language.name]"}, dir_.path(), list.out);
  ASSERT_EQ(language.status, 0) << language.err;
  EXPECT_EQ(language.out, "[9999,null]\n");
}

// A Python check of one info object: schema 1; every text is the windows-1252 (WHATWG)
// decoding of its bytes; every destination's bytes are the arguments' hex, in order.
const char kPythonCheck[] = R"(
import json, sys
def whatwg(b):
    return ''.join(chr(x) if x in (0x81, 0x8D, 0x8F, 0x90, 0x9D) else bytes([x]).decode('cp1252') for x in b)
lines = sys.stdin.read().split('\n')
assert lines[-1] == '' and len(lines) == 2, 'one line'
info = json.loads(lines[0])
assert info['schema'] == 1
assert [l['code'] for l in info['languages']] == [3, 1, 2]
assert [l['name'] for l in info['languages']] == ['German', 'English', 'French']
assert info['component_name'] == ['Komponente', 'Component', 'Composant']
assert info['requisites'][1]['names'] == ['Zweite', 'Second', 'Deuxi\u00e8me']
files = info['files']
assert [f['destination_hex'] for f in files] == sys.argv[1:]
for f in files:
    for key in ('destination', 'source'):
        assert f[key] == whatwg(bytes.fromhex(f[key + '_hex'])), key
    assert all(isinstance(v['length'], int) for v in f['variants'])
assert [v['length'] for v in files[0]['variants']] == [11, 8, 16]
assert files[1]['destination'][3:5] == '\x01\x02' and '\u20ac' in files[1]['destination']
assert '\u0081' in files[1]['destination'] and '\u00ff' in files[1]['destination']
print('ok')
)";

// The script splits the output at newlines and wants exactly two pieces, the last one empty, which
// means one line properly ended. Its whatwg function exists because Python's cp1252 codec rejects
// five bytes that the WHATWG table maps to the control characters of the same number.
TEST_F(YatTest, InfoJsonIsOneLineThatPythonReads) {
  const Result run = Run({"info", "--json", "sample.yat"});
  ASSERT_EQ(run.status, 0) << run.err;
  // With -c, Python puts the arguments after the script into sys.argv from index 1, so the hex
  // names pushed next are what the script compares with sys.argv[1:].
  std::vector<std::string> args = {"-c", kPythonCheck};
  for (const std::string& name : SampleDestinations()) args.push_back(Hex(name));
  const Result python = support::Run("python3", args, dir_.path(), run.out);
  EXPECT_EQ(python.status, 0) << python.err;
  // The script prints this as its last step, so it proves that every assertion before it was
  // reached.
  EXPECT_EQ(python.out, "ok\n");
}

TEST_F(YatTest, InfoJsonIsWhatJqReads) {
  const Result run = Run({"info", "--json", "sample.yat"});
  // select drops an object of any other schema, which leaves the output empty and fails the
  // comparison, so the schema number is checked without a test of its own.
  const Result jq = support::Run("jq", {"-r", "select(.schema == 1) | .files[] | .destination_hex"},
                                 dir_.path(), run.out);
  ASSERT_EQ(jq.status, 0) << jq.err;
  std::string expected;
  for (const std::string& name : SampleDestinations()) expected += Hex(name) + "\n";
  EXPECT_EQ(jq.out, expected);
  // The text that jq prints is the name decoded: the quote and the backslash as they are.
  const Result text = support::Run("jq", {"-r", ".files[2].destination"}, dir_.path(), run.out);
  // jq counts from 0, so files[2] is the third entry. -r prints the string without JSON escapes,
  // hence the stored quotes and doubled backslash come back unchanged.
  EXPECT_EQ(text.out, "c:\\\"quoted\"\\back\\\\slash.txt\n");
}

// ---- list ----

TEST_F(YatTest, ListGivesTheDestinationsInOrder) {
  const Result run = Run({"list", "sample.yat"});
  EXPECT_EQ(run.status, 0);
  std::string expected;
  for (const std::string& name : SampleDestinations()) expected += name + "\n";
  // Compared as one text, not line by line: entry 2's name itself holds a newline, so there are
  // more lines than entries. Names go out as raw bytes because the locale is C.
  EXPECT_EQ(run.out, expected);
}

TEST_F(YatTest, ListNullEndsEachNameWithAZeroByte) {
  // The package is given twice since several packages are what normally brings headings; with -0
  // they would be mistaken for names.
  const Result run = Run({"list", "-0", "sample.yat", "sample.yat"});
  EXPECT_EQ(run.status, 0);
  std::string one;
  // A string of one zero byte is built explicitly, as appending the literal "\0" would add
  // nothing.
  for (const std::string& name : SampleDestinations()) one += name + std::string(1, '\0');
  EXPECT_EQ(run.out, one + one) << "no headings with -0";
}

// One row of list -l: the tag in 5 columns, the length right-aligned in 10, the name.
std::string LongRow(const char* tag, unsigned length, const std::string& name) {
  // The formatted part takes 5 + 1 + 10 + 2 = 18 characters with tags of up to five letters, so 32
  // is enough. The name is appended outside the buffer because it may have any length.
  char row[32];
  snprintf(row, sizeof row, "%-5s %10u  ", tag, length);
  return row + name + "\n";
}

TEST_F(YatTest, ListLongGivesTheChosenLanguagesLengths) {
  // Entries 2 and 4 have one variant and keep their length in every language; entries 1 and 3
  // change with the choice. Totals are 21 bytes for German, 28 for French and 19 for English.
  // Without an option the package's first language is taken, and a language name matches in any
  // case.
  const struct {
    std::vector<std::string> choice;
    std::vector<unsigned> lengths; // of the four entries
    std::string language;
  } kCases[] = {
      {{}, {11, 1, 1, 8}, "language 1: German (3)"},
      {{"--language", "french"}, {16, 1, 3, 8}, "language 3: French (2)"},
      {{"--language", "2"}, {16, 1, 3, 8}, "language 3: French (2)"},
      {{"--language", "ENGLISH"}, {8, 1, 2, 8}, "language 2: English (1)"},
      {{"--language-index", "2"}, {8, 1, 2, 8}, "language 2: English (1)"},
  };
  const char* const kTags[] = {"FF", "FF", "FF", "FT:TC"};
  for (const auto& c : kCases) {
    std::vector<std::string> args = {"list", "-l"};
    args.insert(args.end(), c.choice.begin(), c.choice.end());
    args.push_back("sample.yat");
    const Result run = Run(args);
    ASSERT_EQ(run.status, 0) << run.err;
    std::string expected;
    unsigned total = 0;
    for (size_t i = 0; i < 4; ++i) {
      expected += LongRow(kTags[i], c.lengths[i], SampleDestinations()[i]);
      total += c.lengths[i];
    }
    // The total row uses the same columns as the entries, with the number of entries and the
    // chosen language where the name would be.
    expected += LongRow("total", total, "4 entries, " + c.language);
    EXPECT_EQ(run.out, expected) << c.language;
  }
}

// A name longer than the 128 KiB that a listing reads names through is read whole
// past it, in the plain and the long form.
TEST_F(YatTest, ListGivesANameLongerThanItsWindowWhole) {
  // The name comes to 3 + 140000 + 8 = 140011 bytes, past the 131072 of 128 KiB.
  const std::string long_name = "c:\\" + std::string(140000, 'n') + "\\end.txt";
  builder::Description d;
  // The short second entry shows that reading goes on at the right place after the long name, and
  // that no part of it is left over in the next row.
  d.files = {builder::MakeFile(long_name, {"12"}), builder::MakeFile("after.txt", {"3"})};
  dir_.Write("long.yat", builder::Build(d));
  const Result plain = Run({"list", "long.yat"});
  EXPECT_EQ(plain.status, 0) << plain.err;
  EXPECT_EQ(plain.out, long_name + "\nafter.txt\n");
  const Result rows = Run({"list", "-l", "long.yat"});
  EXPECT_EQ(rows.status, 0) << rows.err;
  EXPECT_EQ(rows.out, LongRow("FF", 2, long_name) + LongRow("FF", 1, "after.txt") +
                          LongRow("total", 3, "2 entries, language 1: English (1)"));
}

TEST_F(YatTest, ListHumanSizes) {
  builder::Description d;
  // 1536 bytes are 1.5 times 1024 and give 1.5K; 100 stays a plain number, being under 1024. The
  // total is 1636 / 1024, about 1.598, shown as 1.6K. It is worked out from the bytes, not from
  // the rounded rows.
  d.files = {builder::MakeFile("big.dat", {std::string(1536, 'x')}),
             builder::MakeFile("small.dat", {std::string(100, 'y')})};
  dir_.Write("sizes.yat", builder::Build(d));
  const Result run = Run({"list", "-h", "sizes.yat"});
  // With -h the size column is 6 wide instead of the 10 of plain -l, so LongRow cannot build these
  // rows.
  EXPECT_EQ(run.out, "FF      1.5K  big.dat\n"
                     "FF       100  small.dat\n"
                     "total   1.6K  2 entries, language 1: English (1)\n");
}

TEST_F(YatTest, ListJsonIsOneObjectPerEntry) {
  const Result run = Run({"list", "--json", "--language", "french", "sample.yat"});
  ASSERT_EQ(run.status, 0);
  // @tsv turns each object into one tab-separated line, which makes a missing or surplus object
  // visible as a line. Entry numbers count from 1, and the lengths 16, 1, 3 and 8 are those of the
  // French data.
  const Result jq = support::Run(
      "jq", {"-r", "[.schema, .entry, .length, .language.code, .language.name, .path_hex] | @tsv"},
      dir_.path(), run.out);
  ASSERT_EQ(jq.status, 0) << jq.err;
  const std::vector<std::string> names = SampleDestinations();
  EXPECT_EQ(jq.out, "1\t1\t16\t2\tFrench\t" + Hex(names[0]) + "\n1\t2\t1\t2\tFrench\t" +
                        Hex(names[1]) + "\n1\t3\t3\t2\tFrench\t" + Hex(names[2]) +
                        "\n1\t4\t8\t2\tFrench\t" + Hex(names[3]) + "\n");
}

TEST_F(YatTest, SeveralPackagesAreEachHeadedByTheirPath) {
  builder::Description d;
  d.files = {builder::MakeFile("one.txt", {"1"})};
  dir_.Write("one.yat", builder::Build(d));
  // A heading is the path and a colon, with an empty line between packages but none before the
  // first. The same file given twice is listed twice. With a single package there is no heading,
  // so scripts get names alone.
  EXPECT_EQ(Run({"list", "one.yat", "one.yat"}).out, "one.yat:\none.txt\n\none.yat:\none.txt\n");
  EXPECT_EQ(Run({"list", "one.yat"}).out, "one.txt\n");
}

TEST_F(YatTest, ALanguageThePackageLacksOrRepeatsIsRefusedForThatPackage) {
  builder::Description d;
  // French stands at index 1 and at index 3 with data of different length, so a choice by code is
  // ambiguous and only an index can settle it.
  d.languages = {2, 1, 2};
  d.files = {builder::MakeFile("x.txt", {"fr", "en", "fr2"}, 1)};
  dir_.Write("twice.yat", builder::Build(d));
  // The sound package comes after the refused one, to show that a refusal skips one package and
  // still sets the final status to 1.
  const Result twice = Run({"list", "-l", "--language", "french", "twice.yat", "sample.yat"});
  EXPECT_EQ(twice.status, 1);
  EXPECT_EQ(twice.err, "yat: twice.yat: lists French (2) 2 times among its languages; choose "
                       "one with --language-index\n");
  EXPECT_NE(twice.out.find("sample.yat:\n"), std::string::npos) << "the run goes on";
  const Result index = Run({"list", "-l", "--language-index", "3", "twice.yat"});
  EXPECT_EQ(index.status, 0);
  // Length 3 is that of "fr2", the variant at index 3; "fr" would give 2.
  EXPECT_EQ(support::Lines(index.out)[0], "FF             3  x.txt");
  const Result lacks = Run({"list", "--language", "italian", "sample.yat"});
  // Italian is a known language, so the command line is right and the failure belongs to the
  // package: status 1, where the unknown word klingon ends 2.
  EXPECT_EQ(lacks.status, 1);
  EXPECT_EQ(lacks.err, "yat: sample.yat: has no language Italian (5): its languages are German "
                       "(3), English (1), French (2)\n");
  // Index 4 lies within the 1 to 65535 that the option accepts, so it passes the check of the
  // arguments and fails only against this package's three languages.
  const Result beyond = Run({"list", "--language-index", "4", "sample.yat"});
  EXPECT_EQ(beyond.status, 1);
  EXPECT_EQ(beyond.err, "yat: sample.yat: has 3 languages, so none at index 4: German (3), "
                        "English (1), French (2)\n");
}

// ---- test ----

TEST_F(YatTest, TestOfASoundPackageEndsZero) {
  const Result run = Run({"test", "sample.yat"});
  // Notes on names do not change the status. The 50 bytes in the verdict are the sum over every
  // variant of every entry, not just those of one language.
  EXPECT_EQ(run.status, 0) << run.err;
  // Its names are odd on purpose: noted, as extract would refuse them, but sound.
  EXPECT_EQ(run.out,
            "sample.yat: note: entry 2 is not extracted by yat extract: the name has a control "
            "byte\nsample.yat: note: entry 3 is not extracted by yat extract: the name has one "
            "of / : < > \" | ? * in a component\nsample.yat: OK: 4 entries, 50 bytes of data "
            "read; bounds and readability checked (the format has no checksums)\n");
  EXPECT_EQ(run.err, "");
}

TEST_F(YatTest, TestNamesTheEntryWhoseDataLiesPastTheEnd) {
  std::vector<unsigned char> bytes = builder::Build(Sample(), &layout_);
  const uint32_t size = (uint32_t)bytes.size();
  // The 8 bytes of readme.txt now start 3 before the end, so 5 of them are missing and the message
  // says "runs past". Data that starts after the end altogether "lies past" it, which the French
  // case below covers.
  builder::PutU32(bytes, support::DataOffsetField(layout_.file_records[3], 1, 0), size - 3);
  dir_.Write("cut.yat", bytes);
  const Result run = Run({"test", "cut.yat"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "yat: cut.yat: entry 4 (readme.txt): the data (8 bytes at " +
                         std::to_string(size - 3) + ") runs past the end of the file (" +
                         std::to_string(size) + " bytes)\n");
  // Stops the test here if nothing was printed, since taking back() of an empty list of lines
  // would be undefined.
  ASSERT_FALSE(run.out.empty());
  EXPECT_EQ(support::Lines(run.out).back(),
            "cut.yat: FAILED: 1 variant of data past the end of the file, 0 unreadable");

  // An entry with a variant for each language names the language whose data it is.
  bytes = builder::Build(Sample(), &layout_);
  // The field is that of the third of three variants, index 2 counted from 0. By the order of the
  // sample's languages that is French, with its 16 bytes, although French has the code 2 and
  // stands at index 3 on the command line.
  builder::PutU32(bytes, support::DataOffsetField(layout_.file_records[0], 3, 2), size + 10);
  dir_.Write("french.yat", bytes);
  const Result french = Run({"test", "french.yat"});
  EXPECT_EQ(french.status, 1);
  EXPECT_EQ(french.err, "yat: french.yat: entry 1 (c:\\system\\apps\\demo\\demo.app): the data of "
                        "French (2) (16 bytes at " +
                            std::to_string(size + 10) + ") lies past the end of the file (" +
                            std::to_string(size) + " bytes)\n");
}

TEST_F(YatTest, TestNotesOverlappingData) {
  std::vector<unsigned char> bytes = builder::Build(Sample(), &layout_);
  // Entry 4's 8 bytes are moved to 4 bytes inside the 16 bytes of entry 1's French data. They lie
  // in it whole, so all 8 are shared. The package stays readable throughout, which is why the
  // status is 0.
  builder::PutU32(bytes, support::DataOffsetField(layout_.file_records[3], 1, 0),
                  layout_.data[0][2] + 4);
  dir_.Write("overlap.yat", bytes);
  const Result run = Run({"test", "overlap.yat"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(support::Lines(run.out)[0],
            "overlap.yat: note: the data of entries 1 and 4 overlap (8 bytes at " +
                std::to_string(layout_.data[0][2] + 4) + ")");
}

// The names that extract would refuse are noted by the same pass; the package is whole.
TEST_F(YatTest, TestNotesTheNamesThatExtractRefuses) {
  builder::Description d;
  // Entry 2 climbs out with "..". Entries 3 and 4 are each acceptable alone, but c:\f would have
  // to be both a file and the folder of g. The note goes to the later of the two and names the
  // earlier.
  d.files = {builder::MakeFile("c:\\ok.txt", {"a"}), builder::MakeFile("c:\\..\\evil", {"b"}),
             builder::MakeFile("c:\\f", {"c"}), builder::MakeFile("c:\\f\\g", {"d"})};
  dir_.Write("names.yat", builder::Build(d));
  const Result run = Run({"test", "names.yat"});
  EXPECT_EQ(run.status, 0) << run.err;
  const std::vector<std::string> lines = support::Lines(run.out);
  ASSERT_EQ(lines.size(), 3u) << run.out;
  // Only the beginning is compared, so the reason given for ".." may be worded anew without
  // touching this test.
  EXPECT_EQ(
      lines[0].rfind("names.yat: note: entry 2 is not extracted by yat extract: the name ", 0), 0u)
      << lines[0];
  EXPECT_EQ(lines[1], "names.yat: note: entry 4 is not extracted by yat extract: its path meets "
                      "entry 3 as a file and a folder");
  EXPECT_EQ(lines[2].rfind("names.yat: OK: 4 entries", 0), 0u) << lines[2];
}

// Memory holds one package at a time: 100 packages take what one takes.
TEST_F(YatTest, InfoOfManyPackagesTakesTheMemoryOfOne) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's own memory would be measured";
#endif
  // A package of some size is needed: with a tiny one, memory kept from each run through the loop
  // would vanish in the allowance below.
  dir_.Write("big.yat", builder::Build(builder::Synthetic(3000, 2)));
  std::vector<std::string> many = {"info", "--json"};
  for (int i = 0; i < 100; ++i) many.push_back("big.yat");
  const Result one = Run({"info", "--json", "big.yat"});
  const Result all = Run(many);
  ASSERT_EQ(all.status, 0);
  EXPECT_EQ(support::Lines(all.out).size(), 100u);
  // The allowance is 4 MiB for 99 further packages, so keeping more than about 41 KiB of each
  // would fail the test.
  EXPECT_LT(all.peak_rss_kib, one.peak_rss_kib + 4096) << one.peak_rss_kib;
}

// A crafted package whose JSON line is far larger than its model: every record shares
// one name of control bytes, each eight bytes in the JSON (six escaped, two of hex). The
// line goes out in pieces, so info --json takes no more than plain info.
TEST_F(YatTest, InfoJsonOfACraftedPackageTakesNoMoreThanTwicePlainInfo) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's own memory would be measured";
#endif
  builder::Description d;
  d.share_strings = true;
  const std::string name(200, '\x01');
  // The 65535 entries carry no data at all, so almost all of the output comes from their names.
  for (int i = 0; i < 65535; ++i) d.files.push_back(builder::MakeFile(name, {}));
  d.files.back().source = name;
  dir_.Write("crafted.yat", builder::Build(d));
  // Output goes to a file, so this test does not hold the huge line itself. exec replaces the
  // shell by yat, which makes the measured peak that of yat.
  const auto peak = [&](const char* form) {
    const Result run = support::Run(
        "sh", {"-c", "exec \"$0\" info " + std::string(form) + " crafted.yat >out", YatProgram()},
        dir_.path());
    // EXPECT is required in this lambda: a failing ASSERT returns without a value, which does not
    // compile in a function that returns one.
    EXPECT_EQ(run.status, 0) << form;
    return run.peak_rss_kib;
  };
  // The plain form runs first because both write the same file: the size check below needs the
  // JSON to be what is left in it.
  const long plain = peak("");
  const long json = peak("--json");
  // The escaped names alone make 65535 × 200 × 8 = 104,856,000 bytes, just under the 104,857,600
  // of 100 MiB; the keys and punctuation around them carry the line over it. This proves that the
  // memory was measured on a really large line.
  EXPECT_GT(dir_.Read("out").size(), 100u << 20);
  EXPECT_LE(json, 2 * plain) << plain;
}

// Many yats writing one file (one open file description, as `>catalogue.jsonl` gives
// xargs' children) or one pipe whose reader is slower: every line whole, each line of a
// package far longer than a pipe holds.
TEST_F(YatTest, LinesOfManyYatsIntoOneFileOrPipeStayWhole) {
  std::string packages;
  for (int i = 0; i < 32; ++i) {
    const std::string name = "p" + std::to_string(i) + ".yat";
    // Each package has its own number of entries, 400 to 431, so the lines differ in length and
    // the writers do not keep step.
    dir_.Write(name, builder::Build(builder::Synthetic(400 + i, 2)));
    packages += name + "\n";
  }
  dir_.Write("list", packages);
  // xargs starts one yat for each package and keeps up to eight running at once, all with the
  // standard output they inherit.
  const std::string yats = "xargs -P 8 -n 1 \"$0\" info --json <list";
  // In the second form the reader sleeps first, so the pipe fills up and writers are stopped in
  // the middle of a line, the moment when another could slip in.
  for (const std::string& into : {yats + " >all.jsonl", yats + " | (sleep 1; cat) >all.jsonl"}) {
    const Result run = support::Run("sh", {"-c", into, YatProgram()}, dir_.path());
    ASSERT_EQ(run.status, 0) << into << run.err;
    const std::string all = dir_.Read("all.jsonl");
    // A shell pipeline ends with the status of its last command, here the reader, so in the pipe
    // form it is this count that shows all 32 lines arrived.
    EXPECT_EQ(support::Lines(all).size(), 32u) << into;
    std::string why;
    // Two lines mixed into each other would no longer parse, even where the number of newlines is
    // still right.
    EXPECT_TRUE(jsoncheck::CheckLines(all, &why)) << into << ": " << why;
  }
}

// ---- Packages that cannot be read ----

TEST_F(YatTest, EveryCommandSaysWhyAPackageCannotBeRead) {
  std::vector<unsigned char> bytes = builder::Build(Sample(), &layout_);
  // The file is cut 8 bytes into the second file record, so the header is whole and the package is
  // still recognised; what fails is the table of records.
  dir_.Write("short.yat", std::vector<unsigned char>(bytes.begin(),
                                                     bytes.begin() + layout_.file_records[1] + 8));
  builder::Description three = Sample();
  // A third requisite is added so that the number in the message, 3, cannot be mistaken for a
  // language's index or for an offset counted from 0. Pushing a vector's own element is allowed:
  // push_back copes with the reallocation.
  three.requisites.push_back(three.requisites[0]);
  builder::Layout layout;
  bytes = builder::Build(three, &layout);
  // An offset equal to the file's size is the first that lies outside, so this tests the boundary
  // itself. Index 1 takes the second language's name; one bad translation is enough to refuse the
  // package.
  builder::PutU32(
      bytes, support::NameOffsetField(support::RequisiteNames(layout.requisite_records[2]), 3, 1),
      (uint32_t)bytes.size());
  dir_.Write("broken.yat", bytes);
  const struct {
    const char* package;
    std::string why;
  } kCases[] = {
      {"short.yat", "cannot be read: the file records lie past the end of the file"},
      {"broken.yat", "cannot be read: the name of requisite 3 lies past the end of the file"},
      {"absent.yat", "cannot be opened: No such file or directory"},
  };
  // The three commands share one wording and the status 1. The system's own text for the absent
  // file is expected in English, which the C locale set by the fixture ensures.
  for (const auto& c : kCases) {
    for (const char* command : {"info", "list", "test"}) {
      const Result run = Run({command, c.package});
      EXPECT_EQ(run.status, 1) << command;
      EXPECT_EQ(run.err, "yat: " + std::string(c.package) + ": " + c.why + "\n") << command;
    }
    // In JSON the reason stands in the error key without the program and path in front, and the
    // object goes to standard output, so a reader gets one object even for a package that failed.
    const Result json = Run({"info", "--json", c.package});
    const Result jq = support::Run("jq", {"-r", ".error"}, dir_.path(), json.out);
    EXPECT_EQ(jq.out, c.why + "\n");
  }
  const Result test = Run({"test", "short.yat"});
  EXPECT_EQ(test.out, "short.yat: FAILED: cannot be read\n");
}

TEST_F(YatTest, ThreePackagesOneBrokenTheOthersAreStillReported) {
  // "not a package" is 13 bytes long, the number that the messages below repeat. It is too short
  // to hold a header, so the check of the identifiers is not even reached.
  dir_.Write("broken.yat", std::string("not a package"));
  const Result test = Run({"test", "sample.yat", "broken.yat", "sample.yat"});
  EXPECT_EQ(test.status, 1);
  std::vector<std::string> lines; // the verdicts, without the notes on odd names
  for (const std::string& line : support::Lines(test.out))
    if (line.find(": note: ") == std::string::npos) lines.push_back(line);
  ASSERT_EQ(lines.size(), 3u) << test.out;
  EXPECT_EQ(lines[0].rfind("sample.yat: OK", 0), 0u);
  EXPECT_EQ(lines[1], "broken.yat: FAILED: no EPOC install package");
  EXPECT_EQ(lines[2].rfind("sample.yat: OK", 0), 0u);
  EXPECT_EQ(test.err, "yat: broken.yat: is no EPOC install package: it holds 13 bytes, fewer than "
                      "a header's 68\n");
  const Result list = Run({"list", "sample.yat", "broken.yat", "sample.yat"});
  EXPECT_EQ(list.status, 1);
  std::string one;
  for (const std::string& name : SampleDestinations()) one += name + "\n";
  // The broken package gets no heading in the listing; the error on standard error is its only
  // trace.
  EXPECT_EQ(list.out, "sample.yat:\n" + one + "\nsample.yat:\n" + one);
  const Result info = Run({"info", "--json", "sample.yat", "broken.yat", "sample.yat"});
  EXPECT_EQ(info.status, 1);
  const Result jq =
      support::Run("jq", {"-r", "[.package, .error // \"-\"] | @tsv"}, dir_.path(), info.out);
  EXPECT_EQ(jq.out, "sample.yat\t-\nbroken.yat\tis no EPOC install package: it holds 13 bytes, "
                    "fewer than a header's 68\nsample.yat\t-\n");
}

// ---- Names on a terminal ----

// What yat shows on a terminal under the given locale, line ends as written.
std::string OnTerminal(const std::vector<std::string>& args, const std::string& dir,
                       const char* locale) {
  const char* saved = getenv("LC_ALL");
  // The value is copied before setenv, which may overwrite or free the text that getenv pointed
  // to. The pointer is kept only to tell an unset variable from an empty one when restoring.
  const std::string kept = saved != nullptr ? saved : "";
  setenv("LC_ALL", locale, 1);
  int master = -1;
  // The child takes over the environment as it starts, so the locale can be put back straight
  // after this call while yat is still running.
  const pid_t pid = support::StartOnTerminal(YatProgram(), args, dir, &master);
  if (saved != nullptr)
    setenv("LC_ALL", kept.c_str(), 1);
  else
    unsetenv("LC_ALL");
  // An empty screen stands for a terminal that could not be started; the callers look for text in
  // it and fail there.
  if (pid < 0) return "";
  std::string screen;
  support::FinishOnTerminal(pid, master, &screen);
  std::string lines;
  // A terminal turns each newline into carriage return and newline, and only that pair is undone.
  // A carriage return standing alone is kept, so the test for control bytes still catches one that
  // came from a name.
  for (size_t i = 0; i < screen.size(); ++i)
    if (!(screen[i] == '\r' && i + 1 < screen.size() && screen[i + 1] == '\n')) lines += screen[i];
  return lines;
}

TEST_F(YatTest, ATerminalIsShownNoControlByte) {
  for (const char* command : {"list", "info"}) {
    const std::string eight_bit = OnTerminal({command, "sample.yat"}, dir_.path(), "C");
    const std::string utf8 = OnTerminal({command, "sample.yat"}, dir_.path(), "C.UTF-8");
    // Entry 2's name goes on with the byte 0x01 after "c:\", so this shows that its control bytes
    // were replaced. It also keeps the loops below from passing on an empty screen.
    ASSERT_NE(eight_bit.find("c:\\?"), std::string::npos) << command;
    for (const char c : eight_bit) {
      const unsigned char b = (unsigned char)c;
      // In the C locale bytes are shown singly, so 0x80 to 0x9F count as control bytes as well and
      // are barred with those below 0x20.
      EXPECT_FALSE((b < 0x20 && b != '\n') || (b >= 0x7F && b < 0xA0)) << command << (int)b;
    }
    for (const char c : utf8) {
      const unsigned char b = (unsigned char)c;
      // Here 0x80 to 0x9F are allowed, as they are ordinary continuation bytes in UTF-8: the euro
      // sign is 0xE2 0x82 0xAC.
      EXPECT_FALSE((b < 0x20 && b != '\n') || b == 0x7F) << command << (int)b;
    }
    // windows-1252 decoded: the euro sign for 0x80, e with grave for 0xE8, and '?' for
    // the controls and for 0x81, which windows-1252 leaves undefined.
    EXPECT_NE(utf8.find("~?\xe2\x82\xac?\xe2\x80\x9a"), std::string::npos) << command;
    // Without decoding, 0x7F and the five bytes 0x80 to 0x84 each become one '?', which makes the
    // six after the tilde.
    EXPECT_NE(eight_bit.find("~??????"), std::string::npos) << command;
  }
  EXPECT_NE(OnTerminal({"info", "sample.yat"}, dir_.path(), "C.UTF-8").find("Deuxi\xc3\xa8me"),
            std::string::npos);
}

// ---- Is it a package? Entries that make one file ----

// The format module's detection first: a text file renamed .yat, and a package whose
// identifiers are zero (the loader reads it), are no packages. test fails them, info
// says so and still shows what loads, list and extract refuse them.
TEST_F(YatTest, AFileTheModuleWouldNotTakeIsNoPackage) {
  // At 200 bytes the file is long enough for a header, so it fails on its identifiers; the letter
  // x is 0x78, hence 0x78787878.
  dir_.Write("notes.yat", std::string(200, 'x'));
  std::vector<unsigned char> zero = builder::Build(Sample());
  // Bytes 4 to 11 hold the two 32-bit identifiers that the message prints. All else stays sound,
  // so the package still loads and only the detection refuses it.
  for (int i = 4; i < 12; ++i) zero[i] = 0;
  dir_.Write("zero.yat", zero);
  dir_.Write("tiny.yat", std::string("hello"));
  const struct {
    const char* file;
    const char* found;
  } kCases[] = {
      {"notes.yat", "its identifiers are 0x78787878 and 0x78787878, not 0x1000006D and 0x10000419"},
      {"zero.yat", "its identifiers are 0x00000000 and 0x00000000, not 0x1000006D and 0x10000419"},
      {"tiny.yat", "it holds 5 bytes, fewer than a header's 68"},
  };
  for (const auto& c : kCases) {
    const std::string said =
        std::string("yat: ") + c.file + ": is no EPOC install package: " + c.found + "\n";
    const Result test = Run({"test", c.file});
    EXPECT_EQ(test.status, 1) << c.file;
    EXPECT_EQ(test.out, std::string(c.file) + ": FAILED: no EPOC install package\n");
    EXPECT_EQ(test.err, said);
    for (const char* command : {"list", "extract"}) {
      const Result run = Run({command, c.file});
      EXPECT_EQ(run.status, 1) << command << c.file;
      EXPECT_EQ(run.out, "") << command;
      EXPECT_EQ(run.err, said) << command;
    }
    // info ends 1 with the same message even when it goes on to show the contents, so a script can
    // rely on the status alone.
    const Result info = Run({"info", c.file});
    EXPECT_EQ(info.status, 1) << c.file;
    EXPECT_EQ(info.err, said);
  }
  // The directory holds sample.yat and the three files written here. A fifth entry would mean that
  // extract had created something for a file it refused.
  EXPECT_TRUE(dir_.List().size() == 4u);
  // What loads of it is shown all the same, with what was found.
  const Result info = Run({"info", "zero.yat"});
  EXPECT_NE(info.out.find("no EPOC install package: its identifiers are 0x00000000"),
            std::string::npos);
  EXPECT_NE(info.out.find("Komponente"), std::string::npos);
  const Result json = Run({"info", "--json", "zero.yat", "sample.yat", "notes.yat"});
  EXPECT_EQ(json.status, 1);
  const Result jq = support::Run("jq", {"-r", "[.package, .detected, .error // \"-\"] | @tsv"},
                                 dir_.path(), json.out);
  // zero.yat loads, so it has detected false and no error. notes.yat does not load and leaves the
  // detected column empty, which is how @tsv prints null.
  EXPECT_EQ(jq.out, "zero.yat\tfalse\t-\nsample.yat\ttrue\t-\nnotes.yat\t\tis no EPOC install "
                    "package: its identifiers are 0x78787878 and 0x78787878, not 0x1000006D and "
                    "0x10000419\n");
}

// c:\System\Apps\Dupes\Config.ini and ...\dupes\CONFIG.INI are one file to yat extract:
// test, info and extract -v name them, and the entry whose data wins.
TEST_F(YatTest, EntriesThatDifferOnlyInCaseAreNamedWithTheOneThatWins) {
  builder::Description d;
  d.languages = {1};
  // Another entry stands between the two that clash, and their folder differs in case too, so the
  // match has to work on whole folded paths and not just on neighbours or base names.
  d.files = {builder::MakeFile("c:\\System\\Apps\\Dupes\\Config.ini", {"first"}),
             builder::MakeFile("c:\\system\\apps\\other.txt", {"other"}),
             builder::MakeFile("c:\\System\\Apps\\dupes\\CONFIG.INI", {"second"})};
  dir_.Write("dupes.yat", builder::Build(d));
  const Result test = Run({"test", "dupes.yat"});
  EXPECT_EQ(test.status, 0);
  EXPECT_NE(test.out.find("dupes.yat: note: entries 1 (c:\\System\\Apps\\Dupes\\Config.ini) and 3 "
                          "(c:\\System\\Apps\\dupes\\CONFIG.INI) are one file to yat extract (A "
                          "to Z folded); entry 3's data wins\n"),
            std::string::npos)
      << test.out;
  const Result info = Run({"info", "dupes.yat"});
  EXPECT_NE(
      info.out.find("\nEntries extracted to one file (paths A to Z folded)\n  entry 1 is "
                    "written by entry 3, whose data wins: c:\\System\\Apps\\Dupes\\Config.ini "
                    "= c:\\System\\Apps\\dupes\\CONFIG.INI\n"),
      std::string::npos)
      << info.out;
  const Result extract = Run({"extract", "-v", "-C", "out", "dupes.yat"});
  EXPECT_EQ(extract.status, 0);
  EXPECT_NE(extract.err.find("c:\\System\\Apps\\Dupes\\Config.ini: entry 1; the later entry 3 "
                             "(c:\\System\\Apps\\dupes\\CONFIG.INI) writes its file"),
            std::string::npos)
      << extract.err;
  // The file keeps the spelling of the first entry, Dupes/Config.ini, but holds the data of the
  // last one.
  EXPECT_EQ(dir_.Read("out/System/Apps/Dupes/Config.ini"), "second");
}

// ---- Code pages ----

// Под "Документы\Привет.txt" in windows-1251, in a package whose first language is
// Russian; and a Japanese one whose folder's name 表 ends in the byte 0x5C.
builder::Description Russian() {
  builder::Description d;
  // The first language decides what --charset auto means; with Russian in front it resolves to
  // windows-1251, although English follows.
  d.languages = {16, 1};
  d.components = {"\xcf\xf0\xe8\xe2\xe5\xf2", "Hello"};
  d.files = {builder::MakeFile(
      "c:\\\xc4\xee\xea\xf3\xec\xe5\xed\xf2\xfb\\\xcf\xf0\xe8\xe2\xe5\xf2.txt", {"privet"})};
  return d;
}
// The decoded destination in UTF-8, still with drive and backslashes, as list and its JSON give
// it.
const char kRussianPath[] = "c:\\\xd0\x94\xd0\xbe\xd0\xba\xd1\x83\xd0\xbc\xd0\xb5\xd0\xbd\xd1\x82"
                            "\xd1\x8b\\\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82.txt";
// The same path as extract writes it: the drive is dropped and the backslash becomes the separator
// of folders.
const char kRussianOnDisk[] = "\xd0\x94\xd0\xbe\xd0\xba\xd1\x83\xd0\xbc\xd0\xb5\xd0\xbd\xd1\x82"
                              "\xd1\x8b/\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82.txt";

TEST_F(YatTest, CharsetDecodesNamesOnDiskInJsonAndOnTheTerminal) {
  dir_.Write("ru.yat", builder::Build(Russian()));
  builder::Description ja;
  // Language 32 makes auto pick a Japanese code page, in which 0x95 0x5C is one character. Its
  // second byte is the same as a backslash, so a path split before decoding would break in the
  // middle of the character.
  ja.languages = {32};
  ja.files = {builder::MakeFile("c:\\\x95\x5c\\a.txt", {"hyou"})};
  dir_.Write("ja.yat", builder::Build(ja));

  // The full name, the bare number and auto must lead to the same tree; each run gets its own
  // output directory so that one cannot pass on the files of another.
  for (const char* charset : {"windows-1251", "auto", "1251"}) {
    const std::string out = std::string("out-") + charset;
    const Result run = Run({"extract", "--charset", charset, "-C", out, "ru.yat"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(dir_.Read(out + "/" + kRussianOnDisk), "privet") << charset;
  }
  // The default stays windows-1252.
  ASSERT_EQ(Run({"extract", "-C", "latin", "ru.yat"}).status, 0);
  // Under windows-1252 each byte becomes an accented letter, such as 0xC4, which is Ä. The result
  // is unreadable as Russian but valid, so the extraction succeeds.
  EXPECT_EQ(
      dir_.Read("latin/\xc3\x84\xc3\xae\xc3\xaa\xc3\xb3\xc3\xac\xc3\xa5\xc3\xad\xc3\xb2\xc3\xbb/"
                "\xc3\x8f\xc3\xb0\xc3\xa8\xc3\xa2\xc3\xa5\xc3\xb2.txt"),
      "privet");
  // 表 is one folder, not a folder and an empty component.
  const Result japanese = Run({"extract", "--charset", "auto", "-C", "ja", "ja.yat"});
  EXPECT_EQ(japanese.status, 0) << japanese.err;
  EXPECT_EQ(dir_.Read("ja/\xe8\xa1\xa8/a.txt"), "hyou");
  // In the default code page 0x5C is a separator, so the path holds two in a row and an empty
  // component between them, which extract refuses even in a dry run.
  EXPECT_EQ(Run({"extract", "--dry-run", "ja.yat"}).status, 1);

  const Result json = Run({"list", "--json", "--charset", "windows-1251", "ru.yat"});
  ASSERT_EQ(json.status, 0) << json.err;
  const Result jq = support::Run("jq", {"-r", ".charset, .path, .path_hex"}, dir_.path(), json.out);
  // The charset changes path only; path_hex remains the stored bytes, so a script can always get
  // back to the original name.
  EXPECT_EQ(jq.out, std::string("windows-1251\n") + kRussianPath + "\n" +
                        Hex(Russian().files[0].dest) + "\n");
  const Result info = Run({"info", "--json", "--charset", "auto", "ru.yat"});
  const Result name =
      support::Run("jq", {"-r", ".charset, .component_name[0]"}, dir_.path(), info.out);
  // The JSON names the code page that auto resolved to, not the word auto, and decodes the
  // component names with it as well.
  EXPECT_EQ(name.out, "windows-1251\n\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82\n");
  EXPECT_EQ(
      support::Run("jq", {"-r", ".charset"}, dir_.path(), Run({"info", "--json", "ru.yat"}).out)
          .out,
      "windows-1252\n");

  const std::string screen =
      OnTerminal({"list", "--charset", "windows-1251", "ru.yat"}, dir_.path(), "C.UTF-8");
  EXPECT_NE(screen.find(std::string(kRussianPath) + "\n"), std::string::npos) << screen;

  const Result unknown = Run({"list", "--charset", "utf-8", "ru.yat"});
  EXPECT_EQ(unknown.status, 2);
  EXPECT_EQ(unknown.err,
            "yat list: unknown code page 'utf-8' (windows-1250 to windows-1258, "
            "windows-874, cp932, cp936, cp949, cp950, or auto); see 'yat list --help'\n");
}

// In a UTF-8 locale a pipe gets the forms for people decoded, as the terminal does, so
// that grep finds what the user sees; --raw-names and -0 keep the bytes.
TEST_F(YatTest, AUtf8LocaleDecodesThePipeToo) {
  // This lasts only for this test: the fixture sets the C locale again before the next one.
  setenv("LC_ALL", "C.UTF-8", 1);
  const Result info = Run({"info", "sample.yat"});
  EXPECT_NE(info.out.find("Deuxi\xc3\xa8me"), std::string::npos);
  for (const char c : info.out) {
    const unsigned char b = (unsigned char)c;
    EXPECT_FALSE((b < 0x20 && b != '\n') || b == 0x7F) << (int)b;
  }
  // -c counts matching lines, and the second requisite's French name is on one line only.
  const Result grep = support::Run("grep", {"-c", "Deuxi\xc3\xa8me"}, dir_.path(), info.out);
  EXPECT_EQ(grep.out, "1\n");
  EXPECT_NE(Run({"list", "sample.yat"}).out.find("~?\xe2\x82\xac?\xe2\x80\x9a"), std::string::npos);
  EXPECT_NE(Run({"info", "--raw-names", "sample.yat"}).out.find("Deuxi\xe8me"), std::string::npos);
  std::string raw;
  // The zero is added as a character, not as a string literal, which would end at once and add
  // nothing.
  for (const std::string& name : SampleDestinations()) raw += name + '\0';
  EXPECT_EQ(Run({"list", "-0", "sample.yat"}).out, raw);
  // A path of the command line is the system's own text, shown as given.
  dir_.Write("Caf\xc3\xa9.yat", builder::Build(Sample()));
  // Decoded like a package's name, the two bytes of é would come out as two characters, so this
  // shows that the path is left alone.
  EXPECT_EQ(Run({"info", "Caf\xc3\xa9.yat"}).out.rfind("Caf\xc3\xa9.yat\n", 0), 0u);
}

// ---- The manual page ----

std::string Manual() {
  std::string text;
  // EXPECT is used because this function returns a value. If the page cannot be read, the empty
  // text makes the searches in the callers fail as well.
  EXPECT_TRUE(support::ReadFile(YAT_MANUAL, &text));
  return text;
}

TEST_F(YatTest, TheManualDocumentsEveryJsonKey) {
  // Five bytes are no package, so its object brings in the error key, which a run over sound
  // packages alone would not contain.
  dir_.Write("bad.yat", std::string("short"));
  const std::string manual = Manual();
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"info", "--json", "sample.yat", "bad.yat"},
                                             {"list", "--json", "sample.yat", "bad.yat"}}) {
    const Result run = Run(args);
    // paths lists the way to each value; its last step is a key or an array index, and strings
    // keeps only the keys. unique works within one object, so a key may come up once for each
    // output line.
    const Result keys =
        support::Run("jq", {"-r", "[paths | .[-1] | strings] | unique[]"}, dir_.path(), run.out);
    ASSERT_EQ(keys.status, 0) << keys.err;
    // Guards against passing for want of keys: with empty output the loop below would check
    // nothing.
    ASSERT_GE(support::Lines(keys.out).size(), 10u);
    for (const std::string& key : support::Lines(keys.out))
      EXPECT_TRUE(manual.find("\\fB" + key + "\\fR") != std::string::npos ||
                  manual.find(".B " + key + "\n") != std::string::npos ||
                  manual.find(".BR " + key + " ") != std::string::npos ||
                  manual.find("\" " + key + "\n") != std::string::npos ||
                  manual.find("\" " + key + " \"") != std::string::npos)
          << args[0] << ": " << key;
  }
}

TEST_F(YatTest, TheManualDocumentsEveryOption) {
  const std::string manual = Manual();
  for (const char* command : {"info", "list", "test"}) {
    const Result help = Run({command, "--help"});
    for (const std::string& line : support::Lines(help.out)) {
      // Finds each double dash in the line. Moving on by 2 steps past the dashes just handled, so
      // several options on one help line are all checked.
      for (size_t at = 0; (at = line.find("--", at)) != std::string::npos; at += 2) {
        size_t end = at + 2;
        while (end < line.size() && (islower((unsigned char)line[end]) || line[end] == '-')) ++end;
        // The option ends at the first character that is neither a lower-case letter nor a dash,
        // so --json=yes or a comma after the name is cut off there.
        std::string option = line.substr(at, end - at);
        std::string escaped;
        // In the page's source a dash is written \-, so --dry-run has to be looked for as
        // \-\-dry\-run.
        for (const char c : option) escaped += c == '-' ? std::string("\\-") : std::string(1, c);
        EXPECT_NE(manual.find(escaped), std::string::npos) << command << " " << option;
      }
    }
  }
  // The SEE ALSO item includes the line after its heading, so the reference to velkat (1) must
  // come first in that section.
  for (const char* section : {".SH SYNOPSIS", ".SH COMMANDS", ".SH EXIT STATUS", ".SH DIAGNOSTICS",
                              ".SH EXAMPLES", ".SH SEE ALSO\n.BR velkat (1)", ".SH EXTRACT"})
    EXPECT_NE(manual.find(section), std::string::npos) << section;
}

} // namespace

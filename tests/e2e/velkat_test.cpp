// velkat as a user meets it: arguments, standard input, standard output, exit status
// and the files left in the working directory.
#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/builder/package_builder.h"
#include "tests/support/fields.h"
#include "tests/support/files.h"
#include "tests/support/run.h"
#include "velkat_version.h"

namespace {

using support::Result;
using support::TempDir;
using support::UnderWindows;

const std::string kBanner = "Velkat " VELKAT_VERSION "\n\n";
const std::string kUsage = " usage : VELKAT <cmd> archive [files]\n"
                           " examples : velkat e foo EBook.app license.txt, velkat l foo\n"
                           "\n commands :\n"
                           "   e[qy] - Extract files\n"
                           "   l[s]  - List files\n"
                           "\n switches :\n"
                           "   q - Quiet operation\n"
                           "   y - assume Yes on all questions\n"
                           "   s - Short listing\n"
                           "\nNote: wildcards are not supported yet.\n";
const std::string kQuestion = "File already exists. Overwrite (y/a/n/s)? ";
const std::string kHeader =
    "destination file name                                 length multi type \n"
    "------------------------------------------------------------------------\n";

// The package most tests read: two languages, every file type, duplicate base names,
// names that no plain file may have.
struct Fixture {
  builder::Description description;
  builder::Layout layout;
  std::vector<unsigned char> bytes;
};

Fixture Sample() {
  Fixture f;
  builder::Description& d = f.description;
  d.languages = {1, 2};
  d.components = {"Sample", "Exemple"};
  d.files = {
      builder::MakeFile("c:\\system\\apps\\demo\\demo.app", {"APP-IMAGE"}),
      builder::MakeFile("!:\\system\\apps\\demo\\demo.rsc", {"english rsc\n", "french rsc\n"}, 1),
      builder::MakeFile("readme.txt", {"first readme\n"}, 0, 1),
      builder::MakeFile("c:\\docs\\ReadMe.txt", {"second readme\n"}, 0, 1, 1),
      builder::MakeFile("", {"no name"}, 0, 2),
      builder::MakeFile("c:\\system\\temp\\", {"dir data"}, 0, 3, 5),
      builder::MakeFile("empty.dat", {""}, 0, 4),
      builder::MakeFile("c:\\a\\caf\xc9.txt", {"accent\n"}, 0, 7),
      builder::MakeFile("c:\\x/y.txt", {"slash\n"}),
      builder::MakeFile("c:evil.txt", {"colon\n"}),
      builder::MakeFile("c:\\broken.bin", {"will be cut off"}, 0, 3, 1),
  };
  f.bytes = builder::Build(d, &f.layout);
  // The last entry's data lies wholly past the end of the file.
  builder::PutU32(f.bytes, support::DataOffsetField(f.layout.file_records[10], 1, 0),
                  (uint32_t)f.bytes.size() + 100);
  return f;
}

// One row of the full listing: the name padded to 50, then the right-aligned numbers.
std::string Row(const std::string& name, const std::string& length, const std::string& multi,
                const std::string& tag) {
  auto pad_left = [](const std::string& text, size_t width) {
    return std::string(text.size() < width ? width - text.size() : 0, ' ') + text;
  };
  std::string row = name + std::string(name.size() < 50 ? 50 - name.size() : 0, ' ');
  row += " " + pad_left(length, 9) + " " + pad_left(multi, 5) + " " + tag;
  return row + std::string(tag.size() < 5 ? 5 - tag.size() : 0, ' ') + "\n";
}

const std::string kSampleListing =
    kHeader + Row("c:\\system\\apps\\demo\\demo.app", "9", "0", "FF") +
    Row("!:\\system\\apps\\demo\\demo.rsc", "12", "1", "FF") +
    Row("readme.txt", "13", "0", "FT:TC") + Row("c:\\docs\\ReadMe.txt", "14", "0", "FT:TS") +
    Row("", "7", "0", "FC") + Row("c:\\system\\temp\\", "8", "0", "FR:RB") +
    Row("empty.dat", "0", "0", "FN") + Row("c:\\a\\caf\xc9.txt", "7", "0", "??") +
    Row("c:\\x/y.txt", "6", "0", "FF") + Row("c:evil.txt", "6", "0", "FF") +
    Row("c:\\broken.bin", "15", "0", "FR:RR");

const std::string kSampleShort = "demo.app\ndemo.rsc\nreadme.txt\nReadMe.txt\n\n\nempty.dat\n"
                                 "caf\xc9.txt\nx/y.txt\nc:evil.txt\nbroken.bin\n";

class VelkatTest : public ::testing::Test {
protected:
  void SetUp() override {
    fixture_ = Sample();
    package_ = pkg_dir_.Path("sample.yat");
    pkg_dir_.Write("sample.yat", fixture_.bytes);
  }
  Result Run(std::vector<std::string> args, const std::string& input = "") {
    return support::Velkat(args, work_.path(), input);
  }
  Fixture fixture_;
  TempDir pkg_dir_; // the package lives apart from the working directory
  TempDir work_;
  std::string package_;
};

// --- command line and dispatch ---

TEST_F(VelkatTest, UsageWhenArgumentsAreMissing) {
  struct Case {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{}, kBanner + kUsage},
      {{"l"}, kBanner + kUsage},
      {{"lq"}, kUsage}, // the usage text is printed even when quiet
      {{"eQ"}, kUsage},
  };
  for (const Case& c : cases) {
    const Result r = Run(c.args);
    EXPECT_EQ(r.status, 1) << testing::PrintToString(c.args);
    EXPECT_EQ(r.out, c.out) << testing::PrintToString(c.args);
  }
  EXPECT_TRUE(work_.List().empty());
}

TEST_F(VelkatTest, PackageThatCannotBeOpenedOrLoaded) {
  pkg_dir_.Write("short.yat", std::string(67, '\0'));
  pkg_dir_.Write("empty.yat", std::string());
  const std::string missing = pkg_dir_.Path("missing.yat");
  const std::string open_failure =
      "Cannot open file " + missing +
      ".\nNote that creating or modifying install packs is not possible for now.\n";
  const std::string corrupt = "Cannot read header. File is corrupt.\n";
  // Under Windows a directory cannot be opened as a file at all.
  const std::string dir_message = UnderWindows()
                                      ? "Cannot open file " + pkg_dir_.path() +
                                            ".\nNote that creating or modifying install packs "
                                            "is not possible for now.\n"
                                      : corrupt;
  struct Case {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{"l", missing}, kBanner + open_failure},
      {{"lq", missing}, ""},
      {{"a", missing}, kBanner + open_failure}, // the package is opened before the letter counts
      {{"z", missing}, kBanner + open_failure},
      {{"e", pkg_dir_.Path("short.yat"), "x"}, kBanner + corrupt},
      {{"eq", pkg_dir_.Path("short.yat"), "x"}, ""},
      {{"l", pkg_dir_.Path("empty.yat")}, kBanner + corrupt},
      {{"l", pkg_dir_.path()}, kBanner + dir_message},
  };
  for (const Case& c : cases) {
    const Result r = Run(c.args);
    EXPECT_EQ(r.status, 2) << testing::PrintToString(c.args);
    EXPECT_EQ(r.out, c.out) << testing::PrintToString(c.args);
  }
  EXPECT_TRUE(work_.List().empty());
}

TEST_F(VelkatTest, AddCommandAndUnknownLettersNeedALoadablePackage) {
  const std::string refusal = "Adding files to YAT pack currently is not supported.\n";
  struct Case {
    std::string word;
    std::string out;
  } cases[] = {
      {"a", kBanner + refusal},
      {"A", kBanner + refusal},
      {"aq", refusal}, // the refusal is printed even when quiet
      {"z", kBanner},
      {"qe", kBanner}, // q is the command letter here, e only a switch
      {"", kBanner},
      {"\xe5", kBanner}, // 0xE5 is not e
  };
  for (const Case& c : cases) {
    const Result r = Run({c.word, package_, "demo.app"});
    EXPECT_EQ(r.status, 1) << c.word;
    EXPECT_EQ(r.out, c.out) << c.word;
  }
  EXPECT_TRUE(work_.List().empty());
}

// --- listing ---

TEST_F(VelkatTest, ListsEveryEntryInFileOrder) {
  struct Case {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{"l", package_}, kBanner + kSampleListing},
      {{"L", package_, "demo.app", "ignored"}, kBanner + kSampleListing},
      {{"lq", package_}, kSampleListing},
      {{"l\xf1", package_}, kSampleListing}, // 0xF1 has the low bits of q
      {{"ls", package_}, kBanner + kSampleShort},
      {{"lSq", package_}, kSampleShort},
      {{"l\xd3", package_}, kBanner + kSampleShort}, // 0xD3 folds to s
  };
  for (const Case& c : cases) {
    const Result r = Run(c.args);
    EXPECT_EQ(r.status, 0) << testing::PrintToString(c.args);
    EXPECT_EQ(r.out, c.out) << testing::PrintToString(c.args);
  }
  // A byte whose low seven bits are zero ends the switches: 0x80 hides the q after it.
  // Not under Wine, whose Latin-1 locale hands the program another byte for it.
  if (!UnderWindows()) {
    const Result r = Run({"l\x80q", package_});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, kBanner + kSampleListing);
  }
  EXPECT_TRUE(work_.List().empty());
}

TEST_F(VelkatTest, ListingOfAPackageWithoutFiles) {
  builder::Description d;
  pkg_dir_.Write("none.yat", builder::Build(d));
  Result r = Run({"l", pkg_dir_.Path("none.yat")});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, kBanner + kHeader);
  r = Run({"ls", pkg_dir_.Path("none.yat")});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, kBanner);
}

// Lengths are unsigned 32-bit numbers; the multi word is shown signed.
TEST_F(VelkatTest, ListingShowsLengthsUnsignedMultiWordsSignedAndLongNamesWhole) {
  builder::Description d;
  const std::string long_name = "c:\\" + std::string(60, 'n') + ".txt";
  d.files = {builder::MakeFile(long_name, {"12345"}, 0, 5),
             builder::MakeFile("big", {"x"}, 3, 0xFFFFFFFF),
             builder::MakeFile("type1", {}, 0, 1, 7), builder::MakeFile("three", {"x"})};
  builder::Layout layout;
  std::vector<unsigned char> bytes = builder::Build(d, &layout);
  builder::PutU32(bytes, support::DataLengthField(layout.file_records[1], 0), 0xFFFFFFFF);
  builder::PutU32(bytes, layout.file_records[2] + kRecordMulti, 0x80000000u);
  builder::PutU32(bytes, support::DataLengthField(layout.file_records[3], 0), 3000000000u);
  pkg_dir_.Write("odd.yat", bytes);
  const Result r = Run({"lq", pkg_dir_.Path("odd.yat")});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            kHeader + long_name + "         5     0 ??   \n" + Row("big", "4294967295", "3", "??") +
                Row("type1", "0", "-2147483648", "FT:TA") + Row("three", "3000000000", "0", "FF"));
}

// Names longer than the 128 KiB that a listing reads names through come in pieces: whole
// in the table; in the short form the base name found across the pieces, wherever in the
// name it starts.
TEST_F(VelkatTest, NamesLongerThanTheListingsWindowAreListedWhole) {
  const std::string late = "c:\\" + std::string(140000, 'a') + "\\base.txt";
  const std::string early = "c:\\d\\" + std::string(140000, 'b') + ".txt";
  const std::string none = std::string(140000, 'c');
  builder::Description d;
  d.files = {builder::MakeFile(late, {"1"}), builder::MakeFile(early, {"22"}),
             builder::MakeFile(none, {"333"}), builder::MakeFile("after.txt", {""})};
  pkg_dir_.Write("long.yat", builder::Build(d));
  const Result table = Run({"lq", pkg_dir_.Path("long.yat")});
  EXPECT_EQ(table.status, 0) << table.err;
  EXPECT_EQ(table.out, kHeader + Row(late, "1", "0", "FF") + Row(early, "2", "0", "FF") +
                           Row(none, "3", "0", "FF") + Row("after.txt", "0", "0", "FF"));
  const Result bases = Run({"lsq", pkg_dir_.Path("long.yat")});
  EXPECT_EQ(bases.status, 0) << bases.err;
  EXPECT_EQ(bases.out, "base.txt\n" + std::string(140000, 'b') + ".txt\n" + none + "\nafter.txt\n");
}

// --- extraction ---

TEST_F(VelkatTest, ExtractsTheFirstLanguageOfTheNamedFiles) {
  for (const char* word : {"e", "x", "E", "X"}) {
    TempDir work;
    const Result r = support::Velkat(
        {word, package_, "demo.app", "DEMO.RSC", "nothere", "empty.dat"}, work.path());
    EXPECT_EQ(r.status, 0) << word;
    EXPECT_EQ(r.out, kBanner + "Unpacking demo.app ... OK\n"
                               "Unpacking demo.rsc ... OK\n"
                               "Cannot find file nothere\n"
                               "Unpacking empty.dat ... OK\n")
        << word;
    EXPECT_EQ(work.List(), (std::vector<std::string>{"DEMO.RSC", "demo.app", "empty.dat"}));
    EXPECT_EQ(work.Read("demo.app"), "APP-IMAGE");
    EXPECT_EQ(work.Read("DEMO.RSC"), "english rsc\n");
    EXPECT_EQ(work.Read("empty.dat"), "");
  }
}

TEST_F(VelkatTest, LookupByBaseName) {
  struct Case {
    std::string name;
    std::string out;  // after the banner
    std::string file; // the file left behind, if any
    std::string contents;
  } cases[] = {
      // the later of two entries with one base name wins
      {"README.TXT", "Unpacking ReadMe.txt ... OK\n", "README.TXT", "second readme\n"},
      {"demo\\demo.app", "Cannot find file demo\\demo.app\n", "", ""},
      {"caf\xe9.txt", "Cannot find file caf\xe9.txt\n", "", ""}, // no folding above 0x7F
      {"caf\xc9.TXT", "Unpacking caf\xc9.txt ... OK\n", "caf\xc9.TXT", "accent\n"},
      {"demo.ap", "Cannot find file demo.ap\n", "", ""},
      // an empty name matches the entry that ends in a backslash, which cannot be written
      {"", "Unpacking  ... Error opening file for writing.\n", "", ""},
      // names that are not plain file names are never written
      {"c:\\x/y.txt", "Cannot find file c:\\x/y.txt\n", "", ""},
      {"x/y.txt", "Cannot extract x/y.txt: not a plain file name.\n", "", ""},
      {"c:evil.txt", "Cannot extract c:evil.txt: not a plain file name.\n", "", ""},
      {"broken.bin", "Unpacking broken.bin ... Error reading archive.\n", "", ""},
  };
  for (const Case& c : cases) {
    TempDir work;
    const Result r = support::Velkat({"e", package_, c.name}, work.path());
    EXPECT_EQ(r.status, 0) << c.name;
    EXPECT_EQ(r.out, kBanner + c.out) << c.name;
    if (c.file.empty()) {
      EXPECT_TRUE(work.List().empty()) << c.name;
    } else {
      EXPECT_EQ(work.List(), std::vector<std::string>{c.file}) << c.name;
      EXPECT_EQ(work.Read(c.file), c.contents) << c.name;
    }
  }
}

// Windows opens a device for these names wherever they are meant to go.
TEST_F(VelkatTest, DeviceNamesAreNotPlainFileNamesOnWindows) {
  builder::Description d;
  const std::vector<std::string> names = {
      "nul.txt",  "CON",        "com1", "Lpt9.log", "conout$",   "nul .txt", "con ",
      "COM1.log", "aux.tar.gz", "LPT9", "COM\xb9",  "lpt\xb2.x", "Clock$",   "com0"};
  for (const std::string& name : names)
    d.files.push_back(builder::MakeFile("c:\\dev\\" + name, {"data"}));
  d.files.push_back(builder::MakeFile("com10", {"plain"}));
  d.files.push_back(builder::MakeFile(" con", {"plain"}));
  pkg_dir_.Write("devices.yat", builder::Build(d));
  std::vector<std::string> args = {"ey", pkg_dir_.Path("devices.yat")};
  args.insert(args.end(), names.begin(), names.end());
  args.push_back("com10");
  args.push_back(" con");
  const Result r = Run(args);
  std::string expected = kBanner;
  for (const std::string& name : names)
    expected += UnderWindows() ? "Cannot extract " + name + ": not a plain file name.\n"
                               : "Unpacking " + name + " ... OK\n";
  expected += "Unpacking com10 ... OK\nUnpacking  con ... OK\n";
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, expected);
  EXPECT_EQ(work_.Read("com10"), "plain");
  EXPECT_EQ(work_.Read(" con"), "plain");
}

TEST_F(VelkatTest, NoNamesNoWork) {
  const Result r = Run({"e", package_});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, kBanner);
  EXPECT_TRUE(work_.List().empty());
}

// Entries about the size of the copy buffer (256 KiB) come out whole, and so does one
// whose data starts on a page boundary, where the kernel may do the copy.
TEST_F(VelkatTest, EntriesOfEverySizeAreCopiedWhole) {
  const size_t chunk = 256 * 1024;
  const size_t sizes[] = {1, chunk - 1, chunk, chunk + 1, 3 * chunk + 5};
  builder::Description d;
  std::vector<std::string> args = {"ey", pkg_dir_.Path("sizes.yat")};
  std::string expected = kBanner;
  for (size_t i = 0; i < sizeof sizes / sizeof sizes[0]; ++i) {
    std::string data(sizes[i], '\0');
    for (size_t b = 0; b < data.size(); ++b) data[b] = (char)(b * 7 + b / 251 + i);
    const std::string name = "size" + std::to_string(i) + ".bin";
    d.files.push_back(builder::MakeFile("c:\\" + name, {data}));
    args.push_back(name);
    expected += "Unpacking " + name + " ... OK\n";
  }
  pkg_dir_.Write("sizes.yat", builder::Build(d));
  Result r = Run(args);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, expected);
  for (const builder::File& file : d.files) {
    const std::string name = file.dest.substr(3);
    EXPECT_TRUE(work_.Read(name) == file.data[0]) << name;
  }

  ASSERT_TRUE(builder::WriteHoleEntry(pkg_dir_.Path("aligned.yat"), "c:\\aligned.bin", 5000, 4096));
  r = Run({"ey", pkg_dir_.Path("aligned.yat"), "aligned.bin"});
  EXPECT_EQ(r.out, kBanner + "Unpacking aligned.bin ... OK\n");
  EXPECT_EQ(work_.Read("aligned.bin"), std::string(5000, '\0'));
}

// Names that the file system refuses, whoever runs velkat: one longer than a file name
// may be, and one where a directory stands. Nothing is written.
TEST_F(VelkatTest, NamesThatTheFileSystemRefuses) {
  const std::string long_name(300, 'n');
  builder::Description d;
  d.files = {builder::MakeFile("c:\\" + long_name, {"long"}),
             builder::MakeFile("c:\\folder", {"data"})};
  pkg_dir_.Write("refused.yat", builder::Build(d));
  ASSERT_EQ(mkdir(work_.Path("folder").c_str(), 0755), 0);
  const Result r = Run({"ey", pkg_dir_.Path("refused.yat"), long_name, "folder"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, kBanner + "Unpacking " + long_name + " ... Error opening file for writing.\n" +
                       "Unpacking folder ... Error opening file for writing.\n");
  EXPECT_EQ(work_.List(), std::vector<std::string>{"folder"});
  EXPECT_TRUE(support::ListDirectory(work_.Path("folder")).empty());
}

TEST_F(VelkatTest, DataThatCannotBeReadLeavesAnExistingFileAsItWas) {
  work_.Write("broken.bin", "precious");
  const Result r = Run({"ey", package_, "broken.bin", "demo.app"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, kBanner + "Unpacking broken.bin ... Error reading archive.\n"
                             "Unpacking demo.app ... OK\n");
  EXPECT_EQ(work_.Read("broken.bin"), "precious");
}

// One existing file per name; the answers decide which are replaced.
TEST_F(VelkatTest, OverwriteQuestion) {
  const std::string ok = "Unpacking demo.app ... " + kQuestion;
  struct Case {
    const char* what;
    std::string input;
    std::vector<std::string> names;
    std::string out;                   // after the banner
    std::vector<std::string> replaced; // which of names end up with package data
  } cases[] = {
      {"y", "y\n", {"demo.app"}, ok + "OK\n", {"demo.app"}},
      {"Y", "Y\n", {"demo.app"}, ok + "OK\n", {"demo.app"}},
      {"n", "n\n", {"demo.app"}, ok, {}},
      {"N", "N\n", {"demo.app"}, ok, {}},
      {"s", "s\n", {"demo.app"}, ok, {}},
      {"S", "S\n", {"demo.app"}, ok, {}},
      {"line end repeats",
       "\n\ny\n",
       {"demo.app"},
       ok + kQuestion + kQuestion + "OK\n",
       {"demo.app"}},
      {"other answer repeats", "maybe\nn\n", {"demo.app"}, ok + kQuestion, {}},
      {"rest of yes is discarded",
       "yes\nn\n",
       {"demo.app", "readme.txt"},
       ok + "OK\nUnpacking ReadMe.txt ... " + kQuestion,
       {"demo.app"}},
      {"a replaces the rest without asking",
       "a\n",
       {"demo.app", "readme.txt", "empty.dat"},
       ok + "OK\nUnpacking ReadMe.txt ... OK\nUnpacking empty.dat ... OK\n",
       {"demo.app", "readme.txt", "empty.dat"}},
      {"A",
       "A\n",
       {"demo.app", "empty.dat"},
       ok + "OK\nUnpacking empty.dat ... OK\n",
       {"demo.app", "empty.dat"}},
      {"end of input is n",
       "",
       {"demo.app", "empty.dat"},
       ok + "Unpacking empty.dat ... " + kQuestion,
       {}},
      {"end of input after an answer",
       "y",
       {"demo.app", "empty.dat"},
       ok + "OK\nUnpacking empty.dat ... " + kQuestion,
       {"demo.app"}},
      {"CR LF answer lines",
       "n\r\ny\r\n",
       {"demo.app", "empty.dat"},
       ok + "Unpacking empty.dat ... " + kQuestion + "OK\n",
       {"empty.dat"}},
  };
  const std::string old_text = "old contents\n";
  for (const Case& c : cases) {
    TempDir work;
    for (const std::string& name : c.names) work.Write(name, old_text);
    std::vector<std::string> args = {"e", package_};
    args.insert(args.end(), c.names.begin(), c.names.end());
    const Result r = support::Velkat(args, work.path(), c.input);
    EXPECT_EQ(r.status, 0) << c.what;
    EXPECT_EQ(r.out, kBanner + c.out) << c.what;
    for (const std::string& name : c.names) {
      const bool replaced =
          std::find(c.replaced.begin(), c.replaced.end(), name) != c.replaced.end();
      EXPECT_EQ(work.Read(name) != old_text, replaced) << c.what << ": " << name;
    }
  }
}

TEST_F(VelkatTest, SameNameTwiceAsksTheSecondTime) {
  const Result r = Run({"e", package_, "demo.app", "demo.app"}, "n\n");
  EXPECT_EQ(r.out, kBanner + "Unpacking demo.app ... OK\nUnpacking demo.app ... " + kQuestion);
  EXPECT_EQ(work_.Read("demo.app"), "APP-IMAGE");
}

TEST_F(VelkatTest, QuietAndYesReplaceWithoutAsking) {
  for (const char* word : {"eq", "ey", "eY", "eqy", "x\xf9"}) {
    TempDir work;
    work.Write("demo.app", "old");
    work.Write("empty.dat", "old");
    const Result r = support::Velkat(
        {word, package_, "demo.app", "nothere", "empty.dat", "x/y.txt"}, work.path(), "n\nn\n");
    const bool quiet = std::string(word).find('q') != std::string::npos;
    EXPECT_EQ(r.status, 0) << word;
    EXPECT_EQ(r.out, quiet ? ""
                           : kBanner + "Unpacking demo.app ... OK\n"
                                       "Cannot find file nothere\n"
                                       "Unpacking empty.dat ... OK\n"
                                       "Cannot extract x/y.txt: not a plain file name.\n")
        << word;
    EXPECT_EQ(work.Read("demo.app"), "APP-IMAGE") << word;
    EXPECT_EQ(work.Read("empty.dat"), "") << word;
  }
}

// Existing files that the user may or may not read or write, and a directory where no
// temporary can be made. Run as the user, or as nobody when the tests run as root (who
// may write anything): the writability test must not lean on access().
TEST_F(VelkatTest, ExistingFilesTheUserCannotWriteAreLeftAsTheyWere) {
  const bool as_nobody = geteuid() == 0;
  if (as_nobody && support::UnderRunner()) GTEST_SKIP() << "needs a plain user under a runner";
  const std::string question = "File already exists. Overwrite (y/a/n/s)? ";
  const std::string refused = "Error opening file for writing.\n";
  struct Case {
    const char* what;
    mode_t file_mode;
    mode_t dir_mode;
    bool needs_root; // the file belongs to root, in a sticky directory
    std::string out; // after "Unpacking demo.app ... "
    bool replaced;
  } cases[] = {
      // cannot be read, but stands there: asked about, and replaced in its own mode
      {"write-only file", 0222, 0777, false, question + "OK\n", true},
      {"read-only file", 0444, 0777, false, question + refused, false},
      {"neither", 0000, 0777, false, question + refused, false},
      {"directory without write permission", 0666, 0555, false, question + refused, false},
      // writable, but the sticky bit forbids replacing another user's file
      {"another user's file in a sticky directory", 0666, 01777, true, question + refused, false},
  };
  for (const Case& c : cases) {
    if (c.needs_root && !as_nobody) continue;
    TempDir work;
    work.Write("demo.app", "old");
    chmod(work.Path("demo.app").c_str(), c.file_mode);
    chmod(work.path().c_str(), c.dir_mode);
    Result r;
    if (!as_nobody) {
      r = support::Velkat({"e", package_, "demo.app"}, work.path(), "y\n");
    } else {
      if (!c.needs_root) chown(work.Path("demo.app").c_str(), 65534, 65534);
      if (c.dir_mode != 01777) chown(work.path().c_str(), 65534, 65534);
      chmod(pkg_dir_.path().c_str(), 0755);
      chmod(package_.c_str(), 0644);
      const std::vector<std::string> nobody = {"--reuid=65534", "--regid=65534", "--clear-groups"};
      std::vector<std::string> probe = nobody;
      probe.insert(probe.end(), {"test", "-x", support::VelkatProgram()});
      if (support::Run("setpriv", probe, work.path()).status != 0)
        GTEST_SKIP() << "nobody cannot run velkat from this tree";
      std::vector<std::string> args = nobody;
      args.insert(args.end(), {support::VelkatProgram(), "e", package_, "demo.app"});
      r = support::Run("setpriv", args, work.path(), "y\n");
    }
    EXPECT_EQ(r.status, 0) << c.what;
    EXPECT_EQ(r.out, kBanner + "Unpacking demo.app ... " + c.out) << c.what;
    EXPECT_EQ(work.List(), std::vector<std::string>{"demo.app"}) << c.what;
    struct stat info;
    ASSERT_EQ(stat(work.Path("demo.app").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, c.file_mode) << c.what;
    chmod(work.path().c_str(), 0700);
    chmod(work.Path("demo.app").c_str(), 0600);
    EXPECT_EQ(work.Read("demo.app"), c.replaced ? "APP-IMAGE" : "old") << c.what;
  }
}

// The name is replaced, never written through: a link at the name gives way to the
// file, and whatever it pointed at stays as it was.
TEST_F(VelkatTest, SymbolicLinkAtTheNameIsReplacedNotFollowed) {
  TempDir outside;
  outside.Write("target.txt", "outside\n");
  struct Case {
    const char* what;
    std::string link_to;
  } cases[] = {
      {"a file outside the directory", outside.Path("target.txt")},
      {"nothing", outside.Path("missing.txt")},
      {"a device", "/dev/full"}, // Wine opens the device through the link
  };
  for (const Case& c : cases) {
    if (UnderWindows() && c.link_to == "/dev/full") continue;
    TempDir work;
    ASSERT_EQ(symlink(c.link_to.c_str(), work.Path("readme.txt").c_str()), 0);
    const Result r = support::Velkat({"ey", package_, "readme.txt", "demo.app"}, work.path());
    EXPECT_EQ(r.status, 0) << c.what;
    EXPECT_EQ(r.out, kBanner + "Unpacking ReadMe.txt ... OK\nUnpacking demo.app ... OK\n")
        << c.what;
    EXPECT_EQ(work.List(), (std::vector<std::string>{"demo.app", "readme.txt"})) << c.what;
    struct stat info;
    ASSERT_EQ(lstat(work.Path("readme.txt").c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode)) << c.what;
    EXPECT_EQ(work.Read("readme.txt"), "second readme\n") << c.what;
  }
  EXPECT_EQ(outside.List(), std::vector<std::string>{"target.txt"});
  EXPECT_EQ(outside.Read("target.txt"), "outside\n");
}

// A replaced file keeps its permission bits (but never set-user-ID and the like); a
// new one gets what fopen gives. A hard link to the old file keeps the old data.
TEST_F(VelkatTest, ReplacedFilesKeepTheirModeNewOnesGetTheUmasks) {
  if (UnderWindows()) GTEST_SKIP() << "no permission bits on Windows";
  const mode_t umask_now = umask(022);
  umask(umask_now);
  struct Case {
    const char* what;
    int existing_mode; // -1: no file there
    mode_t expected;
  } cases[] = {
      {"new file", -1, 0666 & ~umask_now}, {"private file", 0600, 0600}, {"executable", 0755, 0755},
      {"group-writable", 0664, 0664},      {"set-user-ID", 04755, 0755},
  };
  for (const Case& c : cases) {
    TempDir work;
    if (c.existing_mode >= 0) {
      work.Write("demo.app", "old");
      chmod(work.Path("demo.app").c_str(), (mode_t)c.existing_mode);
      ASSERT_EQ(link(work.Path("demo.app").c_str(), work.Path("hard.link").c_str()), 0);
    }
    const Result r = support::Velkat({"ey", package_, "demo.app"}, work.path());
    EXPECT_EQ(r.out, kBanner + "Unpacking demo.app ... OK\n") << c.what;
    struct stat info;
    ASSERT_EQ(stat(work.Path("demo.app").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, c.expected) << c.what;
    EXPECT_EQ(work.Read("demo.app"), "APP-IMAGE") << c.what;
    if (c.existing_mode >= 0) {
      EXPECT_EQ(work.Read("hard.link"), "old") << c.what;
      EXPECT_EQ(work.List(), (std::vector<std::string>{"demo.app", "hard.link"})) << c.what;
    } else {
      EXPECT_EQ(work.List(), std::vector<std::string>{"demo.app"}) << c.what;
    }
  }
}

// The package among the names it is asked for: the later names still come from the
// package as it was, also from the part of it that the stream has not read yet. On
// Windows the open package cannot be replaced, and stays as it was.
TEST_F(VelkatTest, PackageOwnNameAmongTheExtractedNames) {
  builder::Description d;
  d.files = {builder::MakeFile("c:\\first.txt", {"first\n"}),
             builder::MakeFile("c:\\self\\self.yat", {"not a package any more\n"}),
             builder::MakeFile("c:\\filler.bin", {std::string(400 * 1024, 'f')}),
             builder::MakeFile("c:\\last.txt", {"the last one\n"})};
  const std::vector<unsigned char> bytes = builder::Build(d);
  ASSERT_GT(bytes.size(), 4u * 64 * 1024); // beyond what the stream holds
  work_.Write("self.yat", bytes);
  const Result r = Run({"ey", "self.yat", "first.txt", "self.yat", "last.txt"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, kBanner + "Unpacking first.txt ... OK\nUnpacking self.yat ... " +
                       (UnderWindows() ? "Error opening file for writing.\n" : "OK\n") +
                       "Unpacking last.txt ... OK\n");
  EXPECT_EQ(work_.List(), (std::vector<std::string>{"first.txt", "last.txt", "self.yat"}));
  EXPECT_EQ(work_.Read("first.txt"), "first\n");
  EXPECT_EQ(work_.Read("last.txt"), "the last one\n");
  const std::string self = work_.Read("self.yat");
  if (UnderWindows())
    EXPECT_EQ(self, std::string(bytes.begin(), bytes.end()));
  else
    EXPECT_EQ(self, "not a package any more\n");
}

// A package read from a pipe cannot be positioned in, whatever its size: the loader's
// first tell fails, as the stream's cache would otherwise hide for a small package.
TEST_F(VelkatTest, PackageFromAPipeCannotBeRead) {
  if (UnderWindows()) GTEST_SKIP() << "no /dev/stdin";
  const std::vector<unsigned char> large = builder::Build(builder::Synthetic(4000, 3));
  ASSERT_GT(large.size(), 4u * 64 * 1024);
  const std::vector<unsigned char>* const packages[] = {&fixture_.bytes, &large};
  for (const std::vector<unsigned char>* bytes : packages) {
    const Result r = Run({"l", "/dev/stdin"}, std::string(bytes->begin(), bytes->end()));
    EXPECT_EQ(r.status, 2) << bytes->size();
    EXPECT_EQ(r.out, kBanner + "Cannot read header. File is corrupt.\n") << bytes->size();
  }
}

// On a terminal the question is on the screen before velkat waits for the answer.
TEST_F(VelkatTest, QuestionIsVisibleOnATerminalBeforeTheAnswer) {
  if (support::UnderRunner()) GTEST_SKIP() << "terminal test runs natively only";
  work_.Write("demo.app", "old");
  int master = -1;
  const pid_t pid = support::StartOnTerminal(support::VelkatProgram(), {"e", package_, "demo.app"},
                                             work_.path(), &master);
  ASSERT_GE(pid, 0);
  std::string screen;
  support::ReadScreenUntil(master, kQuestion, &screen);
  ASSERT_NE(screen.find("Unpacking demo.app ... " + kQuestion), std::string::npos) << screen;
  EXPECT_EQ(work_.Read("demo.app"), "old"); // still waiting for the answer
  ASSERT_EQ(write(master, "y\n", 2), 2);
  const int status = support::FinishOnTerminal(pid, master, &screen);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_NE(screen.find("OK"), std::string::npos) << screen;
  EXPECT_EQ(work_.Read("demo.app"), "APP-IMAGE");
}

// An answer ended by Ctrl+D has no line end; the rest of its line is never coming, so
// the next question shows at once and takes the next answer. Ctrl+D on an empty line
// ends the input: that question and every later one are answered n. An answer whose
// line goes on has the rest dropped before the next question.
TEST_F(VelkatTest, AnswerEndedByCtrlDOnATerminal) {
  if (support::UnderRunner()) GTEST_SKIP() << "terminal test runs natively only";
  struct Case {
    const char* what;
    std::string first;  // typed at the first question
    std::string second; // typed at the second one, if anything
    bool replaced;      // demo.app replaced; empty.dat never is
  } cases[] = {
      {"y, then Ctrl+D", "y\x04", "n\n", true},
      {"y, then Ctrl+D twice", "y\x04\x04", "", true},
      {"Ctrl+D at once", "\x04", "", false},
      {"yes and the next answer in one go", "yes\nn\n", "", true},
  };
  for (const Case& c : cases) {
    TempDir work;
    work.Write("demo.app", "old");
    work.Write("empty.dat", "old");
    int master = -1;
    const pid_t pid = support::StartOnTerminal(
        support::VelkatProgram(), {"e", package_, "demo.app", "empty.dat"}, work.path(), &master);
    ASSERT_GE(pid, 0);
    std::string screen;
    const bool first =
        support::ReadScreenUntil(master, "Unpacking demo.app ... " + kQuestion, &screen);
    EXPECT_TRUE(first) << c.what << ": " << screen;
    if (first) {
      EXPECT_EQ(write(master, c.first.data(), c.first.size()), (ssize_t)c.first.size());
    }
    const bool second =
        first && support::ReadScreenUntil(master, "Unpacking empty.dat ... " + kQuestion, &screen);
    EXPECT_TRUE(second) << c.what << ": " << screen;
    if (!second) {
      kill(pid, SIGKILL);
    } else if (!c.second.empty()) {
      EXPECT_EQ(write(master, c.second.data(), c.second.size()), (ssize_t)c.second.size());
    }
    int status = 0;
    waitpid(pid, &status, 0);
    close(master);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.what;
    EXPECT_EQ(work.Read("demo.app"), c.replaced ? "APP-IMAGE" : "old") << c.what;
    EXPECT_EQ(work.Read("empty.dat"), "old") << c.what;
  }
}

} // namespace

// yat.exe between the user and Windows: the names on its command line, taken from the
// wide command line whatever the code page, and what a console then shows of its output,
// read back from the console's screen (tests/win32/host/screen.cpp), on a console without
// virtual-terminal processing as Windows XP, 7 and 8 have it.
//
// Wine takes the Unix command line and file names in the locale's character set: under a
// UTF-8 locale they reach Windows as the letters they are, and the locale's language sets
// the ANSI code page (en_US 1252, ru_RU 1251). tests/win32/run-tests makes both locales.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/builder/package_builder.h"
#include "tests/support/files.h"
#include "tests/support/run.h"
#include "tests/win32/wine_env.h"

namespace {

using support::Result;
using support::TempDir;
using win32::Win32Dir;
using win32::Wine;

const char kWestern[] = "en_US.UTF-8";  // ANSI code page 1252
const char kCyrillic[] = "ru_RU.UTF-8"; // ANSI code page 1251

// Whether run-tests made the locale (LOCPATH names where).
bool HaveLocale(const std::string& locale) {
  const char* where = getenv("LOCPATH");
  struct stat info;
  return where != nullptr && stat((std::string(where) + "/" + locale).c_str(), &info) == 0;
}

Result YatIn(const std::string& locale, const std::vector<std::string>& args,
             const std::string& dir) {
  std::vector<std::string> words = {"LC_ALL=" + locale, Wine(), Win32Dir() + "/yat.exe"};
  words.insert(words.end(), args.begin(), args.end());
  return support::Run("env", words, dir);
}

std::string WinePath(const std::string& unix_path) {
  std::string path = "Z:" + unix_path;
  for (char& c : path)
    if (c == '/') c = '\\';
  return path;
}

// What a console of the given width shows after yat.exe ran on it with args in dir (the
// screen host's report: the rows, "seen" lines, cursor and exit status). host_options
// go to the host (--vt, --cp N).
std::string ScreenAfter(const std::vector<std::string>& host_options,
                        const std::vector<std::string>& args, const std::string& dir,
                        unsigned short width = 80) {
  TempDir reports;
  std::vector<std::string> words = {std::string("LC_ALL=") + kWestern, Wine(),
                                    Win32Dir() + "/screen.exe",
                                    WinePath(reports.Path("screen.txt"))};
  words.insert(words.end(), host_options.begin(), host_options.end());
  words.push_back(Win32Dir() + "/yat.exe");
  words.insert(words.end(), args.begin(), args.end());
  int master = -1;
  const pid_t pid = support::StartOnTerminal("env", words, dir, &master, width);
  if (pid < 0) return "";
  std::string terminal;
  support::FinishProgramOnTerminal(pid, master, 60, &terminal);
  std::string report;
  support::ReadFile(reports.Path("screen.txt"), &report);
  return report;
}

// The rows of a report before its "seen", "cursor" and "exit" lines.
std::string ScreenRows(const std::string& report) {
  std::string rows;
  size_t at = 0;
  while (at < report.size()) {
    const size_t end = report.find('\n', at);
    const std::string line = report.substr(at, end - at);
    if (line.rfind("seen ", 0) == 0 || line.rfind("cursor ", 0) == 0) break;
    rows += line + "\n";
    at = end == std::string::npos ? report.size() : end + 1;
  }
  return rows;
}

std::string Hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char c : bytes) {
    hex += kDigits[c >> 4];
    hex += kDigits[c & 15];
  }
  return hex;
}

// A package whose component name and one entry say which package it is.
std::vector<unsigned char> Named(const std::string& which) {
  builder::Description d;
  d.components = {which};
  d.files = {builder::MakeFile("c:\\" + which + ".txt", {which})};
  return builder::Build(d);
}

// A name whose letters the ANSI code page lacks came through as '?' (which yat's own
// expansion then took for a pattern, matching a five-letter name) or as the nearest
// letter the code page has: another package was read and reported as the named one.
TEST(Win32YatCommandLine, TheNamedPackageOrARefusalNeverAnother) {
  struct Case {
    const char* named;
    const char* beside;
  } cases[] = {{"\xD0\xBF\xD0\xB0\xD0\xBA\xD0\xB5\xD1\x82.yat", "plain.yat"}, // пакет
               {"\xC5\x82za.yat", "lza.yat"}};                                // łza
  for (const char* locale : {kWestern, kCyrillic}) {
    ASSERT_TRUE(HaveLocale(locale)) << locale << ": run through tests/win32/run-tests";
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(locale) + " " + c.named);
      TempDir dir;
      dir.Write(c.beside, Named("other"));
      const Result alone = YatIn(locale, {"info", "--json", c.named}, dir.path());
      EXPECT_EQ(alone.status, 1);
      EXPECT_EQ(alone.out, std::string("{\"schema\":1,\"package\":\"") + c.named +
                               "\",\"package_hex\":\"" + Hex(c.named) +
                               "\",\"error\":\"cannot be opened: No such file or directory\"}\n");
      const Result human = YatIn(locale, {"list", c.named}, dir.path());
      EXPECT_EQ(human.status, 1);
      EXPECT_EQ(human.out, "");
      EXPECT_EQ(human.err,
                std::string("yat: ") + c.named + ": cannot be opened: No such file or directory\n");

      dir.Write(c.named, Named("named"));
      const Result both = YatIn(locale, {"info", "--json", c.named}, dir.path());
      EXPECT_EQ(both.status, 0) << both.err;
      EXPECT_EQ(both.out.rfind(std::string("{\"schema\":1,\"package\":\"") + c.named + "\",", 0),
                0u)
          << both.out;
      EXPECT_NE(both.out.find("\"named\""), std::string::npos) << both.out;
      EXPECT_EQ(both.out.find("other"), std::string::npos) << both.out;
      const Result list = YatIn(locale, {"list", c.named}, dir.path());
      EXPECT_EQ(list.out, "c:\\named.txt\n");
    }
  }
}

// Patterns are expanded on the wide names, and only in a word that holds one: the names
// that come back are the files' own, and a word without * or ? is a name.
TEST(Win32YatCommandLine, PatternsExpandOnTheWideNames) {
  const std::string cyrillic = "\xD0\xBF\xD0\xB0\xD0\xBA\xD0\xB5\xD1\x82.yat"; // пакет
  TempDir dir;
  dir.Write(cyrillic, Named("named"));
  dir.Write("plain.yat", Named("other"));
  const Result all = YatIn(kWestern, {"list", "*.yat"}, dir.path());
  EXPECT_EQ(all.status, 0) << all.err;
  EXPECT_NE(all.out.find(cyrillic + ":\nc:\\named.txt\n"), std::string::npos) << all.out;
  EXPECT_NE(all.out.find("plain.yat:\nc:\\other.txt\n"), std::string::npos) << all.out;
  const Result one = YatIn(kWestern, {"list", "\xD0\xBF*.yat"}, dir.path()); // п*
  EXPECT_EQ(one.status, 0) << one.err;
  EXPECT_EQ(one.out, cyrillic + ":\nc:\\named.txt\n");
  const Result json = YatIn(kCyrillic, {"list", "--json", "*.yat"}, dir.path());
  EXPECT_NE(json.out.find("\"package\":\"" + cyrillic + "\""), std::string::npos) << json.out;
}

// extract takes its folder, its package and the names it picks as typed, in any code
// page: the folder is made under its own name, the package's mark of the web is found
// beside it, a name picks the entry whose decoded path it is (é is no letter of code
// page 1251, whose best fit made it "e" and picked nothing), and a package's name given
// as an entry's is seen to be a package's.
TEST(Win32YatCommandLine, ExtractTakesItsNamesAsTyped) {
  const std::string package = "\xD0\xBF\xD0\xB0\xD0\xBA\xD0\xB5\xD1\x82.yat";       // пакет
  const std::string folder = "\xC5\x82za-\xD0\x9F\xD0\x90\xD0\x9F\xD0\x9A\xD0\x90"; // łza-ПАПКА
  const std::string mark = "[ZoneTransfer]\r\nZoneId=3\r\n";
  builder::Description d;
  d.files = {builder::MakeFile("c:\\caf\xE9.txt", {"cafe"}),
             builder::MakeFile("c:\\other.txt", {"o"})};
  for (const char* locale : {kWestern, kCyrillic}) {
    SCOPED_TRACE(locale);
    TempDir dir;
    dir.Write(package, builder::Build(d));
    dir.Write(package + ":Zone.Identifier", mark);
    const Result run =
        YatIn(locale, {"extract", "-v", "-C", folder, package, "caf\xC3\xA9.txt"}, dir.path());
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "caf\xC3\xA9.txt\n");
    EXPECT_EQ(support::ListDirectory(dir.Path(folder)),
              (std::vector<std::string>{"caf\xC3\xA9.txt", "caf\xC3\xA9.txt:Zone.Identifier"}));
    EXPECT_EQ(dir.Read(folder + "/caf\xC3\xA9.txt"), "cafe");
    EXPECT_EQ(dir.Read(folder + "/caf\xC3\xA9.txt:Zone.Identifier"), mark);
    // Given again where a name was meant, the package is known as one: the hint to --each.
    const Result hinted = YatIn(locale, {"extract", "--dry-run", package, package}, dir.path());
    EXPECT_EQ(hinted.status, 1);
    EXPECT_EQ(hinted.err, "yat: " + package + ": " + package +
                              ": no entry matches; it is a package file: to extract several "
                              "packages, give --each\n");
  }
}

// Names in windows-1252: é, and the € and Ÿ that code page 437 lacks.
const std::string kCafe = "caf\xE9.txt";
const std::string kEuro = "\x80uro\x9F.txt";
const std::string kCafeShown = "caf\xC3\xA9.txt";
const std::string kEuroShown = "\xE2\x82\xAC"
                               "uro\xC5\xB8.txt";

std::vector<unsigned char> Latin() {
  builder::Description d;
  d.files = {builder::MakeFile("!:\\" + kCafe, {"1"}), builder::MakeFile("!:\\" + kEuro, {"2"})};
  return builder::Build(d);
}

// The console shows the letters that windows-1252 gives the names, whatever its code
// page, in every command's output and in the messages; the package's path as typed.
TEST(Win32YatConsole, NamesShowTheirLetters) {
  TempDir dir;
  dir.Write("latin.yat", Latin());
  for (const char* code_page : {"437", "1251", "65001"}) {
    SCOPED_TRACE(code_page);
    const std::string list = ScreenAfter({"--cp", code_page}, {"list", "latin.yat"}, dir.path());
    EXPECT_EQ(ScreenRows(list), "!:\\" + kCafeShown + "\n!:\\" + kEuroShown + "\n") << list;
    EXPECT_NE(list.find("exit 0\n"), std::string::npos) << list;
    const std::string info = ScreenAfter({"--cp", code_page}, {"info", "latin.yat"}, dir.path());
    EXPECT_NE(ScreenRows(info).find("!:\\" + kCafeShown + "\n"), std::string::npos) << info;
    EXPECT_NE(ScreenRows(info).find("!:\\" + kEuroShown + "\n"), std::string::npos) << info;
    const std::string missing = ScreenAfter(
        {"--cp", code_page}, {"info", "\xD0\xBF\xD0\xB0\xD0\xBA\xD0\xB5\xD1\x82.yat"}, dir.path());
    EXPECT_EQ(ScreenRows(missing), "yat: \xD0\xBF\xD0\xB0\xD0\xBA\xD0\xB5\xD1\x82.yat: cannot be "
                                   "opened: No such file or directory\n")
        << missing;
  }
}

// extract -v on a console without virtual-terminal processing: the progress line is drawn
// and erased with the console's own calls (no escape code reaches the screen), cut short
// to the line on a narrow one, and the -v lines show their letters. With virtual-terminal
// processing the escape codes go out as before (Wine's console shows them as they are).
TEST(Win32YatConsole, ProgressAndVerboseLinesWithoutEscapeCodes) {
  TempDir dir;
  ASSERT_TRUE(builder::WriteHoleEntry(dir.Path("big.yat"), "!:\\big.bin", 256u << 20));
  dir.Write("latin.yat", Latin());
  struct Case {
    unsigned short width;
    const char* progress; // as the progress line shows it at first
    const char* rows;
  } cases[] = {{80, "yat: 0 of 1 files, 0 bytes", "yat: big.yat: language English (1)\nbig.bin\n"},
               {20, "yat: 0 of 1 files,", "yat: big.yat: langua\nge English (1)\nbig.bin\n"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    const std::string out = "out" + std::to_string(c.width);
    const std::string big =
        ScreenAfter({}, {"extract", "-v", "-C", out, "big.yat"}, dir.path(), c.width);
    EXPECT_EQ(ScreenRows(big), c.rows) << big;
    EXPECT_NE(big.find(std::string("\nseen ") + c.progress + "\n"), std::string::npos) << big;
    EXPECT_EQ(big.find('\x1b'), std::string::npos) << big;
    EXPECT_NE(big.find("exit 0\n"), std::string::npos) << big;
  }
  const std::string latin =
      ScreenAfter({"--cp", "437"}, {"extract", "-v", "-C", "latin", "latin.yat"}, dir.path());
  EXPECT_EQ(ScreenRows(latin),
            "yat: latin.yat: language English (1)\n" + kCafeShown + "\n" + kEuroShown + "\n")
      << latin;
  EXPECT_EQ(latin.find('\x1b'), std::string::npos) << latin;

  const std::string escapes =
      ScreenAfter({"--vt"}, {"extract", "-v", "-C", "vt", "latin.yat"}, dir.path());
  EXPECT_NE(escapes.find("\x1b[K"), std::string::npos) << escapes;
}

} // namespace

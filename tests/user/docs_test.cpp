// What the README and the manual page promise, checked against the tool and the build:
// the manual's DIAGNOSTICS against the messages in velkat/*.cpp, the README's banner
// against the version, and the README's recipe for every file against a package.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/builder/package_builder.h"
#include "tests/support/files.h"
#include "tests/support/run.h"
#include "velkat_version.h"

namespace {

// Stands for a conversion (%s, %d) in a message and for an italic word in the manual.
const char kHole[] = "\x01";

std::string ReadText(const std::string& path) {
  std::string text;
  EXPECT_TRUE(support::ReadFile(path, &text)) << "cannot read " << path;
  return text;
}

// Without the blanks at either end (a manual page cannot show them).
std::string Trim(std::string text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\r')) text.pop_back();
  return text.substr(std::min(text.find_first_not_of(' '), text.size()));
}

std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
    text.replace(at, from.size(), to);
  return text;
}

bool IsIdentifier(char c) { return isalnum((unsigned char)c) || c == '_'; }

// The C string literals that start at position, adjacent ones joined, escapes decoded;
// position is left after them. Empty when no literal starts there.
std::string ReadLiterals(const std::string& code, size_t* position) {
  std::string text;
  size_t at = *position;
  for (;;) {
    while (at < code.size() && isspace((unsigned char)code[at])) ++at;
    if (at >= code.size() || code[at] != '"') break;
    for (++at; at < code.size() && code[at] != '"'; ++at) {
      if (code[at] != '\\') {
        text += code[at];
        continue;
      }
      const char escaped = code[++at];
      text += escaped == 'n' ? '\n' : escaped == 't' ? '\t' : escaped;
    }
    *position = ++at;
  }
  return text;
}

// A message as the manual shows it: one line, each conversion (%s, %-5d, %-*s, %u) a hole.
std::string MessageLine(const std::string& line) {
  std::string message;
  for (size_t at = 0; at < line.size(); ++at) {
    size_t end = at + 1;
    while (line[at] == '%' && end < line.size() &&
           (isdigit(line[end]) || line[end] == '-' || line[end] == '.' || line[end] == '*'))
      ++end;
    if (line[at] == '%' && end < line.size() &&
        (line[end] == 's' || line[end] == 'd' || line[end] == 'u')) {
      message += kHole;
      at = end;
    } else {
      message += line[at];
    }
  }
  return Trim(message);
}

// Where the string literals of a message start: after "Print(", "PrintText(" or "fputs(", after
// "Say(" and the run it is given, and after the usage text's "kUsage[] = {".
std::vector<size_t> MessageStarts(const std::string& code) {
  std::vector<size_t> starts;
  for (const char* opening : {"Print(", "Say(", "fputs(", "PrintText(", "kUsage[] = {"}) {
    const std::string text = opening;
    for (size_t at = 0; (at = code.find(text, at)) != std::string::npos; at += text.size()) {
      if (at != 0 && IsIdentifier(code[at - 1])) continue;
      size_t start = at + text.size();
      if (text == "Say(") { // the run comes first
        const size_t comma = code.find(',', start);
        if (comma == std::string::npos || comma > code.find(')', start)) continue;
        start = comma + 1;
      }
      starts.push_back(start);
    }
  }
  return starts;
}

// The rest of a message that a name from the package completes, for a print whose
// literals end at position: when the next statement prints the name (PrintName) and the
// one after it prints text, a hole and that text, as "Unpacking NAME ... " is printed.
std::string AfterPrintedName(const std::string& code, size_t position) {
  const char* const kBlanks = " \t\n";
  const size_t end = code.find(';', position);
  if (end == std::string::npos) return "";
  size_t next = code.find_first_not_of(kBlanks, end + 1);
  if (next == std::string::npos || code.compare(next, 10, "PrintName(") != 0) return "";
  next = code.find_first_not_of(kBlanks, code.find(';', next) + 1);
  for (const std::string opening : {"fputs(", "PrintText(", "Print("}) {
    if (next == std::string::npos || code.compare(next, opening.size(), opening) != 0) continue;
    size_t start = next + opening.size();
    return kHole + ReadLiterals(code, &start);
  }
  return "";
}

// Every line that the tool prints as a message: the formats of Print and Say calls and
// the usage text. Formats made only of conversions and punctuation (the listing's rows
// and rule, the banner) are not messages.
std::set<std::string> MessagesInSources() {
  std::set<std::string> messages;
  const std::vector<std::string> names = support::ListDirectory(YAT_SOURCE_DIR "/velkat");
  EXPECT_FALSE(names.empty());
  for (const std::string& name : names) {
    if (name.size() < 4 || name.compare(name.size() - 4, 4, ".cpp") != 0) continue;
    const std::string code = ReadText(YAT_SOURCE_DIR "/velkat/" + name);
    for (size_t at : MessageStarts(code)) {
      const bool usage = code[at - 1] == '{';
      for (;;) { // a call has one format; the usage array a literal per line
        std::string format = ReadLiterals(code, &at);
        if (!usage) format += AfterPrintedName(code, at);
        for (const std::string& line : support::Lines(format)) {
          const std::string message = MessageLine(line);
          if (std::any_of(message.begin(), message.end(), ::isalpha)) messages.insert(message);
        }
        if (format.empty() || !usage || code[at] != ',') break;
        ++at;
      }
    }
  }
  return messages;
}

// The manual's DIAGNOSTICS section as a reader sees it: the message lines, that is the
// tags of its .TP and .TQ items and the lines of its .nf blocks, with fonts removed and
// each italic word a hole.
std::set<std::string> DiagnosticsInManual() {
  std::set<std::string> shown;
  const std::vector<std::string> lines = support::Lines(ReadText(VELKAT_MANUAL));
  bool inside = false;
  bool unfilled = false;
  for (size_t i = 0; i + 1 < lines.size(); ++i) {
    if (lines[i].rfind(".SH", 0) == 0) inside = lines[i] == ".SH DIAGNOSTICS";
    if (lines[i] == ".nf" || lines[i] == ".fi") unfilled = lines[i] == ".nf";
    const bool tagged = lines[i] == ".TP" || lines[i] == ".TQ";
    if (!inside || !(tagged || (unfilled && lines[i + 1] != ".fi"))) continue;
    std::string tag = lines[i + 1];
    if (tag.rfind(".B ", 0) == 0) tag = tag.substr(3);
    if (tag.size() >= 2 && tag.front() == '"' && tag.back() == '"')
      tag = tag.substr(1, tag.size() - 2);
    for (size_t at; (at = tag.find("\\fI")) != std::string::npos;)
      tag.replace(at, tag.find('\\', at + 1) - at, kHole);
    for (const char* font : {"\\fB", "\\fR", "\\fP"}) tag = ReplaceAll(tag, font, "");
    shown.insert(Trim(ReplaceAll(tag, "\\-", "-")));
  }
  return shown;
}

std::string Readable(const std::string& line) { return ReplaceAll(line, kHole, "<...>"); }

TEST(Manual, DiagnosticsShowEveryMessageOfTheTool) {
  const std::set<std::string> messages = MessagesInSources();
  const std::set<std::string> shown = DiagnosticsInManual();
  const std::set<std::string>& wanted = messages;
  ASSERT_GE(wanted.size(), 13u) << "the sources were not read";
  for (const std::string& message : wanted)
    EXPECT_EQ(shown.count(message), 1u) << "not in DIAGNOSTICS: " << Readable(message);
  for (const std::string& line : shown)
    EXPECT_EQ(wanted.count(line), 1u) << "no such message in velkat/*.cpp: " << Readable(line);
}

TEST(Readme, SampleSessionShowsThisVersion) {
  const std::string readme = ReadText(YAT_SOURCE_DIR "/README.md");
  int banners = 0;
  for (const std::string& line : support::Lines(readme)) {
    const size_t at = line.find("Velkat ");
    if (at == std::string::npos || !isdigit((unsigned char)line[at + 7])) continue;
    EXPECT_EQ(Trim(line.substr(at)), "Velkat " VELKAT_VERSION)
        << "the README's banner must show the version in CMakeLists.txt";
    ++banners;
  }
  EXPECT_GT(banners, 0);
}

// The recipe for every file of a package, as the README gives it, on a package of many
// entries whose names need quoting in a shell or are not UTF-8: every entry with a
// plain base name comes out into the new folder, holding the data of the last entry of
// that name, and nothing beside the folder changes. Under a UTF-8 locale, as most users
// have, where a plain grep would take a Latin-1 name for binary data.
TEST(Readme, RecipeExtractsEveryFile) {
  std::string recipe;
  bool inside = false;
  for (const std::string& line : support::Lines(ReadText(YAT_SOURCE_DIR "/README.md"))) {
    if (line.rfind("    p=$PWD/demo.yat; mkdir demo", 0) == 0) inside = recipe.empty();
    if (inside && line.rfind("    ", 0) != 0) inside = false;
    if (inside) recipe += Trim(line) + "\n";
  }
  ASSERT_NE(recipe.find("| xargs "), std::string::npos) << "no recipe in the README";

  builder::Description d;
  d.languages = {1, 2};
  const std::vector<std::string> awkward = {
      "read me.txt", "it's.txt", "\"quoted\".txt", "$HOME.txt", "*.txt",  "`date`.txt",
      "tab\there",   "-n",       "semi;colon",     " lead",     "trail ", "\xE9t\xE9.txt",
      "two  blanks", "#hash",    "x > y.txt",      "dup.txt"};
  for (const std::string& name : awkward)
    d.files.push_back(builder::MakeFile("!:\\apps\\" + name, {"data of " + name}));
  for (int i = 0; i < 1000; ++i)
    d.files.push_back(builder::MakeFile("c:\\system\\apps\\many\\file" + std::to_string(i) + ".dat",
                                        {std::to_string(i), "fr"}, 1, i % 5, i % 3));
  d.files.push_back(builder::MakeFile("c:\\other\\dup.txt", {"the later dup"}));
  d.files.push_back(builder::MakeFile("", {"no name"}, 0, 2));
  d.files.push_back(builder::MakeFile("c:\\x\\dir/evil", {"not plain"}));
  d.files.push_back(builder::MakeFile("c:\\x\\drive:evil", {"not plain"}));

  std::map<std::string, std::string> expected; // base name -> data of the last such entry
  for (const builder::File& file : d.files) {
    const std::string base = file.dest.substr(file.dest.rfind('\\') + 1);
    if (!base.empty() && base.find_first_of("/:") == std::string::npos && file.dest != "")
      expected[base] = file.data[0];
  }

  support::TempDir dir;
  dir.Write("demo.yat", builder::Build(d));
  dir.Write("mine.txt", "not to be touched");
  const std::string velkat = support::BuiltVelkat();
  const support::Result run =
      support::Run("bash",
                   {"-c", "export LC_ALL=C.UTF-8 PATH=\"$1:$PATH\"; " + recipe, "bash",
                    velkat.substr(0, velkat.rfind('/'))},
                   dir.path());
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("Cannot extract dir/evil: not a plain file name.\n"), std::string::npos);
  EXPECT_NE(run.out.find("Cannot extract drive:evil: not a plain file name.\n"), std::string::npos);

  EXPECT_EQ(dir.List(), (std::vector<std::string>{"demo", "demo.yat", "mine.txt"}));
  EXPECT_EQ(dir.Read("mine.txt"), "not to be touched");
  std::vector<std::string> want;
  for (const auto& entry : expected) want.push_back(entry.first);
  std::sort(want.begin(), want.end());
  EXPECT_EQ(support::ListDirectory(dir.Path("demo")), want);
  for (const auto& entry : expected)
    EXPECT_EQ(dir.Read("demo/" + entry.first), entry.second) << Readable(entry.first);
}

} // namespace

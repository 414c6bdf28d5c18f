// The code pages: the decoder against characters the pages are known by, the names
// --charset takes, the page each first language gives, and the name policy and the
// plan walking double-byte names one character at a time.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "package/loader.h"
#include "package/stream.h"
#include "tests/builder/package_builder.h"
#include "yat/code_pages.h"
#include "yat/paths.h"
#include "yat/plan.h"
#include "yat/shown_names.h"

namespace {

const CodePage* Page(const char* name) {
  CharsetChoice choice = {nullptr};
  EXPECT_TRUE(ParseCharset(name, &choice)) << name;
  return choice.page;
}

TEST(CodePages, DecodeWhatEachPageIsKnownBy) {
  const struct {
    const char* page;
    std::string bytes;
    uint32_t character;
    bool defined;
    int length;
  } kCases[] = {
      {"windows-1252", "\xe8", 0xE8, true, 1},
      {"windows-1252", "\x80", 0x20AC, true, 1},
      // Undefined: the C1 control of the same number, as WHATWG's decoders give.
      {"windows-1252", "\x81", 0x81, false, 1},
      {"windows-1252", "\x9d", 0x9D, false, 1},
      {"windows-1250", "\x8a", 0x160, true, 1},
      {"windows-1251", "\xc0", 0x410, true, 1},
      {"windows-1251", "\x98", 0x98, false, 1},
      {"windows-1253", "\xc1", 0x391, true, 1},
      {"windows-1254", "\xdd", 0x130, true, 1},
      {"windows-1255", "\xe0", 0x5D0, true, 1},
      {"windows-1256", "\xc7", 0x627, true, 1},
      {"windows-1257", "\xc0", 0x104, true, 1},
      {"windows-1258", "\xde", 0x303, true, 1}, // a combining tilde
      {"windows-874", "\xa1", 0xE01, true, 1},
      // Undefined above 0x9F: U+FFFD (glibc refuses it too; Python's table leaves it out).
      {"windows-874", "\xdb", 0xFFFD, false, 1},
      {"cp932", "\x82\xa0", 0x3042, true, 2},
      {"cp932", "\x95\x5c", 0x8868, true, 2}, // the second byte is the backslash
      {"cp932", "\x83\x41", 0x30A2, true, 2}, // ... or an ASCII letter
      {"cp932", "\xb1", 0xFF71, true, 1},     // half-width katakana stand alone
      {"cp932", "\x82", 0xFFFD, false, 1},    // a lead byte at the end
      {"cp932", "\x82\x20", 0xFFFD, false,
       1}, // before a byte it does not take: that byte is read again
      {"cp936", "\xc4\xe3", 0x4F60, true, 2},
      {"cp949", "\xb0\xa1", 0xAC00, true, 2},
      {"cp950", "\xa4\xa4", 0x4E2D, true, 2},
      {"cp950", "a", 'a', true, 1},
  };
  for (const auto& c : kCases) {
    const DecodedCharacter d = DecodeCharacter(
        Page(c.page), reinterpret_cast<const unsigned char*>(c.bytes.data()), c.bytes.size());
    EXPECT_EQ(d.character, c.character) << c.page << " " << c.bytes;
    EXPECT_EQ(d.defined, c.defined) << c.page << " " << c.bytes;
    EXPECT_EQ(d.length, c.length) << c.page << " " << c.bytes;
  }
}

TEST(CodePages, CharsetTakesNamesNumbersAndAliases) {
  const struct {
    const char* value;
    const char* page; // null: auto; "" refused
  } kCases[] = {
      {"windows-1251", "windows-1251"},
      {"WINDOWS-1251", "windows-1251"},
      {"cp1251", "windows-1251"},
      {"1251", "windows-1251"},
      {"874", "windows-874"},
      {"CP932", "cp932"},
      {"shift_jis", "cp932"},
      {"GBK", "cp936"},
      {"uhc", "cp949"},
      {"big5", "cp950"},
      {"auto", nullptr},
      {"Auto", nullptr},
      {"utf-8", ""},
      {"1252x", ""},
      {"windows-", ""},
      {"", ""},
      {"437", ""},
      {"cp", ""},
  };
  for (const auto& c : kCases) {
    CharsetChoice choice = {DefaultCodePage()};
    const bool taken = ParseCharset(c.value, &choice);
    if (c.page != nullptr && *c.page == '\0') {
      EXPECT_FALSE(taken) << c.value;
      continue;
    }
    ASSERT_TRUE(taken) << c.value;
    if (c.page == nullptr)
      EXPECT_EQ(choice.page, nullptr) << c.value;
    else
      EXPECT_STREQ(CodePageName(choice.page), c.page) << c.value;
  }
}

TEST(CodePages, AutoFollowsTheFirstLanguage) {
  const struct {
    uint16_t language;
    const char* page;
  } kCases[] = {{16, "windows-1251"}, {25, "windows-1250"}, {26, "windows-1250"},
                {27, "windows-1250"}, {17, "windows-1250"}, {28, "windows-1250"},
                {14, "windows-1254"}, {33, "windows-874"},  {32, "cp932"},
                {31, "cp936"},        {29, "cp950"},        {30, "cp950"},
                {1, "windows-1252"},  {2, "windows-1252"},  {999, "windows-1252"}};
  const CharsetChoice automatic = {nullptr};
  for (const auto& c : kCases) {
    const uint16_t languages[] = {c.language, 16};
    EXPECT_STREQ(CodePageName(ChooseCodePage(&automatic, languages, 2)), c.page) << c.language;
  }
  const CharsetChoice fixed = {Page("cp949")};
  const uint16_t russian[] = {16};
  EXPECT_STREQ(CodePageName(ChooseCodePage(&fixed, russian, 1)), "cp949");
}

std::string Safe(const std::string& dest, const char* page, bool raw, NameVerdict* verdict,
                 int* components = nullptr) {
  static SafePath path;
  const NamePolicy policy = {false, 'c', raw, false, Page(page)};
  *verdict = MakeSafePath(dest.data(), (uint32_t)dest.size(), policy, &path);
  if (components != nullptr) *components = path.count;
  return *verdict == kNameAccepted ? std::string(path.text, path.length) : std::string();
}

TEST(CodePages, NamesAreSplitAndCheckedAsDecoded) {
  const struct {
    const char* page;
    std::string dest;
    NameVerdict verdict;
    std::string path;
    int components;
  } kCases[] = {
      // 0x95 0x5C is one character: the folder's name, not a separator.
      {"cp932", "c:\\\x95\x5c\\a.txt", kNameAccepted, "\xe8\xa1\xa8/a.txt", 2},
      {"cp932", "c:\\\x95\x5c.txt", kNameAccepted, "\xe8\xa1\xa8.txt", 1},
      {"windows-1252", "c:\\\x95\x5c.txt", kNameAccepted, "\xe2\x80\xa2/.txt", 2},
      {"windows-1251", "c:\\\xcf\xf0\xe8\xe2\xe5\xf2\\\xc4\xe0.txt", kNameAccepted,
       "\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82/\xd0\x94\xd0\xb0.txt", 2},
      // A second byte that is '|' belongs to its character; alone it is refused.
      {"cp932", "c:\\\x83\x7c", kNameAccepted, "\xe3\x83\x9d", 1},
      {"cp932", "c:\\a|", kNameReservedByte, "", 0},
      {"cp932", "c:\\\x82", kNameUndecodable, "", 0},
      {"cp932", "c:\\\x82\\x", kNameUndecodable, "", 0},
      {"windows-874", "c:\\\xdb", kNameUndecodable, "", 0},
      {"windows-1251", "c:\\\x98", kNameUndecodable, "", 0},
      {"cp936", "c:\\\x80", kNameUndecodable, "", 0},
      // A device name by its characters: 0xB9 is the superscript one in windows-1252 only.
      {"windows-1251", "c:\\com\xb9", kNameAccepted, "com\xe2\x84\x96", 1},
      {"windows-1252", "c:\\com\xb9", kNameDeviceName, "", 0},
  };
  for (const auto& c : kCases) {
    NameVerdict verdict;
    int components = 0;
    const std::string path = Safe(c.dest, c.page, false, &verdict, &components);
    EXPECT_EQ(verdict, c.verdict) << c.page << " " << c.dest;
    EXPECT_EQ(path, c.path) << c.page << " " << c.dest;
    if (c.verdict == kNameAccepted) {
      EXPECT_EQ(components, c.components) << c.dest;
    }
  }
  // Raw names keep the bytes but are split and checked as decoded.
  NameVerdict verdict;
  int components = 0;
  EXPECT_EQ(Safe("c:\\\x95\x5c\\a", "cp932", true, &verdict, &components), "\x95\x5c/a");
  EXPECT_EQ(components, 2);
  Safe("c:\\\x82", "cp932", true, &verdict);
  EXPECT_EQ(verdict, kNameUndecodable);
}

TEST(CodePages, RawDoubleByteNamesFoldOnlyTheirOneByteCharacters) {
  // 0x83 0x41 and 0x83 0x61 are two katakana, not one name in two cases; a and A are.
  builder::Description d;
  d.languages = {32};
  d.files = {builder::MakeFile("c:\\\x83\x41", {"1"}), builder::MakeFile("c:\\\x83\x61", {"2"}),
             builder::MakeFile("c:\\a", {"3"}), builder::MakeFile("c:\\A", {"4"})};
  const std::vector<unsigned char> bytes = builder::Build(d);
  PackageStream* stream = OpenMemoryStream(bytes.data(), bytes.size());
  Package* package = LoadPackage(stream);
  ASSERT_NE(package, nullptr);
  for (const bool raw : {false, true}) {
    Plan plan;
    const PlanRequest request = {{false, 'c', raw, false, Page("cp932")}, 0, nullptr, 0, nullptr};
    ASSERT_TRUE(MakePlan(package, request, &plan));
    EXPECT_EQ(plan.file_count, 3u) << raw;
    EXPECT_EQ(plan.entries[0].fate, kFateWritten) << raw;
    EXPECT_EQ(plan.entries[1].fate, kFateWritten) << raw;
    EXPECT_EQ(plan.entries[2].fate, kFateSuperseded) << raw;
    FreePlan(&plan);
  }
  FreePackage(package);
  CloseStream(stream);
}

TEST(CodePages, ShownNamesAreCutBetweenCharacters) {
  const CodePage* page = Page("cp932");
  const std::string name = "a\x82\xa0\x82\xa0";
  EXPECT_EQ(WholeCharacters(page, name.data(), name.size(), 2), 1u);
  EXPECT_EQ(WholeCharacters(page, name.data(), name.size(), 3), 3u);
  char shown[64];
  const std::string utf8(shown,
                         ShowNameIn(kNamesTerminalUtf8, page, name.data(), name.size(), shown));
  EXPECT_EQ(utf8, "a\xe3\x81\x82\xe3\x81\x82");
  const std::string bad = "\x1b\x82";
  EXPECT_EQ(std::string(shown, ShowNameIn(kNamesTerminalUtf8, page, bad.data(), bad.size(), shown)),
            "??");
}

} // namespace

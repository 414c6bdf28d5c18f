// The name policy against hostile and ordinary destinations: what each becomes below the
// folder, or why it is refused.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/hostile_names.h"
#include "yat/code_pages.h"
#include "yat/paths.h"

namespace {

// Returns the path MakeSafePath builds from the bytes of dest, or an empty string when the name is
// refused, so callers learn of a refusal from *verdict. The static result is overwritten by the
// next call, which is why the text is copied out by its length.
std::string Make(const std::string& dest, const NamePolicy& policy, NameVerdict* verdict,
                 char* drive = nullptr) {
  static SafePath path;
  *verdict = MakeSafePath(dest.data(), (uint32_t)dest.size(), policy, &path);
  if (drive != nullptr) *drive = path.drive;
  return *verdict == kNameAccepted ? std::string(path.text, path.length) : std::string();
}

TEST(NamePolicy, HostileAndOrdinaryNames) {
  const NamePolicy policy = {false, 'c', false, false, nullptr};
  for (const HostileName& c : HostileNames()) {
    NameVerdict verdict;
    const std::string path = Make(c.dest, policy, &verdict);
    EXPECT_EQ(verdict, c.verdict) << c.dest;
    // An accepted case whose table entry has no path checks the verdict alone.
    if (c.verdict == kNameAccepted && !c.path.empty()) {
      EXPECT_EQ(path, c.path) << c.dest;
    }
    if (c.verdict != kNameAccepted) {
      EXPECT_STRNE(NameVerdictText(verdict), "") << c.dest;
    }
  }
}

TEST(NamePolicy, TotalLengthIsBounded) {
  // Sixteen components of 255 bytes and their separators are 4095 bytes; one more
  // component passes 4096.
  std::string dest;
  // The leading backslash adds no separator to the result, so the sum is 16 * 255 + 15 = 4095. The
  // "\a" appended below adds two bytes and makes 4097.
  for (int i = 0; i < 16; ++i) dest += "\\" + std::string(255, (char)('a' + i));
  NameVerdict verdict;
  Make(dest, {false, 'c', false, false, nullptr}, &verdict);
  EXPECT_EQ(verdict, kNameAccepted);
  Make(dest + "\\a", {false, 'c', false, false, nullptr}, &verdict);
  EXPECT_EQ(verdict, kNameTooLong);
  // Expanded by UTF-8 past the bound, within it as raw bytes.
  std::string wide;
  // Raw, this is 20 * 120 + 19 = 2419 bytes. As UTF-8 each 0xe9 takes two bytes, giving 4819. A
  // component is then 240 bytes, still under the 255 accepted above, so it is the total that
  // refuses the name.
  for (int i = 0; i < 20; ++i) wide += "\\" + std::string(120, '\xe9');
  Make(wide, {false, 'c', false, false, nullptr}, &verdict);
  EXPECT_EQ(verdict, kNameTooLong);
  Make(wide, {false, 'c', true, false, nullptr}, &verdict);
  EXPECT_EQ(verdict, kNameAccepted);
}

TEST(NamePolicy, DrivesKeptOrDropped) {
  // A kept drive becomes a lowercase first component, and a name without a drive letter gets the
  // policy's 'e' instead.
  const NamePolicy keep = {true, 'e', false, false, nullptr};
  const NamePolicy drop = {false, 'c', false, false, nullptr};
  struct {
    const char* dest;
    const char* kept;
    const char* dropped;
    // The drive reported even when the path drops it: the letter in lowercase, or '!' for a name
    // that gives none.
    char drive;
  } cases[] = {
      {"c:\\a\\b", "c/a/b", "a/b", 'c'}, {"D:\\a", "d/a", "a", 'd'}, {"!:\\a", "e/a", "a", '!'},
      {"\\a", "e/a", "a", '!'},          {"a", "e/a", "a", '!'},
  };
  for (const auto& c : cases) {
    NameVerdict verdict;
    char drive = 0;
    EXPECT_EQ(Make(c.dest, keep, &verdict), c.kept) << c.dest;
    EXPECT_EQ(Make(c.dest, drop, &verdict, &drive), c.dropped) << c.dest;
    EXPECT_EQ(drive, c.drive) << c.dest;
  }
}

TEST(NamePolicy, RawNamesKeepTheBytes) {
  NameVerdict verdict;
  EXPECT_EQ(Make("c:\\caf\xe9", {false, 'c', true, false, nullptr}, &verdict), "caf\xe9");
  EXPECT_EQ(Make("c:\\caf\xe9", {false, 'c', false, false, nullptr}, &verdict), "caf\xc3\xa9");
}

// MakeSafePath takes the bytes below 0x80 without decoding them: its verdicts and paths
// must be those of decoding every character, on every code page and with every option,
// wherever such a byte stands (after a lead byte of a double-byte page, say).
TEST(NamePolicy, ItsShortcutForAsciiAgreesWithDecodingEveryCharacter) {
  std::vector<std::string> names;
  for (const HostileName& c : HostileNames()) names.push_back(c.dest);
  // All 65536 pairs of bytes, so each possible lead byte meets each possible second byte,
  // including NUL, the dot and both slashes. Names are passed with their size, so a NUL does not
  // cut them short.
  for (int first = 0; first < 256; ++first)
    for (int second = 0; second < 256; ++second)
      names.push_back(std::string("c:\\d\\") + (char)first + (char)second);
  const std::string component(255, 'a');
  std::string deep;
  for (int i = 0; i < 64; ++i) deep += "\\d";
  // Lengths and depths on both sides of a step (255 and 256 bytes, 64 and 65 components), then
  // lead bytes before a separator or at the end. In page 932 the bytes 83 5C are one character,
  // though 5C alone is a backslash.
  names.insert(names.end(),
               {component, component + "b", component + "\xe9", std::string(4095, 'a'), deep,
                deep + "\\d", "\x82\\a", "\x81\\", "a\\\x81", "CON\\a", "a\\nul .txt", "a\\b.",
                "a\\b ", "c:\\\\\\a", "a\\\\b", "\x83\x5c\\x"});
  const char* const kPages[] = {"1250", "1251", "1252", "1253", "1254", "1255", "1256",
                                "1257", "1258", "874",  "932",  "936",  "949",  "950"};
  const NamePolicy kPolicies[] = {{false, 'c', false, false, nullptr},
                                  {true, 'e', false, false, nullptr},
                                  {false, 'c', true, false, nullptr},
                                  {false, 'c', false, true, nullptr}};
  static SafePath fast, slow;
  for (const char* page_name : kPages) {
    CharsetChoice page;
    ASSERT_TRUE(ParseCharset(page_name, &page));
    // Taken by value because the code page is filled in for each round while the table stays
    // const.
    for (NamePolicy policy : kPolicies) {
      policy.code_page = page.page;
      for (const std::string& name : names) {
        const NameVerdict verdict = MakeSafePath(name.data(), (uint32_t)name.size(), policy, &fast);
        // An ASSERT, since the loops make over 3.6 million comparisons and one mismatch would
        // otherwise be followed by a flood of others.
        ASSERT_EQ(verdict,
                  MakeSafePathByCharacter(name.data(), (uint32_t)name.size(), policy, &slow))
            << page_name << " " << name;
        // For a refused name only the verdicts have to agree; the two results are not compared.
        if (verdict != kNameAccepted) continue;
        ASSERT_EQ(std::string(fast.text, fast.length), std::string(slow.text, slow.length))
            << page_name << " " << name;
        ASSERT_EQ(fast.drive, slow.drive);
        ASSERT_EQ(fast.count, slow.count);
        for (uint16_t i = 0; i < fast.count; ++i) ASSERT_EQ(fast.starts[i], slow.starts[i]);
      }
    }
  }
}

} // namespace

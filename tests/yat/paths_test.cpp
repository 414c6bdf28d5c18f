// The name policy against hostile and ordinary destinations: what each becomes below the
// folder, or why it is refused.
#include <gtest/gtest.h>

#include <string>

#include "yat/paths.h"

namespace {

// Checks how a destination name from a package becomes a relative path with forward slashes, or
// gets a refusal verdict. The tests pass names through Make, which calls MakeSafePath under a
// given policy and hands back the verdict and the path text. One table covers accepted names and
// the kinds of refusal under a fixed policy; the other tests vary the policy or push the total
// length to its bound.
struct Case {
  std::string dest;
  NameVerdict verdict;
  std::string path; // as written, for an accepted name
};

// Returns an empty string for a refused name, so callers check the verdict to tell a refusal from
// a path. The destination goes in with its length, which lets a zero byte inside it reach the
// policy.
std::string Make(const std::string& dest, const NamePolicy& policy, NameVerdict* verdict,
                 char* drive = nullptr) {
  // One buffer serves every call, so the accepted text is copied out by its length before the next
  // call reuses it.
  static SafePath path;
  *verdict = MakeSafePath(dest.data(), (uint32_t)dest.size(), policy, &path);
  if (drive != nullptr) *drive = path.drive;
  return *verdict == kNameAccepted ? std::string(path.text, path.length) : std::string();
}

TEST(NamePolicy, HostileAndOrdinaryNames) {
  // The longest component accepted; the table adds one more letter to get 256 bytes and a refusal.
  const std::string long_component(255, 'a');
  std::string deep;
  // Builds 64 components, "d\d\...\d", which is still accepted; the row that appends "\x" makes 65
  // and is refused.
  for (int i = 0; i < 64; ++i) deep += (i ? "\\d" : "d");
  // Names holding a zero byte are built with an explicit length, since a plain literal would end
  // at the zero.
  const Case cases[] = {
      {"c:\\system\\apps\\demo\\demo.app", kNameAccepted, "system/apps/demo/demo.app"},
      {"!:\\system\\apps\\x.rsc", kNameAccepted, "system/apps/x.rsc"},
      {"\\lead.txt", kNameAccepted, "lead.txt"},
      {"\\\\\\server\\share", kNameAccepted, "server/share"},
      {"readme.txt", kNameAccepted, "readme.txt"},
      {"C:relative.txt", kNameAccepted, "relative.txt"},
      {"c:\\ok\\f.txt", kNameAccepted, "ok/f.txt"},
      {"c:\\caf\xe9\\\x80.txt", kNameAccepted, "caf\xc3\xa9/\xe2\x82\xac.txt"},
      {"c:\\\x81\x9d", kNameAccepted, "\xc2\x81\xc2\x9d"},
      {"c:\\nul.txt.bak\\x", kNameDeviceName, ""},
      {"c:\\" + long_component, kNameAccepted, long_component},
      {deep, kNameAccepted, ""},
      {"", kNameEmpty, ""},
      {"c:", kNameNoFile, ""},
      {"c:\\", kNameNoFile, ""},
      {"\\", kNameNoFile, ""},
      {"..\\..\\evil", kNameDotComponent, ""},
      {"c:\\a\\..\\b", kNameDotComponent, ""},
      {"c:\\.\\dot", kNameDotComponent, ""},
      {"c:\\a\\\\b", kNameEmptyComponent, ""},
      {"c:\\a\\", kNameEmptyComponent, ""},
      {"c:\\a/b", kNameReservedByte, ""},
      {"c:\\a:b", kNameReservedByte, ""},
      {"d:\\a\\c:\\b", kNameReservedByte, ""},
      {"1:\\x", kNameReservedByte, ""},
      {"c:\\a<b", kNameReservedByte, ""},
      {"c:\\a>b", kNameReservedByte, ""},
      {"c:\\a\"b", kNameReservedByte, ""},
      {"c:\\a|b", kNameReservedByte, ""},
      {"c:\\a?b", kNameReservedByte, ""},
      {"c:\\a*b", kNameReservedByte, ""},
      {"c:\\a\x1b[2Jb", kNameControlByte, ""},
      {"c:\\tab\there", kNameControlByte, ""},
      {"c:\\line\nend", kNameControlByte, ""},
      {std::string("c:\\zero\0inside", 14), kNameZeroInside, ""},
      {std::string("c:\\f.txt\0", 9), kNameZeroInside, ""},
      {"c:\\con", kNameDeviceName, ""},
      {"c:\\sys\\NUL.txt", kNameDeviceName, ""},
      {"c:\\nul .txt", kNameDeviceName, ""},
      {"c:\\com1.log", kNameDeviceName, ""},
      {"c:\\LPT\xb9", kNameDeviceName, ""},
      {"c:\\conin$", kNameDeviceName, ""},
      {"c:\\aux\\x", kNameDeviceName, ""},
      {"c:\\a.txt.", kNameTrailingDotOrSpace, ""},
      {"c:\\a.txt ", kNameTrailingDotOrSpace, ""},
      {"c:\\dir.\\x", kNameTrailingDotOrSpace, ""},
      {"c:\\...", kNameTrailingDotOrSpace, ""},
      {"c:\\ ", kNameTrailingDotOrSpace, ""},
      {"c:\\" + long_component + "a", kNameComponentTooLong, ""},
      // 128 bytes of 0xE9 are 256 bytes of UTF-8: too long as written.
      {"c:\\" + std::string(128, '\xe9'), kNameComponentTooLong, ""},
      {deep + "\\x", kNameTooManyComponents, ""},
  };
  const NamePolicy policy = {false, 'c', false, false};
  for (const Case& c : cases) {
    NameVerdict verdict;
    const std::string path = Make(c.dest, policy, &verdict);
    EXPECT_EQ(verdict, c.verdict) << c.dest;
    // An accepted row with an empty path, as the 64-component one has, checks the verdict alone.
    if (c.verdict == kNameAccepted && !c.path.empty()) {
      EXPECT_EQ(path, c.path) << c.dest;
    }
    // Every refusal expected here must also have a text to show the user.
    if (c.verdict != kNameAccepted) {
      EXPECT_STRNE(NameVerdictText(verdict), "") << c.dest;
    }
  }
}

TEST(NamePolicy, TotalLengthIsBounded) {
  // Sixteen components of 255 bytes and their separators are 4095 bytes; one more
  // component passes 4096.
  std::string dest;
  for (int i = 0; i < 16; ++i) dest += "\\" + std::string(255, (char)('a' + i));
  NameVerdict verdict;
  Make(dest, {false, 'c', false, false}, &verdict);
  EXPECT_EQ(verdict, kNameAccepted);
  // 4095 bytes plus a separator and one letter make 4097. Only 17 components are in use, so the
  // total length is what refuses it.
  Make(dest + "\\a", {false, 'c', false, false}, &verdict);
  EXPECT_EQ(verdict, kNameTooLong);
  // Expanded by UTF-8 past the bound, within it as raw bytes.
  std::string wide;
  // Each component grows from 120 to 240 bytes in UTF-8, still under 255, but the whole grows from
  // 2419 to 4819 bytes with its separators.
  for (int i = 0; i < 20; ++i) wide += "\\" + std::string(120, '\xe9');
  Make(wide, {false, 'c', false, false}, &verdict);
  EXPECT_EQ(verdict, kNameTooLong);
  // The third policy field keeps the raw bytes, so the same name fits.
  Make(wide, {false, 'c', true, false}, &verdict);
  EXPECT_EQ(verdict, kNameAccepted);
}

TEST(NamePolicy, DrivesKeptOrDropped) {
  // With drives kept, 'e' stands in for "!:" and for a name without a drive: "!:\a" becomes "e/a".
  const NamePolicy keep = {true, 'e', false, false};
  const NamePolicy drop = {false, 'c', false, false};
  struct {
    const char* dest;
    const char* kept;
    const char* dropped;
    // The drive reported is the name's own in lower case, or '!' when it gives none, not the
    // policy's letter.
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
  EXPECT_EQ(Make("c:\\caf\xe9", {false, 'c', true, false}, &verdict), "caf\xe9");
  EXPECT_EQ(Make("c:\\caf\xe9", {false, 'c', false, false}, &verdict), "caf\xc3\xa9");
}

} // namespace

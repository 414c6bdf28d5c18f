// The name policy against hostile and ordinary destinations: what each becomes below the
// folder, or why it is refused.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/hostile_names.h"
#include "yat/paths.h"

namespace {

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
  for (int i = 0; i < 16; ++i) dest += "\\" + std::string(255, (char)('a' + i));
  NameVerdict verdict;
  Make(dest, {false, 'c', false, false, nullptr}, &verdict);
  EXPECT_EQ(verdict, kNameAccepted);
  Make(dest + "\\a", {false, 'c', false, false, nullptr}, &verdict);
  EXPECT_EQ(verdict, kNameTooLong);
  // Expanded by UTF-8 past the bound, within it as raw bytes.
  std::string wide;
  for (int i = 0; i < 20; ++i) wide += "\\" + std::string(120, '\xe9');
  Make(wide, {false, 'c', false, false, nullptr}, &verdict);
  EXPECT_EQ(verdict, kNameTooLong);
  Make(wide, {false, 'c', true, false, nullptr}, &verdict);
  EXPECT_EQ(verdict, kNameAccepted);
}

TEST(NamePolicy, DrivesKeptOrDropped) {
  const NamePolicy keep = {true, 'e', false, false, nullptr};
  const NamePolicy drop = {false, 'c', false, false, nullptr};
  struct {
    const char* dest;
    const char* kept;
    const char* dropped;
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

} // namespace

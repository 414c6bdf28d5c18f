// The plain-name policy's device names: what Windows opens as a device wherever the
// name is meant to go. A pure function, so it is held to its table on every system.
#include <gtest/gtest.h>

#include "system/attributes.h"
#include "system/names.h"

namespace {

// The stem is what comes before the first dot, with trailing spaces dropped; COM and
// LPT take one digit, also code page 1252's superscript one, two and three.
TEST(WindowsDeviceName, TheStemBeforeTheFirstDotTrailingSpacesDropped) {
  const char* const devices[] = {"nul",        "NUL.txt",    "nul .txt", "con ",
                                 "aux.tar.gz", "COM\xb9",    "lpt\xb2",  "LPT0",
                                 "conout$",    "CONIN$.log", "clock$"};
  for (const char* name : devices) EXPECT_TRUE(WindowsDeviceName(name)) << '"' << name << '"';
  // Two digits, a leading space, no digit, a longer word, an accent that is no digit.
  const char* const files[] = {"com10", " con", "com", "connect", "conout$x", "com\xb4", ""};
  for (const char* name : files) EXPECT_FALSE(WindowsDeviceName(name)) << '"' << name << '"';
}

// The upper case a file system that folds every letter's case compares by: pairs of
// Latin, Greek and Cyrillic letters meet, other characters stay as they are.
TEST(UpperCaseForTheSystem, LettersOfEveryScriptAPackageGives) {
  const struct {
    uint32_t lower, upper;
  } kPairs[] = {{'a', 'A'},     {0xE9, 0xC9},   {0xFF, 0x178},   {0x101, 0x100}, {0x142, 0x141},
                {0x17E, 0x17D}, {0x3B1, 0x391}, {0x3C2, 0x3A3},  {0x3AC, 0x386}, {0x430, 0x410},
                {0x451, 0x401}, {0x4E9, 0x4E8}, {0xFF41, 0xFF21}};
  for (const auto& pair : kPairs) {
    EXPECT_EQ(UpperCaseForTheSystem(pair.lower), pair.upper) << std::hex << pair.lower;
    EXPECT_EQ(UpperCaseForTheSystem(pair.upper), pair.upper) << std::hex << pair.upper;
  }
  for (const uint32_t kept : {(uint32_t)'1', (uint32_t)0xF7, (uint32_t)0xDF, (uint32_t)0x4E00})
    EXPECT_EQ(UpperCaseForTheSystem(kept), kept) << std::hex << kept;
}

// A replaced file keeps its ACL and the user's attributes, never a privilege, a label or
// a seal of the old bytes.
TEST(AttributeCarriesOver, TheAclAndTheUsersOwnNothingOfSecurityOrTrusted) {
  const char* const kept[] = {"system.posix_acl_access", "system.posix_acl_default", "user.note",
                              "user.xdg.origin.url"};
  for (const char* name : kept) EXPECT_TRUE(AttributeCarriesOver(name)) << name;
  const char* const dropped[] = {
      "security.capability",  "security.selinux",       "security.ima", "security.evm",
      "security.SMACK64EXEC", "trusted.overlay.opaque", "trusted.note"};
  for (const char* name : dropped) EXPECT_FALSE(AttributeCarriesOver(name)) << name;
}

} // namespace

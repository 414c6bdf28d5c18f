// Destinations that a package may hold and what the name policy makes of them: the
// table that the policy's unit test holds, and that the Windows build is run against.
#ifndef YAT_TESTS_SUPPORT_HOSTILE_NAMES_H
#define YAT_TESTS_SUPPORT_HOSTILE_NAMES_H

#include <string>
#include <vector>

#include "yat/paths.h"

struct HostileName {
  std::string dest;
  NameVerdict verdict;
  std::string path; // as written, for an accepted name ("" where not compared)
};

inline std::vector<HostileName> HostileNames() {
  const std::string long_component(255, 'a');
  std::string deep;
  for (int i = 0; i < 64; ++i) deep += (i ? "\\d" : "d");
  return {
      {"c:\\system\\apps\\demo\\demo.app", kNameAccepted, "system/apps/demo/demo.app"},
      {"!:\\system\\apps\\x.rsc", kNameAccepted, "system/apps/x.rsc"},
      {"\\lead.txt", kNameAccepted, "lead.txt"},
      {"\\\\\\server\\share", kNameAccepted, "server/share"},
      {"readme.txt", kNameAccepted, "readme.txt"},
      {"C:relative.txt", kNameAccepted, "relative.txt"},
      {"c:\\ok\\f.txt", kNameAccepted, "ok/f.txt"},
      {"c:\\caf\xe9\\\x80.txt", kNameAccepted, "caf\xc3\xa9/\xe2\x82\xac.txt"},
      // The five bytes that windows-1252 leaves undefined, and DEL: ls would show them
      // to the terminal as C1 controls.
      {"c:\\a\x81", kNameUndecodable, ""},
      {"c:\\a\x8d", kNameUndecodable, ""},
      {"c:\\a\x8f", kNameUndecodable, ""},
      {"c:\\a\x90", kNameUndecodable, ""},
      {"c:\\a\x9d", kNameUndecodable, ""},
      {"c:\\a\x7f", kNameControlByte, ""},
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
}

#endif

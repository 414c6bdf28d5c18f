// Which names extraction may write: the plain-name rules and the Windows device names.
#include "system/names.h"

#include <string.h>

// Windows opens a device, not a file in the current directory, for these names wherever
// they are meant to go: "nul .txt", "con " and "aux.tar.gz" all are devices.
bool WindowsDeviceName(const char* name) {
  static const char* const kDevices[] = {"con", "prn", "aux", "nul", "conin$", "conout$", "clock$"};
  size_t stem = strcspn(name, ".");
  while (stem > 0 && name[stem - 1] == ' ') --stem;
  char lower[8];
  if (stem >= sizeof lower) return false;
  for (size_t i = 0; i < stem; ++i) lower[i] = (char)FoldAsciiLetter((unsigned char)name[i]);
  lower[stem] = '\0';
  for (const char* device : kDevices)
    if (strcmp(lower, device) == 0) return true;
  if (stem != 4 || (memcmp(lower, "com", 3) != 0 && memcmp(lower, "lpt", 3) != 0)) return false;
  const unsigned char digit = (unsigned char)lower[3];
  return (digit >= '0' && digit <= '9') || digit == 0xB9 || digit == 0xB2 || digit == 0xB3;
}

// The name is also the output path: only a plain name in the current directory, never
// the directory itself or its parent.
bool PlainFileName(const char* name) {
  if (strchr(name, '/') != nullptr || strchr(name, ':') != nullptr) return false;
  if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0) return false;
  return SystemKeepsName(name);
}

namespace {

// Whether c lies in the run of pairs from first to last.
bool InPairs(uint32_t c, uint32_t first, uint32_t last) { return c >= first && c <= last; }

} // namespace

uint32_t UpperCaseForTheSystem(uint32_t c) {
  if (c >= 'a' && c <= 'z') return c - 0x20;
  if (c < 0x80) return c;
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 0x20;
  if (c == 0xFF) return 0x178;
  if (c == 0xB5) return 0x39C;
  if (c == 0x131) return 'I';
  if (c == 0x17F) return 'S';
  // Latin Extended-A: pairs, the upper case even from 0x100 and 0x14A, odd from 0x139 and
  // 0x179.
  if ((InPairs(c, 0x100, 0x137) && c != 0x130) || InPairs(c, 0x14A, 0x177))
    return (c & 1) != 0 ? c - 1 : c;
  if (InPairs(c, 0x139, 0x148) || InPairs(c, 0x179, 0x17E)) return (c & 1) == 0 ? c - 1 : c;
  // Greek.
  if (c == 0x3C2) return 0x3A3;
  if (c >= 0x3B1 && c <= 0x3CB) return c - 0x20;
  if (c == 0x3AC) return 0x386;
  if (c >= 0x3AD && c <= 0x3AF) return c - 0x25;
  if (c == 0x3CC) return 0x38C;
  if (c == 0x3CD || c == 0x3CE) return c - 0x3F;
  // Cyrillic.
  if (c >= 0x430 && c <= 0x44F) return c - 0x20;
  if (c >= 0x450 && c <= 0x45F) return c - 0x50;
  if (InPairs(c, 0x460, 0x481) || InPairs(c, 0x48A, 0x4BF) || InPairs(c, 0x4D0, 0x52F))
    return (c & 1) != 0 ? c - 1 : c;
  if (InPairs(c, 0x4C1, 0x4CE)) return (c & 1) == 0 ? c - 1 : c;
  if (c == 0x4CF) return 0x4C0;
  // Full-width Latin.
  if (c >= 0xFF41 && c <= 0xFF5A) return c - 0x20;
  return c;
}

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

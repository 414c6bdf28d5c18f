// velkat's names on Windows come in the ANSI code page, as the host passes them; the
// door takes UTF-8, which they become here, once, through UTF-16.
#include <windows.h>

#include "velkat/edge.h"

bool DoorName(const char* given, char* out, size_t size) {
  static wchar_t wide[kDoorNameSize];
  const int count = MultiByteToWideChar(CP_ACP, 0, given, -1, wide, (int)kDoorNameSize);
  if (count <= 0) return false;
  return WideCharToMultiByte(CP_UTF8, 0, wide, -1, out, (int)size, nullptr, nullptr) > 0;
}

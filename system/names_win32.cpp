// The plain-name rules that Windows adds: names that the file system would store as
// another file than the one named.
#include <windows.h>

#include <string.h>

#include "system/names.h"

// Windows writes another file than the one named for a device name, for a name that
// ends in a dot or a space (a.txt. and a.txt are one file; ... and " " are nothing), and
// for a name that stands for an existing file of another name: an 8.3 short name such
// as LONGFI~1.TXT. The file system tells a file's own name; only case may differ.
bool SystemKeepsName(const char* name) {
  if (WindowsDeviceName(name)) return false;
  const size_t length = strlen(name);
  if (length == 0) return true;
  if (name[length - 1] == '.' || name[length - 1] == ' ') return false;
  // Wildcards would make the search below find other files; CreateFileA refuses them.
  if (strpbrk(name, "*?<>\"") != nullptr || length >= MAX_PATH) return true;
  WIN32_FIND_DATAA found;
  const HANDLE search = FindFirstFileA(name, &found);
  if (search == INVALID_HANDLE_VALUE) return true;
  FindClose(search);
  if (SameName(found.cFileName, name)) return true;
  char own[MAX_PATH];
  char given[MAX_PATH];
  strcpy(own, found.cFileName);
  strcpy(given, name);
  CharUpperBuffA(own, (DWORD)strlen(own));
  CharUpperBuffA(given, (DWORD)length);
  return strcmp(own, given) == 0;
}

bool SystemMayFoldNames() { return true; }

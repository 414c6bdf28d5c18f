// A held folder on Windows, as folders_win32.cpp makes it and replace_win32.cpp works
// below it. Included by those two alone.
#ifndef YAT_SYSTEM_HELD_FOLDER_WIN32_H
#define YAT_SYSTEM_HELD_FOLDER_WIN32_H

#include <windows.h>

#include <stddef.h>

#include "system/replace.h"

// The longest path the W calls take, with room for a name and a temporary's.
const size_t kPathCapacity = 32768 + 512;

// A handle on the folder itself, held without FILE_SHARE_DELETE, and its path: "\\?\"
// and the drive, or "\\?\UNC\" and the share, never with a backslash at its end.
struct HeldFolder {
  HANDLE handle;
  size_t length; // wide characters in path, without its zero
  wchar_t path[1];
};

inline HeldFolder* AsHeldFolder(ReplaceFolder folder) {
  return reinterpret_cast<HeldFolder*>(folder);
}

// folder's path, a backslash and the UTF-8 name in UTF-16, into out of capacity
// characters with its zero: the length, 0 when the name is no UTF-8 or does not fit.
// Makes no call that a console handler may not make.
size_t JoinedPath(const HeldFolder* folder, const char* name, wchar_t* out, size_t capacity);

// The UTF-8 name in UTF-16 into out of capacity characters with its zero: the length, 0
// when it is no UTF-8 or does not fit.
size_t WideName(const char* name, wchar_t* out, size_t capacity);

// What stands at path: kHoldsAlias where the file or folder there has another name.
NameHolder HolderAtPath(const wchar_t* path);

// Whether two names are one name for the file system: equal after upper-casing, as
// NTFS compares them.
bool SameNameForTheSystem(const wchar_t* a, const wchar_t* b);

#endif

// The names extraction may write: which of them are plain file names of the current
// directory, and how names are compared.
#ifndef YAT_SYSTEM_NAMES_H
#define YAT_SYSTEM_NAMES_H

#include <stdint.h>

#include "package/folding.h"

// Whether name is a Windows device name: the part before its first dot, trailing spaces
// dropped, is CON, PRN, AUX, NUL, CONIN$, CONOUT$, CLOCK$, COM0-9 or LPT0-9 in any case
// (COM and LPT also with the superscript digits of code page 1252).
bool WindowsDeviceName(const char* name);
// Whether name may be written as a file of the current directory on this system.
bool PlainFileName(const char* name);

// Defined per system (names_posix.cpp, names_win32.cpp): whether the file system writes a file of
// exactly this name (not a device, not another file that the name stands for).
bool SystemKeepsName(const char* name);
// Whether the file system may take two names that differ in more than A to Z for one
// file (NTFS folds every letter's case; 8.3 aliases): Windows.
bool SystemMayFoldNames();
// A character as a file system that folds more than A to Z compares it (NTFS's table of
// upper cases, for the scripts a package's code pages give): its simple upper case, for
// Latin, Greek and Cyrillic letters and the full-width Latin ones; any other as it is.
uint32_t UpperCaseForTheSystem(uint32_t character);

#endif

// The six functions that Yat.fmt exports, under their plain C names in the WINAPI
// convention. Every argument and result is 32 bits wide but for the pointers.
#ifndef YAT_FMTMODULE_EXPORTS_H
#define YAT_FMTMODULE_EXPORTS_H

#include "fmtmodule/host_records.h"
#include "fmtmodule/platform.h"

// GetArcItem's results.
enum {
  kArcItemListComplete = 0, // no further item
  kArcItemWritten = 1,      // an item is in the host's records
  kArcItemLeftFile = 3,     // the next record lies beyond the end of the file
  kArcItemFileError = 4     // a positioning or a read failed
};

enum { kDefaultCommandSlots = 15 };

extern "C" {

// 1 when the first count bytes at data are those of a package; unused is not read.
YAT_EXPORT int WINAPI IsArchive(DWORD unused, const unsigned char* data, DWORD count);
// Opens the package at path for GetArcItem; type receives 0, the only format type.
YAT_EXPORT int WINAPI OpenArchive(const char* path, int* type);
// Writes the next installable file into the host's records: 1, 0, 3 or 4.
YAT_EXPORT int WINAPI GetArcItem(HostItem* item, HostItemInfo* info);
// Closes the open package; non-zero when a file was closed.
YAT_EXPORT int WINAPI CloseArchive(DWORD unused);
// "YAT" and "yat" for type 0; 0 and nothing written for any other type.
YAT_EXPORT int WINAPI GetFormatName(int type, char* name, char* extension);
// The command template of a slot (0 to 14) for type 0; 0 and nothing written otherwise.
YAT_EXPORT int WINAPI GetDefaultCommands(int type, DWORD slot, char* command);

} // extern "C"

// How a host holds them after looking them up by name.
typedef int(WINAPI* IsArchiveFn)(DWORD, const unsigned char*, DWORD);
typedef int(WINAPI* OpenArchiveFn)(const char*, int*);
typedef int(WINAPI* GetArcItemFn)(HostItem*, HostItemInfo*);
typedef int(WINAPI* CloseArchiveFn)(DWORD);
typedef int(WINAPI* GetFormatNameFn)(int, char*, char*);
typedef int(WINAPI* GetDefaultCommandsFn)(int, DWORD, char*);

#endif

// The held folders of the write door: every step of writing a package's files is taken
// below a folder held open (replace.h works in them), never through a link, junction or
// anything else that is not a folder. One file per system: folders_posix.cpp (directory
// descriptors, openat2 with RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS where the kernel has
// it), folders_win32.cpp (a handle on the folder itself, held without FILE_SHARE_DELETE
// so that no folder on its path can be renamed, removed or replaced by a junction while
// it is held, and its "\\?\" path, wide, for the calls below it).
//
// A name handed to these calls and to replace.h's is one component: on POSIX its bytes
// as given (UTF-8, or the stored bytes with --raw-names); on Windows UTF-8, taken as
// UTF-16, so that no code page reinterprets a byte and no path is too long.
#ifndef YAT_SYSTEM_FOLDERS_H
#define YAT_SYSTEM_FOLDERS_H

#include <stddef.h>
#include <stdint.h>

#include "system/replace.h"

enum FolderResult {
  kFolderDone,
  kFolderMissing,   // a folder that was only to be opened is not there
  kFolderNotFolder, // a link, junction, file or anything else stands at the name
  kFolderAlias,     // the name reaches a folder of another name (an 8.3 alias)
  kFolderFailed     // the error code says why (DiskIsFull: the disk or quota is full)
};

// The current folder, held: velkat's, which writes there. CloseFolder gives it back.
ReplaceFolder HoldCurrentFolder();
// The folder the user named, made (with its parents) when missing and make is set, else
// kFolderMissing; a link in the path the user gave is the user's own and is followed.
// path is the command line's (UTF-8 on Windows; "\\?\" and "\\?\UNC\" paths taken).
FolderResult OpenTopFolder(const char* path, bool make, ReplaceFolder* folder, int* error);
// The folder name in parent, made when missing and make is set (*made says so), else
// kFolderMissing; an existing one only when it is a folder itself, reached by its own
// name.
FolderResult OpenChildFolder(ReplaceFolder parent, const char* name, bool make,
                             ReplaceFolder* folder, bool* made, int* error);
void CloseFolder(ReplaceFolder folder);

// What stands at name in folder, the name's own entry (a link is not followed); on
// Windows kHoldsAlias for a name that reaches a file or folder of another name.
NameHolder WhatStandsAt(ReplaceFolder folder, const char* name);

// Which file a name is: device and inode, volume and file index.
struct FileIdentity {
  uint64_t device;
  uint64_t file;
};
// The identity of an open file (a replacement's handle), of a held folder, or of what
// stands at name in folder (its own entry). False when the system cannot say.
bool FileIdentityOf(intptr_t file, FileIdentity* identity);
bool FolderIdentity(ReplaceFolder folder, FileIdentity* identity);
bool NameIdentity(ReplaceFolder folder, const char* name, FileIdentity* identity);

// One look at what stands at a name (its own entry): what it is, which file it is where
// asked (identify), and on POSIX what a replacement of it keeps, so that a caller that
// asks all of these before it replaces the file looks once (BeginReplacement takes it).
struct NameLook {
  NameHolder holder = kHoldsNothing;
  int error = 0; // holder is nothing: the look's error, 0 for a name that is free
  bool identified = false;
  FileIdentity identity = {};
  uint32_t mode = 0; // POSIX: the entry's type and bits, owner, group and file system
  uint32_t owner = 0;
  uint32_t group = 0;
  uint64_t device = 0;
};
void LookAtName(ReplaceFolder folder, const char* name, bool identify, NameLook* look);

// The package's mark of the web (on Windows its Zone.Identifier stream), which every file
// written from it gets, as Windows' own extraction of a zip gives it: a block of *size
// bytes to be freed with YatFree, or null when the package has none (always on POSIX).
void* ReadMarkOfTheWeb(const char* package_path, size_t* size);
void MarkFile(ReplaceFolder folder, const char* name, const void* mark, size_t size);

// The system's words for an error code (errno, GetLastError).
void DescribeError(int error, char* text, size_t size);

// Whether names may be the stored bytes (--raw-names): POSIX only; Windows always
// decodes them.
bool SystemTakesRawNames();

#endif

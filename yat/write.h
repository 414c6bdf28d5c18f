// The write path of yat extract, one file per system: folders and new files made below
// the folder the user named, every step relative to an open folder, never through a
// link, junction or anything else that is not a folder.
//
// A name handed to these calls is one component as the name policy wrote it: UTF-8 (or
// the stored bytes with --raw-names) on POSIX, decoded to UTF-16 on Windows. The create
// of a file is itself the test that nothing stands at its name.
#ifndef YAT_YAT_WRITE_H
#define YAT_YAT_WRITE_H

#include <stddef.h>
#include <stdint.h>

#include "system/replace.h"

// An open folder (a directory descriptor, a folder handle) and an open new file.
typedef intptr_t OutFolder;
typedef intptr_t OutFile;
const intptr_t kNoHandle = -1;

// Which file a name is: device and inode, volume and file index.
struct FileIdentity {
  uint64_t device;
  uint64_t file;
};

enum OutResult {
  kOutDone,
  kOutExists,    // something stands at the name
  kOutMissing,   // a folder that was only to be opened is not there
  kOutNotFolder, // a folder was needed, and a link, file or other thing stands there
  kOutFull,      // the disk (or the user's quota) is full
  kOutFailed     // another failure; the error code says which
};

// The folder the user named, made (with its parents) when missing and make is set, else
// kOutMissing; a link in the path the user gave is the user's own and is followed.
OutResult OpenTopFolder(const char* path, bool make, OutFolder* folder, int* error);
// The folder name in parent, made when missing and make is set (*made says so), else
// kOutMissing; an existing one only when it is a folder itself, not a link or junction
// to one.
OutResult OpenChildFolder(OutFolder parent, const char* name, bool make, OutFolder* folder,
                          bool* made, int* error);
void CloseFolder(OutFolder folder);

// What stands at name in folder, the name's own entry (a link is not followed).
NameHolder WhatStandsAt(OutFolder folder, const char* name);

// A new file while it is written.
struct NewFile {
  Replacement replacement; // on POSIX the replace unit's record, on the registry
};
// A new file name in folder, which must not exist: kOutExists when anything stands there,
// a dangling link included (*holder says what). It gets what a new file of the folder
// gets by default. On POSIX it is the replace unit's BeginNewFile: one_write says the
// data goes in one write, and a file of more takes its name only when whole.
OutResult CreateNewFile(OutFolder folder, const char* name, bool one_write, NewFile* file,
                        NameHolder* holder, int* error);
OutResult WriteNewFile(NewFile* file, const void* bytes, size_t size, int* error);
// Copies in the kernel from the package's descriptor where the system can; *done says
// how far it came, and false hands the rest to WriteNewFile.
bool CopyIntoNewFile(NewFile* file, int source, uint64_t offset, uint32_t length, uint64_t* done);
// Closes the file and gives it the name where it has none yet: kOutExists when a file
// took the name meanwhile; a failure here may be a write that failed late (a network
// file system). The file is then gone.
OutResult FinishNewFile(NewFile* file, OutFolder folder, const char* name, int* error);
// Removes a new file whose data could not be written whole.
void AbandonNewFile(NewFile* file, OutFolder folder, const char* name);
// The open file, for its identity.
intptr_t NewFileHandle(const NewFile* file);

// The identity of an open file (a new one, or a replacement's temporary), of an open
// folder, or of what stands at name in folder (the name's own entry: a link is not
// followed). False when the system cannot say.
bool FileIdentityOf(intptr_t file, FileIdentity* identity);
bool FolderIdentity(OutFolder folder, FileIdentity* identity);
bool NameIdentity(OutFolder folder, const char* name, FileIdentity* identity);

// The folder and the name as the replace unit takes them, for replacing the file name in
// folder: false when it cannot replace that name there.
bool ReplaceFolderOf(OutFolder folder, const char* name, ReplaceFolder* replace_folder,
                     char* replace_name, size_t size);

// The package's mark of the web (on Windows its Zone.Identifier stream), which every file
// written from it gets, as Windows' own extraction of a zip gives it: a block of *size
// bytes to be freed with YatFree, or null when the package has none (always on POSIX).
void* ReadMarkOfTheWeb(const char* package_path, size_t* size);
void MarkFile(OutFolder folder, const char* name, const void* mark, size_t size);

// Reads size bytes of the package at offset: the count read (short only at its end), or
// -1 when the read failed.
int64_t ReadPackageAt(int source, uint64_t offset, void* buffer, size_t size);

// The system's words for an error code.
void DescribeError(int error, char* text, size_t size);

// Whether names are written as the stored bytes when asked (--raw-names): POSIX only;
// Windows always decodes them.
bool SystemTakesRawNames();

#endif

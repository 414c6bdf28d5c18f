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
  kOutNotFolder, // a folder was needed, and a link, file or other thing stands there
  kOutFull,      // the disk (or the user's quota) is full
  kOutFailed     // another failure; the error code says which
};

// The folder the user named, made (with its parents) when missing; a link in the path
// the user gave is the user's own and is followed.
OutResult OpenTopFolder(const char* path, OutFolder* folder, int* error);
// The folder name in parent, made when missing (*made says so); an existing one only
// when it is a folder itself, not a link or junction to one.
OutResult OpenChildFolder(OutFolder parent, const char* name, OutFolder* folder, bool* made,
                          int* error);
void CloseFolder(OutFolder folder);

// A new file name in folder, which must not exist (kOutExists when anything stands there,
// a dangling link included). It gets what a new file of the folder gets by default.
OutResult CreateNewFile(OutFolder folder, const char* name, OutFile* file, int* error);
OutResult WriteNewFile(OutFile file, const void* bytes, size_t size, int* error);
// Copies in the kernel from the package's descriptor where the system can; *done says
// how far it came, and false hands the rest to WriteNewFile.
bool CopyIntoNewFile(OutFile file, int source, uint64_t offset, uint32_t length, uint64_t* done);
// Closes the file; a failure here is a write that failed late (a network file system).
OutResult CloseNewFile(OutFile file, int* error);
// Removes a new file whose data could not be written whole (after CloseNewFile).
void RemoveNewFile(OutFolder folder, const char* name);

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

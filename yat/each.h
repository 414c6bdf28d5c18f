// yat extract --each: many packages in one run, each into a folder of its own below
// DIR, named after its file without a final ".yat" (in any case). Two packages whose
// folders would be one (A to Z folded) are refused before anything is written.
#ifndef YAT_YAT_EACH_H
#define YAT_YAT_EACH_H

#include <stddef.h>
#include <stdint.h>

struct EachPackage {
  char* path;   // as the command line gave it (or as yat.exe expanded a pattern)
  char* folder; // its folder's name
  bool refused; // its folder is another's, or it leaves no name for one
};

struct EachList {
  EachPackage* items;
  uint32_t count;
  size_t capacity;
};

// The packages that the words name, in order (patterns expanded where the system needs
// it), each with its folder's name; false when memory ran out (the list may be freed).
bool CollectEachPackages(int count, char* const* words, EachList* list);
// Marks and says (yat: PATH: ...) every package that cannot have its folder; returns how
// many were refused.
uint32_t RefuseSharedFolders(EachList* list);
void FreeEachPackages(EachList* list);

// The folder of the package at path: its last component (after '/' or '\'), without a
// final ".yat" in any case, into name of size bytes; false when nothing usable is left
// ("", ".", "..").
bool EachFolderName(const char* path, char* name, size_t size);

#endif

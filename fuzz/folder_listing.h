// The names of a folder read by getdents64 from its descriptor, for the targets that walk
// the trees yat extract writes: opendir's buffer, a large block to the sanitizer, and path
// lookups had cost each input more than the run's own writing.
#ifndef YAT_FUZZ_FOLDER_LISTING_H
#define YAT_FUZZ_FOLDER_LISTING_H

#include <string>
#include <vector>

// A name in a folder, with its kind as the folder gives it (DT_UNKNOWN where it does not).
struct FolderEntry {
  std::string name;
  unsigned char type;
};

// Appends the entries of the folder open as fd, but . and .., from where it stands (its
// start for a folder just opened). False when the folder cannot be read.
bool ListFolder(int fd, std::vector<FolderEntry>* entries);

#endif

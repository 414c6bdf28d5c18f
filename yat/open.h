// A package opened and loaded for a command, and why one could not be, in words.
#ifndef YAT_YAT_OPEN_H
#define YAT_YAT_OPEN_H

#include <stddef.h>
#include <stdint.h>

#include "package/loader.h"
#include "package/stream.h"
#include "yat/detection.h"
#include "yat/platform.h"

struct OpenedPackage {
  const char* path; // as the command line gave it
  PackageStream* stream;
  Package* package;
  int64_t size;        // bytes in the file, -1 when the system cannot say (not a regular file)
  Detection detection; // whether the format module would take it
};

enum PackageTroubleKind {
  kTroubleNone,
  kTroubleOpen, // the file could not be opened; error holds errno
  kTroubleLoad, // it opened, but the loader refused it; failure says where and why
  // The format module's detection does not take it (detection says what was found); the
  // loader may have refused it too (failure) or read it.
  kTroubleNotPackage
};

struct PackageTrouble {
  PackageTroubleKind kind;
  int error;                // 0 when the system gave no reason
  NotAPackageFile not_file; // kTroubleOpen: what stands at the path when it is no file
  const char* input;        // kTroubleOpen of "-": what standard input could not do
  bool read_failed;         // a read of the file failed (rather than found too few bytes)
  LoadFailure failure;
  Detection detection;
};

// Opens the file at path and loads it: true with *opened holding the stream and the
// model, or false with *opened cleared and *trouble saying why. A FIFO, socket or
// character device is refused at once, without waiting for it. "-" is standard input:
// the file it is, or what it delivers held in an unnamed file (at most 4 GiB, as far as
// the format's offsets reach), read as a file. A file that the loader refuses and that
// the module's detection would not take either is no package (kTroubleNotPackage); one
// that loads is opened whatever its detection says.
// With outline, the package is loaded as an outline (LoadPackageOutline): its file
// entries are read again from the stream by whoever needs them.
bool OpenPackage(const char* path, OpenedPackage* opened, PackageTrouble* trouble,
                 bool outline = false);
// OpenPackage, refusing as no package a file that the detection does not take, and on
// failure the message "yat: PATH: cannot be read: ..." (or "cannot be opened: ...", "is
// no EPOC install package: ...") on standard error.
bool OpenPackageOrSay(const char* path, OpenedPackage* opened, PackageTrouble* trouble,
                      bool outline = false);
// The same for info and test, which show what loads of a file that is no package: it is
// said to be none (and *trouble says so), but it stays open when it loaded.
bool OpenLoadableOrSay(const char* path, OpenedPackage* opened, PackageTrouble* trouble,
                       bool outline = false);
// Releases the model and closes the stream; an opened package cleared does nothing.
void ClosePackage(OpenedPackage* opened);

// The loader's step and problem in words, for instance "the name of requisite 3 lies
// past the end of the file" (records and requisites counted from 1). Always ends in a
// zero byte within size (size at least 1).
void DescribeLoadFailure(const LoadFailure* failure, bool read_failed, char* text, size_t size);
// The whole trouble: "cannot be opened: No such file or directory", "cannot be read: "
// and DescribeLoadFailure's words.
void DescribeTrouble(const PackageTrouble* trouble, char* text, size_t size);

// Enough for any description above.
enum { kTroubleTextSize = 256 };

#endif

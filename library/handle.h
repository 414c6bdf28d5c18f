// What a yat_package handle holds, and what the library's files share.
#ifndef YAT_LIBRARY_HANDLE_H
#define YAT_LIBRARY_HANDLE_H

#include <stddef.h>
#include <stdint.h>

#include "library/libyat.h"
#include "package/loader.h"
#include "package/stream.h"

// Where a package's bytes come from: a reader at explicit positions, so that threads
// share it; bytes in memory are read straight from there.
struct LibrarySource {
  yat_read_at_fn read_at;
  void (*close)(void* context);
  void* context;
  const unsigned char* bytes; // all of it in memory, or null
  uint64_t size;
  int descriptor; // the file's own, for the writer's in-kernel copy; -1 for none
};

struct yat_package {
  LibrarySource source;
  PackageStream* stream; // the loader's, and the writer's when there is no descriptor
  Package* package;
  int32_t* hidden; // per entry: kReachable, kNoName or the entry that hides it
};

// Fills *error (when not null) and returns status; the reason is formatted.
yat_status Fail(yat_error* error, yat_status status, int system_error, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
// Clears *error to YAT_OK.
yat_status Succeed(yat_error* error);

// Reads size bytes at position of the source: how many (fewer only at its end), or -1.
int64_t ReadSourceAt(const LibrarySource* source, uint64_t position, void* buffer, uint64_t size);

// The sources of a path and of a descriptor (source_posix.cpp): YAT_OK, or
// YAT_ERROR_OPEN with the system's error and what stands there in *error.
yat_status OpenPathSource(const char* path, LibrarySource* source, yat_error* error);
yat_status OpenDescriptorSource(int descriptor, LibrarySource* source, yat_error* error);
// Whether the first size bytes of the file at path could be read into bytes: their count,
// or -1.
int64_t ReadStartOfPath(const char* path, void* bytes, uint64_t size);

#endif

// What a yat_package handle holds, and what the library's files share.
#ifndef YAT_LIBRARY_HANDLE_H
#define YAT_LIBRARY_HANDLE_H

#include <stddef.h>
#include <stdint.h>

#include <atomic>

#include "library/libyat.h"
#include "library/lock.h"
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

// The outline is loaded at open: the header, the tables and every check of a load, not
// the file entries, which a walk reads again from the source. The model with the entries,
// and which of them velkat reaches, are made once, by the first call that needs them,
// from whichever thread that is.
struct yat_package {
  LibrarySource source;
  Package* outline;
  mutable LibraryLock first_use; // held while the model or the hidden entries are made
  mutable std::atomic<bool> model_made;
  mutable Package* model;
  mutable LoadFailure model_failure;
  mutable std::atomic<bool> hidden_made;
  mutable int32_t* hidden; // per entry: kReachable, kNoName or the entry that hides it
};

// A stream of its own over the source, for one load, walk or extraction; null without
// memory for it.
PackageStream* OpenStreamOver(const LibrarySource* source);
// The whole model, made on first use; null (with the reason in *error) when it cannot be
// had.
const Package* Model(const yat_package* package, yat_error* error);
// Which entries velkat reaches, made on first use; null without memory for it.
const int32_t* HiddenEntries(const yat_package* package);

// Fills *error (when not null) and returns status; the reason is formatted.
yat_status Fail(yat_error* error, yat_status status, int system_error, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
// Clears *error to YAT_OK.
yat_status Succeed(yat_error* error);

// The name policy of options (null: yat extract's defaults) for the package: YAT_OK, or
// YAT_ERROR_ARGUMENT with the reason for an install drive that is no letter or a code
// page that yat does not know.
struct NamePolicy;
yat_status PolicyOf(const yat_package* package, const yat_name_options* options, NamePolicy* policy,
                    yat_error* error);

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

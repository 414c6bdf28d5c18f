// A load whose heap is watched: the fuzz targets of the loader check that a load never
// holds more than its budget, min(base + 16 x size, cap), give or take what the arena's
// blocks and the stream's cache add: a base of 64 MiB and a cap of 256 MiB, or the lower
// ones of the budget target's build (YAT_READ_BUDGET_BASE and _CAP). The heap is watched
// through the address sanitizer's allocation hooks; a build without them loads unwatched.
#ifndef YAT_FUZZ_LOAD_BUDGET_H
#define YAT_FUZZ_LOAD_BUDGET_H

#include <stdint.h>

#include "package/loader.h"
#include "package/stream.h"

// Installs the allocation hooks; from LLVMFuzzerInitialize.
void WatchLoads();

// Loads the package on the stream and aborts when the load held more than the budget of
// a package of package_size bytes.
Package* LoadWithinBudget(PackageStream* stream, uint64_t package_size);

#endif

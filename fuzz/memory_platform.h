// The Win32 file calls that the module makes, served from memory for the fuzz targets:
// the input itself is the package file, so an execution pays for the module's own work
// and not for writing, opening and reading a file. The calls behave as the POSIX
// stand-in's do (fmtmodule/win32_posix.h) for a regular file that holds the bytes,
// test controls included.
#ifndef YAT_FUZZ_MEMORY_PLATFORM_H
#define YAT_FUZZ_MEMORY_PLATFORM_H

#include <stddef.h>
#include <stdint.h>

#include "fmtmodule/win32_posix.h"

// The path under which CreateFileA finds the package; every other path is absent.
extern const char kMemoryPackagePath[];

// From now on the package holds the size bytes at data, which must stay valid while
// it is open.
void SetMemoryPackage(const uint8_t* data, size_t size);

#endif

// The Win32 file calls the module is written against: the real ones on Windows, the
// POSIX stand-in elsewhere; and how an export is marked. On Windows the module
// definition file names the exports; elsewhere everything but YAT_EXPORT is hidden.
#ifndef YAT_FMTMODULE_PLATFORM_H
#define YAT_FMTMODULE_PLATFORM_H

#ifdef _WIN32
#include <windows.h>
#define YAT_EXPORT
#else
#include "fmtmodule/win32_posix.h"
#define YAT_EXPORT __attribute__((visibility("default")))
#endif

#endif

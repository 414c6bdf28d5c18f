// The Win32 file calls the module is written against: the real ones on Windows, the
// POSIX stand-in elsewhere.
#ifndef YAT_FMTMODULE_PLATFORM_H
#define YAT_FMTMODULE_PLATFORM_H

#ifdef _WIN32
#include <windows.h>
#else
#include "fmtmodule/win32_posix.h"
#endif

#endif

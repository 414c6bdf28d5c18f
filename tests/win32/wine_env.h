// Where the win32 leg finds what it drives: the Windows build, Wine and the zip, from the
// environment that tests/win32/run-tests sets, else the tree's own build.
#ifndef YAT_TESTS_WIN32_WINE_ENV_H
#define YAT_TESTS_WIN32_WINE_ENV_H

#include <stdlib.h>

#include <string>

#include "velkat_version.h"

namespace win32 {

// The variable's value, or fallback when it is unset or empty.
inline std::string Env(const char* name, const char* fallback) {
  const char* value = getenv(name);
  return value != nullptr && *value ? value : fallback;
}

inline std::string Win32Dir() { return Env("YAT_WIN32_DIR", YAT_DEFAULT_WIN32_DIR); }
inline std::string Wine() { return Env("YAT_WINE", "wine"); }
inline std::string Zip() {
  return Env("YAT_DIST_ZIP", YAT_SOURCE_DIR "/build/dist/velkat-" VELKAT_VERSION "-win32.zip");
}

} // namespace win32

#endif

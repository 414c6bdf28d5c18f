# Cross build for 32-bit Windows with Debian's mingw-w64 (i686).
#
#   cmake -S . -B build/win32 -DCMAKE_TOOLCHAIN_FILE=cmake/i686-w64-mingw32.cmake
#
# The win32 thread variant of the compiler is preferred: the posix one's winpthread, and
# a C++ runtime built on it, import the condition-variable and SRW-lock calls that
# Windows XP lacks (the programs run there, see YAT_WIN32_XP_* below).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

set(YAT_MINGW_TRIPLET i686-w64-mingw32)

function(yat_find_mingw_tool variable tool)
  find_program(${variable}
    NAMES ${YAT_MINGW_TRIPLET}-${tool}-win32 ${YAT_MINGW_TRIPLET}-${tool}-posix
          ${YAT_MINGW_TRIPLET}-${tool}
    REQUIRED)
endfunction()

yat_find_mingw_tool(CMAKE_C_COMPILER gcc)
yat_find_mingw_tool(CMAKE_CXX_COMPILER g++)
find_program(CMAKE_RC_COMPILER ${YAT_MINGW_TRIPLET}-windres)
find_program(CMAKE_OBJDUMP ${YAT_MINGW_TRIPLET}-objdump)

set(CMAKE_FIND_ROOT_PATH /usr/${YAT_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# A Windows user gets the .exe and the .fmt and nothing else: the C and C++ runtimes
# (and winpthread, with the posix variant) go into every image.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

# Windows XP and later: the headers declare nothing that XP's system libraries lack, so
# a call of a later Windows fails to compile instead of failing to load (such a call is
# looked up at run time, with a fallback); and the image headers say 5.1 for the system
# and the subsystem, where the linker's default of 4.0 would claim what is not tested.
# Each project applies them (a cached CMAKE_*_FLAGS would keep a tree's first ones).
set(YAT_WIN32_XP_DEFINITIONS _WIN32_WINNT=0x0501 WINVER=0x0501)
set(YAT_WIN32_XP_LINK_OPTIONS
  -Wl,--major-subsystem-version,5,--minor-subsystem-version,1,--major-os-version,5,--minor-os-version,1)

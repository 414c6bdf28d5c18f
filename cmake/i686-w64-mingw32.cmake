# Cross build for 32-bit Windows with Debian's mingw-w64 (i686).
#
#   cmake -S . -B build/win32 -DCMAKE_TOOLCHAIN_FILE=cmake/i686-w64-mingw32.cmake
#
# Either thread variant of the compiler will do (the programs have one thread); the
# win32 one is preferred since it drags in no pthread emulation.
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

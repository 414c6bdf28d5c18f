// A small POSIX stand-in for the Win32 file calls that the module makes, so that the
// same sources build and run where <windows.h> is absent. It offers exactly those calls
// and only the behaviour the module relies on:
//
//   CreateFileA     opens an existing regular file for reading, without ever waiting;
//                   INVALID_HANDLE_VALUE on failure and for anything else at the path
//   GetFileSize     the low 32 bits of the size (the high ones through the pointer)
//   SetFilePointer  a signed 32-bit distance from FILE_BEGIN, or from FILE_CURRENT;
//                   positions past the end succeed, negative ones fail; 0xFFFFFFFF on
//                   failure
//   ReadFile        the bytes delivered: fewer at the end of the file, 0 beyond it
//   CloseHandle     non-zero on success
//   lstrcpyA        copies a zero-terminated text
//
// Types are the Win32 widths: every integer 32 bits, handles pointers.
#ifndef YAT_FMTMODULE_WIN32_POSIX_H
#define YAT_FMTMODULE_WIN32_POSIX_H

#ifdef _WIN32
#error "Windows builds use <windows.h>"
#endif

#include <stdint.h>

#define WINAPI

typedef uint32_t DWORD;
typedef int32_t LONG;
typedef int32_t BOOL;
typedef void* HANDLE;
typedef void* LPVOID;
typedef DWORD* LPDWORD;
typedef LONG* PLONG;
typedef const char* LPCSTR;
typedef char* LPSTR;

#define INVALID_HANDLE_VALUE ((HANDLE)(intptr_t)-1)

static const BOOL FALSE = 0;
static const BOOL TRUE = 1;
static const DWORD GENERIC_READ = 0x80000000u;
static const DWORD FILE_SHARE_READ = 0x00000001u;
static const DWORD OPEN_EXISTING = 3u;
static const DWORD FILE_FLAG_SEQUENTIAL_SCAN = 0x08000000u;
static const DWORD FILE_BEGIN = 0u;
static const DWORD FILE_CURRENT = 1u;
static const DWORD INVALID_SET_FILE_POINTER = 0xFFFFFFFFu;
static const DWORD INVALID_FILE_SIZE = 0xFFFFFFFFu;

// Security attributes, template file and overlapped I/O are not supported: pass null.
HANDLE WINAPI CreateFileA(LPCSTR name, DWORD access, DWORD share_mode, void* security,
                          DWORD creation, DWORD flags, HANDLE template_file);
DWORD WINAPI GetFileSize(HANDLE file, LPDWORD size_high);
// Only the 32-bit form: distance_high must be null.
DWORD WINAPI SetFilePointer(HANDLE file, LONG distance, PLONG distance_high, DWORD method);
BOOL WINAPI ReadFile(HANDLE file, LPVOID buffer, DWORD to_read, LPDWORD delivered,
                     void* overlapped);
BOOL WINAPI CloseHandle(HANDLE object);
LPSTR WINAPI lstrcpyA(LPSTR to, LPCSTR from);

#ifdef YAT_TEST_HOOKS
// Test controls, not part of the Win32 calls, only in the test build of the module's
// objects (yat_fmt_testing). Handles opened and not yet closed:
long StandInOpenHandles();
// Make the n-th ReadFile (or SetFilePointer) from now fail, once (0 the next one); a
// negative n turns failing off.
void StandInFailReadAt(long n);
void StandInFailSeekAt(long n);
// Make every ReadFile from the n-th from now on fail, until a negative n turns it off.
void StandInFailReadsFrom(long n);
#endif

#endif

// Replacing a file on Windows: an exclusive temporary opened for shared deletion, a
// move that replaces the target, and the console handler that removes a live temporary
// before the run ends.
#include <windows.h>

#include <stdio.h>

#include "tool/names.h"
#include "tool/replace.h"

namespace {

// The live temporary. The run has at most one at a time. The console's control handler
// runs on a thread of its own; the lock keeps it from looking at the temporary while
// the main thread creates, renames or removes it.
char g_temp_name[64];
unsigned long g_temp_counter = 0;
CRITICAL_SECTION g_temp_lock;
bool g_temp_live = false;

// Ctrl+C, Ctrl+Break or the console closing: the temporary goes and the process ends
// here, as the system's handler would end it, while this thread holds the lock. The
// main thread then cannot go on to report the missing temporary as a failure, nor make
// another file. The handle was opened for shared deletion: the name goes now, the file
// with the handle.
BOOL WINAPI EndByConsoleEvent(DWORD) {
  EnterCriticalSection(&g_temp_lock);
  if (g_temp_live) DeleteFileA(g_temp_name);
  g_temp_live = false;
  TerminateProcess(GetCurrentProcess(), STATUS_CONTROL_C_EXIT);
  return TRUE;
}

HANDLE Handle(const Replacement* replacement) {
  return reinterpret_cast<HANDLE>(replacement->handle);
}

} // namespace

// The lock exists before the handler can run, and until it no longer can.
void StartReplacing() {
  InitializeCriticalSection(&g_temp_lock);
  SetConsoleCtrlHandler(EndByConsoleEvent, TRUE);
}

void StopReplacing() {
  SetConsoleCtrlHandler(EndByConsoleEvent, FALSE);
  DeleteCriticalSection(&g_temp_lock);
}

// Asks the file system, opens nothing: a file that another program holds open without
// sharing exists all the same. Only a name with nothing there counts as absent.
bool NameExists(const char* name) {
  if (GetFileAttributesA(name) != INVALID_FILE_ATTRIBUTES) return true;
  const DWORD error = GetLastError();
  return error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND &&
         error != ERROR_INVALID_NAME && error != ERROR_BAD_PATHNAME &&
         error != ERROR_FILENAME_EXCED_RANGE;
}

// A name that Windows refuses, a folder, a device, or a file that cannot be opened for
// writing (read-only, in use) is refused before anything is copied.
ReplaceStatus BeginReplacement(Replacement* replacement, const char* name) {
  replacement->handle = reinterpret_cast<intptr_t>(INVALID_HANDLE_VALUE);
  replacement->replacing = false;
  replacement->keep_owner = false;
  replacement->mode = 0;
  replacement->attributes = 0;
  if (name[0] == '\0') return kReplaceOpenFailed;
  const DWORD attributes = GetFileAttributesA(name);
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    if (GetLastError() != ERROR_FILE_NOT_FOUND) return kReplaceOpenFailed;
  } else {
    // What CreateFileA refuses a plain user; said outright so that it holds for everyone.
    if ((attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) != 0)
      return kReplaceOpenFailed;
    const HANDLE file =
        CreateFileA(name, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return kReplaceOpenFailed;
    const bool disk_file = GetFileType(file) == FILE_TYPE_DISK;
    CloseHandle(file);
    if (!disk_file) return kReplaceOpenFailed;
    replacement->replacing = true;
    replacement->attributes = attributes;
  }

  EnterCriticalSection(&g_temp_lock);
  HANDLE handle = INVALID_HANDLE_VALUE;
  for (int attempt = 0; attempt < 100 && handle == INVALID_HANDLE_VALUE; ++attempt) {
    snprintf(g_temp_name, sizeof g_temp_name, ".velkat-%lu-%lu.tmp",
             (unsigned long)GetCurrentProcessId(), g_temp_counter++);
    handle = CreateFileA(g_temp_name, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                         CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) break;
  }
  g_temp_live = handle != INVALID_HANDLE_VALUE;
  LeaveCriticalSection(&g_temp_lock);
  replacement->handle = reinterpret_cast<intptr_t>(handle);
  return handle != INVALID_HANDLE_VALUE ? kReplaceDone : kReplaceOpenFailed;
}

bool WriteReplacement(Replacement* replacement, const unsigned char* bytes, size_t size) {
  while (size > 0) {
    DWORD written = 0;
    const DWORD part = size < 0x40000000u ? (DWORD)size : 0x40000000u;
    if (!WriteFile(Handle(replacement), bytes, part, &written, nullptr) || written == 0)
      return false;
    bytes += written;
    size -= written;
  }
  return true;
}

bool CopyIntoReplacement(Replacement*, int, uint64_t, uint32_t, uint64_t*) { return false; }

// An existing file is replaced with ReplaceFileA, which keeps its security descriptor
// and short name; it wants full paths (Wine's refuses relative ones), and the old
// attributes are set again by hand, since not every ReplaceFileA carries them over. A
// new file is moved into place. Both fail when the target is open without shared
// deletion, as the package itself is: a name that would replace the package is refused.
bool ReplaceExisting(const char* temp, const char* name, DWORD attributes) {
  char full_temp[MAX_PATH];
  char full_name[MAX_PATH];
  const DWORD temp_length = GetFullPathNameA(temp, MAX_PATH, full_temp, nullptr);
  const DWORD name_length = GetFullPathNameA(name, MAX_PATH, full_name, nullptr);
  if (temp_length == 0 || temp_length >= MAX_PATH || name_length == 0 || name_length >= MAX_PATH)
    return false;
  if (!ReplaceFileA(full_name, full_temp, nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr,
                    nullptr))
    return false;
  const DWORD kept = attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                   FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
  SetFileAttributesA(full_name, kept != 0 ? kept : FILE_ATTRIBUTE_NORMAL);
  return true;
}

ReplaceStatus CommitReplacement(Replacement* replacement, const char* name) {
  ReplaceStatus result = kReplaceDone;
  // On the disk before it replaces a file, so that a crash leaves the old or the new.
  if (replacement->replacing && !FlushFileBuffers(Handle(replacement)))
    result = kReplaceWriteFailed;
  if (!CloseHandle(Handle(replacement)) && result == kReplaceDone) result = kReplaceWriteFailed;
  EnterCriticalSection(&g_temp_lock);
  const bool live = g_temp_live;
  if (result == kReplaceDone) {
    const bool moved = live && (replacement->replacing
                                    ? ReplaceExisting(g_temp_name, name, replacement->attributes)
                                    : MoveFileExA(g_temp_name, name, MOVEFILE_REPLACE_EXISTING));
    if (!moved) result = kReplaceOpenFailed;
  }
  if (live && result != kReplaceDone) DeleteFileA(g_temp_name);
  g_temp_live = false;
  LeaveCriticalSection(&g_temp_lock);
  return result;
}

void RollbackReplacement(Replacement* replacement) {
  CloseHandle(Handle(replacement));
  EnterCriticalSection(&g_temp_lock);
  if (g_temp_live) DeleteFileA(g_temp_name);
  g_temp_live = false;
  LeaveCriticalSection(&g_temp_lock);
}

bool SystemKeepsName(const char* name) { return !WindowsDeviceName(name); }

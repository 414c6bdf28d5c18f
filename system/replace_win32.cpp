// Replacing a file on Windows: an exclusive temporary opened for shared deletion, a
// move that replaces the target, and the console handler that removes a live temporary
// before the run ends.
#include <windows.h>

#include <stdio.h>
#include <string.h>

#include "system/names.h"
#include "system/replace.h"

namespace {

// The live temporary. The run has at most one at a time. The console's control handler
// runs on a thread of its own; the lock keeps it from looking at the temporary while
// the main thread creates, renames or removes it.
char g_temp_name[64];
unsigned long g_temp_counter = 0;
CRITICAL_SECTION g_temp_lock;
bool g_temp_live = false;
// The temporary's handle while it is open, so that the handler can close it before the
// name goes: the file is then removed at once, not when the system gets round to the
// handles of the ended process (Wine's server may do that after the process is gone).
HANDLE g_temp_handle = INVALID_HANDLE_VALUE;

// Ctrl+C, Ctrl+Break or the console closing: the temporary goes and the process ends
// here, with the status the system's handler gives, while this thread holds the lock.
// The main thread then cannot go on to report the missing temporary as a failure, nor
// make another file. Not ExitProcess: it would stop the main thread wherever it is and
// then flush the streams, whose lock that thread may hold.
BOOL WINAPI EndByConsoleEvent(DWORD) {
  EnterCriticalSection(&g_temp_lock);
  if (g_temp_handle != INVALID_HANDLE_VALUE) CloseHandle(g_temp_handle);
  g_temp_handle = INVALID_HANDLE_VALUE;
  if (g_temp_live) DeleteFileA(g_temp_name);
  g_temp_live = false;
  // What was printed before the event is out, as with the system's handler.
  fflush(stdout);
  TerminateProcess(GetCurrentProcess(), STATUS_CONTROL_C_EXIT);
  return TRUE;
}

// Whether the name is the file's own entry, not a link to it (a symbolic link, a
// junction on the way, a Unix link under Wine, which shows no reparse point): the path
// the system opened is the one the name gives. Only such a file is replaced in place;
// anything else is unsure, and the name alone is replaced.
bool NameIsTheFile(const char* name, HANDLE file) {
  char given[MAX_PATH + 4] = "\\\\?\\";
  char opened[MAX_PATH + 4];
  const DWORD given_length = GetFullPathNameA(name, MAX_PATH, given + 4, nullptr);
  const DWORD opened_length = GetFinalPathNameByHandleA(file, opened, sizeof opened, 0);
  if (given_length == 0 || given_length >= MAX_PATH || opened_length == 0 ||
      opened_length >= sizeof opened)
    return false;
  CharUpperBuffA(given, (DWORD)strlen(given));
  CharUpperBuffA(opened, opened_length);
  return strcmp(given, opened) == 0;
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
  replacement->unnamed = false;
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
    // Deletion too: a file open without shared deletion (the package itself) cannot be
    // replaced, and Wine's ReplaceFileA would leave a file of its own behind trying.
    const HANDLE file = CreateFileA(name, GENERIC_WRITE | DELETE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return kReplaceOpenFailed;
    const bool disk_file = GetFileType(file) == FILE_TYPE_DISK;
    const bool own_entry = disk_file && NameIsTheFile(name, file);
    CloseHandle(file);
    if (!disk_file) return kReplaceOpenFailed;
    replacement->replacing = true;
    replacement->keep_owner = own_entry;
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
  g_temp_handle = handle;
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
  // The file's own name, which may differ from the one given in case: the replaced file
  // keeps it, as a rename over it would.
  WIN32_FIND_DATAA found;
  const HANDLE search = FindFirstFileA(name, &found);
  if (search == INVALID_HANDLE_VALUE) return false;
  FindClose(search);
  char full_temp[MAX_PATH];
  char full_name[MAX_PATH];
  const DWORD temp_length = GetFullPathNameA(temp, MAX_PATH, full_temp, nullptr);
  const DWORD name_length = GetFullPathNameA(found.cFileName, MAX_PATH, full_name, nullptr);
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
  EnterCriticalSection(&g_temp_lock);
  if (!CloseHandle(Handle(replacement)) && result == kReplaceDone) result = kReplaceWriteFailed;
  g_temp_handle = INVALID_HANDLE_VALUE;
  const bool live = g_temp_live;
  if (result == kReplaceDone) {
    const bool moved = live && (replacement->keep_owner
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
  EnterCriticalSection(&g_temp_lock);
  CloseHandle(Handle(replacement));
  g_temp_handle = INVALID_HANDLE_VALUE;
  if (g_temp_live) DeleteFileA(g_temp_name);
  g_temp_live = false;
  LeaveCriticalSection(&g_temp_lock);
}

// Windows writes another file than the one named for a device name, for a name that
// ends in a dot or a space (a.txt. and a.txt are one file; ... and " " are nothing), and
// for a name that stands for an existing file of another name: an 8.3 short name such
// as LONGFI~1.TXT. The file system tells a file's own name; only case may differ.
bool SystemKeepsName(const char* name) {
  if (WindowsDeviceName(name)) return false;
  const size_t length = strlen(name);
  if (length == 0) return true;
  if (name[length - 1] == '.' || name[length - 1] == ' ') return false;
  // Wildcards would make the search below find other files; CreateFileA refuses them.
  if (strpbrk(name, "*?<>\"") != nullptr || length >= MAX_PATH) return true;
  WIN32_FIND_DATAA found;
  const HANDLE search = FindFirstFileA(name, &found);
  if (search == INVALID_HANDLE_VALUE) return true;
  FindClose(search);
  if (SameName(found.cFileName, name)) return true;
  char own[MAX_PATH];
  char given[MAX_PATH];
  strcpy(own, found.cFileName);
  strcpy(given, name);
  CharUpperBuffA(own, (DWORD)strlen(own));
  CharUpperBuffA(given, (DWORD)length);
  return strcmp(own, given) == 0;
}

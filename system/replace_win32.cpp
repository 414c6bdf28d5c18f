// Replacing a file on Windows: an exclusive temporary opened for shared deletion, a
// move that replaces the target, and the console handler that removes the live
// temporaries before the run ends.
#include <windows.h>

#include <stdio.h>
#include <string.h>

#include "system/replace.h"
#include "system/temporaries.h"

// Windows replaces files of the current folder alone for now.
const ReplaceFolder kCurrentFolder = 0;

namespace {

// The console's control handler runs on a thread of its own; the lock keeps it from
// walking the registry while the main thread enters, names, closes or removes a
// temporary there.
CRITICAL_SECTION g_temp_lock;

// Ctrl+C, Ctrl+Break or the console closing: the temporaries go and the process ends
// here, with the status the system's handler gives, while this thread holds the lock.
// The main thread then cannot go on to report a missing temporary as a failure, nor
// make another file. Not ExitProcess: it would stop the main thread wherever it is and
// then flush the streams, whose lock that thread may hold. Each handle is closed before
// its name goes: the file is then removed at once, not when the system gets round to
// the handles of the ended process (Wine's server may do that after the process is
// gone).
BOOL WINAPI EndByConsoleEvent(DWORD) {
  EnterCriticalSection(&g_temp_lock);
  for (Replacement* live = FirstLiveTemporary(); live != nullptr; live = live->next) {
    if (reinterpret_cast<HANDLE>(live->handle) != INVALID_HANDLE_VALUE)
      CloseHandle(reinterpret_cast<HANDLE>(live->handle));
    live->handle = reinterpret_cast<intptr_t>(INVALID_HANDLE_VALUE);
    if (live->named) DeleteFileA(live->temp_name);
  }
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

TemporaryAttempt CreateExclusive(Replacement* replacement, void*) {
  const HANDLE handle =
      CreateFileA(replacement->temp_name, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                  nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle != INVALID_HANDLE_VALUE) {
    replacement->handle = reinterpret_cast<intptr_t>(handle);
    return kTemporaryMade;
  }
  return GetLastError() == ERROR_FILE_EXISTS ? kTemporaryNameTaken : kTemporaryFailed;
}

// Out of the registry, its name no longer this run's; under the lock.
void Finish(Replacement* replacement) {
  ForgetTemporaryName(replacement);
  LeaveTemporary(replacement);
  replacement->handle = reinterpret_cast<intptr_t>(INVALID_HANDLE_VALUE);
  replacement->state = kReplacementGone;
}

} // namespace

// The lock exists before the handler can run, and until it no longer can.
void StartReplacing(const char* tag) {
  NameTemporaries(tag, (unsigned long)GetCurrentProcessId());
  InitializeCriticalSection(&g_temp_lock);
  SetConsoleCtrlHandler(EndByConsoleEvent, TRUE);
}

void StopReplacing() {
  SetConsoleCtrlHandler(EndByConsoleEvent, FALSE);
  DeleteCriticalSection(&g_temp_lock);
}

// Asks the file system, opens nothing: a file that another program holds open without
// sharing exists all the same. Only a name with nothing there counts as absent.
// A folder other than the current one is not known here: it counts as taken.
bool NameExists(ReplaceFolder folder, const char* name) {
  if (folder != kCurrentFolder) return true;
  if (GetFileAttributesA(name) != INVALID_FILE_ATTRIBUTES) return true;
  const DWORD error = GetLastError();
  return error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND &&
         error != ERROR_INVALID_NAME && error != ERROR_BAD_PATHNAME &&
         error != ERROR_FILENAME_EXCED_RANGE;
}

// A name that Windows refuses, a folder, a device, or a file that cannot be opened for
// writing (read-only, in use) is refused before anything is copied.
ReplaceStatus BeginReplacement(Replacement* replacement, ReplaceFolder folder, const char* name) {
  if (replacement->state == kReplacementActive) return kReplaceOpenFailed;
  *replacement = Replacement();
  replacement->handle = reinterpret_cast<intptr_t>(INVALID_HANDLE_VALUE);
  replacement->folder = folder;
  if (folder != kCurrentFolder || name[0] == '\0') return kReplaceOpenFailed;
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
  EnterTemporary(replacement);
  const bool made = MakeNamedTemporary(replacement, CreateExclusive, nullptr);
  if (made)
    replacement->state = kReplacementActive;
  else
    LeaveTemporary(replacement);
  LeaveCriticalSection(&g_temp_lock);
  return made ? kReplaceDone : kReplaceOpenFailed;
}

bool WriteReplacement(Replacement* replacement, const unsigned char* bytes, size_t size) {
  if (replacement->state != kReplacementActive) return false;
  replacement->flushed = false;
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

// Each file's buffers in turn: Windows has no call that starts the writes of many.
bool FlushReplacements(Replacement* const* batch, size_t count) {
  bool all = true;
  for (size_t i = 0; i < count; ++i) {
    Replacement* replacement = batch[i];
    replacement->flushed =
        replacement->state == kReplacementActive && FlushFileBuffers(Handle(replacement));
    all = all && replacement->flushed;
  }
  return all;
}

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

ReplaceStatus CommitReplacement(Replacement* replacement, ReplaceFolder folder, const char* name) {
  if (replacement->state != kReplacementActive) return kReplaceOpenFailed;
  ReplaceStatus result = kReplaceDone;
  // On the disk before it replaces a file, so that a crash leaves the old or the new.
  if (replacement->replacing && !replacement->flushed && !FlushFileBuffers(Handle(replacement)))
    result = kReplaceWriteFailed;
  EnterCriticalSection(&g_temp_lock);
  if (!CloseHandle(Handle(replacement)) && result == kReplaceDone) result = kReplaceWriteFailed;
  replacement->handle = reinterpret_cast<intptr_t>(INVALID_HANDLE_VALUE);
  const char* temp = replacement->temp_name;
  if (result == kReplaceDone) {
    const bool moved =
        folder == kCurrentFolder &&
        (replacement->keep_owner ? ReplaceExisting(temp, name, replacement->attributes)
                                 : MoveFileExA(temp, name, MOVEFILE_REPLACE_EXISTING));
    if (!moved) result = kReplaceRenameFailed;
  }
  if (result != kReplaceDone) DeleteFileA(temp);
  Finish(replacement);
  LeaveCriticalSection(&g_temp_lock);
  return result;
}

void RollbackReplacement(Replacement* replacement) {
  if (replacement->state != kReplacementActive) return;
  EnterCriticalSection(&g_temp_lock);
  CloseHandle(Handle(replacement));
  DeleteFileA(replacement->temp_name);
  Finish(replacement);
  LeaveCriticalSection(&g_temp_lock);
}

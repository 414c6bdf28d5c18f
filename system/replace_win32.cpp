// Replacing a file on Windows, below a held folder: an exclusive temporary (private to
// its owner when it will replace a file), ReplaceFileW with a backup that puts the old
// file back on any failure, short retries where another program holds a file for a
// moment, and the console handler that removes the live temporaries before the run
// ends. Every path is the held folder's "\\?\" path and a name in UTF-16.
#include <windows.h>

#include <io.h>
#include <stdio.h>
#include <string.h>
#include <wchar.h>

#include "package/alloc.h"
#include "system/held_folder_win32.h"
#include "system/replace.h"
#include "system/temporaries.h"

namespace {

// The console's control handler runs on a thread of its own; the lock keeps it from
// walking the registry while the main thread enters, names, closes or removes a
// temporary there, and from ending the run in the middle of a replace.
CRITICAL_SECTION g_temp_lock;
// Set first thing by the handler: from then on the main thread starts no further step.
volatile LONG g_ending = 0;

// Ctrl+C, Ctrl+Break or the console closing: the temporaries go and the process ends
// here, with the status the system's handler gives, while this thread holds the lock.
// The main thread then cannot go on to report a missing temporary as a failure, nor
// make another file. Nothing is flushed: standard output may be a pipe nobody reads,
// on which the main thread waits holding the stream's lock (a signal on POSIX does not
// flush either). Not ExitProcess: it would stop the main thread wherever it is and then
// flush the streams. Each handle is closed before its name goes: the file is then
// removed at once, not when the system gets round to the handles of the ended process
// (Wine's server may do that after the process is gone).
// A temporary's path is its folder's and its name, whichever folder it lives in: the
// record holds both.
BOOL WINAPI EndByConsoleEvent(DWORD) {
  static wchar_t path[kPathCapacity];
  InterlockedExchange(&g_ending, 1);
  EnterCriticalSection(&g_temp_lock);
  for (Replacement* live = FirstLiveTemporary(); live != nullptr; live = live->next) {
    if (reinterpret_cast<HANDLE>(live->handle) != INVALID_HANDLE_VALUE)
      CloseHandle(reinterpret_cast<HANDLE>(live->handle));
    live->handle = reinterpret_cast<intptr_t>(INVALID_HANDLE_VALUE);
    if (live->named &&
        JoinedPath(AsHeldFolder(live->folder), live->temp_name, path, kPathCapacity) != 0)
      DeleteFileW(path);
  }
  TerminateProcess(GetCurrentProcess(), STATUS_CONTROL_C_EXIT);
  return TRUE;
}

// The main thread's gate before each step, outside the lock: once the handler has
// begun, the step is not taken and the thread waits for the handler to end the process.
// A console read that Ctrl+C cut short reads as the end of input (the answer n) and may
// come back before the handler's thread runs; the step after it gives the handler a
// moment to begin.
void StopWhenEnding() {
  static bool waited = false;
  if (!waited && g_ending == 0 && (feof(stdin) || ferror(stdin))) {
    DWORD mode = 0;
    waited = true;
    if (GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode))
      for (int i = 0; i < 25 && g_ending == 0; ++i) Sleep(10);
  }
  if (g_ending != 0)
    for (;;) Sleep(INFINITE);
}

// Enters the lock unless the handler has begun (then it never returns).
void Lock() {
  StopWhenEnding();
  EnterCriticalSection(&g_temp_lock);
  if (g_ending != 0) {
    LeaveCriticalSection(&g_temp_lock);
    StopWhenEnding();
  }
}

// Leaves the lock; a handler that waited for it ends the run before the step's result
// is reported.
void Unlock() {
  LeaveCriticalSection(&g_temp_lock);
  StopWhenEnding();
}

// --- Waiting out another program ------------------------------------------------------

// A virus scanner, an indexer or a sync client opens a new file for a moment; what it
// causes (a sharing violation, an access denial) is tried again after these waits,
// about a second in all, before it counts. ReplaceFileW names its failing step only.
const DWORD kRetryWaits[] = {1, 5, 10, 20, 40, 80, 160, 320, 500};
const size_t kRetries = sizeof kRetryWaits / sizeof kRetryWaits[0];

bool Transient(DWORD error) {
  return error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED ||
         error == ERROR_LOCK_VIOLATION || error == ERROR_UNABLE_TO_MOVE_REPLACEMENT ||
         error == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2 || error == ERROR_UNABLE_TO_REMOVE_REPLACED;
}

// What a step does once the handler waits to end the run: a step towards the new file
// gives up (the run ends without it), one that cleans up or puts the old file back
// waits as long as ever.
enum Patience { kUntilEnding, kAlways };

// Tries step until it succeeds, fails otherwise, or the waits are used up; the last
// error stays that of the last try.
template <typename Step> bool Retried(Step step, Patience patience = kUntilEnding) {
  for (size_t attempt = 0;; ++attempt) {
    if (step()) return true;
    const DWORD error = GetLastError();
    if (!Transient(error) || attempt == kRetries || (patience == kUntilEnding && g_ending != 0)) {
      SetLastError(error);
      return false;
    }
    Sleep(kRetryWaits[attempt]);
  }
}

bool Remove(const wchar_t* path) {
  return Retried([&] { return DeleteFileW(path) != 0; }, kAlways);
}

// The path of a name in the record's folder into path (kPathCapacity characters): false
// when the name is no UTF-8 or the path too long.
bool PathIn(const Replacement* replacement, const char* name, wchar_t* path) {
  if (JoinedPath(AsHeldFolder(replacement->folder), name, path, kPathCapacity) != 0) return true;
  SetLastError(ERROR_FILENAME_EXCED_RANGE);
  return false;
}

// --- The temporary ---------------------------------------------------------------------

// A security descriptor whose access list grants the process's user alone, and inherits
// nothing from the folder: no other user can open a temporary that is still being
// filled. ReplaceFileW gives the finished file the old one's descriptor. Read and write
// and deletion (GENERIC_ALL would add execution, which Wine turns into mode bits).
struct PrivateDescriptor {
  SECURITY_DESCRIPTOR descriptor;
  unsigned char user[256]; // TOKEN_USER and its SID
  unsigned char list[256]; // the ACL of one entry
  bool made;
};
PrivateDescriptor g_private;

bool MakePrivateDescriptor(PrivateDescriptor* d) {
  HANDLE token;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  DWORD size = 0;
  const bool known = GetTokenInformation(token, TokenUser, d->user, sizeof d->user, &size) != 0;
  CloseHandle(token);
  if (!known) return false;
  const PSID sid = reinterpret_cast<TOKEN_USER*>(d->user)->User.Sid;
  const PACL list = reinterpret_cast<PACL>(d->list);
  return InitializeAcl(list, sizeof d->list, ACL_REVISION) &&
         AddAccessAllowedAce(list, ACL_REVISION, GENERIC_READ | GENERIC_WRITE | DELETE, sid) &&
         InitializeSecurityDescriptor(&d->descriptor, SECURITY_DESCRIPTOR_REVISION) &&
         SetSecurityDescriptorDacl(&d->descriptor, TRUE, list, FALSE) &&
         SetSecurityDescriptorControl(&d->descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED);
}

HANDLE Handle(const Replacement* replacement) {
  return reinterpret_cast<HANDLE>(replacement->handle);
}

// The temporary of a file that ReplaceFileW will replace is private; any other takes
// the folder's inherited settings, which it keeps under the target's name.
TemporaryAttempt CreateExclusive(Replacement* replacement, void*) {
  static wchar_t path[kPathCapacity];
  if (!PathIn(replacement, replacement->temp_name, path)) return kTemporaryFailed;
  SECURITY_ATTRIBUTES security = {sizeof security, &g_private.descriptor, FALSE};
  HANDLE handle = INVALID_HANDLE_VALUE;
  const bool made = Retried([&] {
    handle = CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                         replacement->keep_owner ? &security : nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
    return handle != INVALID_HANDLE_VALUE;
  });
  if (made) {
    replacement->handle = reinterpret_cast<intptr_t>(handle);
    return kTemporaryMade;
  }
  return GetLastError() == ERROR_FILE_EXISTS ? kTemporaryNameTaken : kTemporaryFailed;
}

// A name for the backup of a replaced file: one that nothing stands at.
TemporaryAttempt FreeName(Replacement* replacement, void*) {
  static wchar_t path[kPathCapacity];
  if (!PathIn(replacement, replacement->temp_name, path)) return kTemporaryFailed;
  if (GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES) return kTemporaryNameTaken;
  return GetLastError() == ERROR_FILE_NOT_FOUND ? kTemporaryMade : kTemporaryFailed;
}

// Out of the registry, its name no longer this run's; under the lock.
void Finish(Replacement* replacement) {
  ForgetTemporaryName(replacement);
  LeaveTemporary(replacement);
  replacement->handle = reinterpret_cast<intptr_t>(INVALID_HANDLE_VALUE);
  replacement->state = kReplacementGone;
}

// --- What stands at the name ------------------------------------------------------------

// The volume and index of the file or folder open as handle: the same for every path
// that reaches it, whatever its spelling.
bool SameObject(HANDLE a, HANDLE b) {
  BY_HANDLE_FILE_INFORMATION first;
  BY_HANDLE_FILE_INFORMATION second;
  return GetFileInformationByHandle(a, &first) && GetFileInformationByHandle(b, &second) &&
         first.dwVolumeSerialNumber == second.dwVolumeSerialNumber &&
         first.nFileIndexHigh == second.nFileIndexHigh &&
         first.nFileIndexLow == second.nFileIndexLow;
}

typedef DWORD(WINAPI* FinalPathCall)(HANDLE, LPWSTR, DWORD, DWORD);

// The file's final path, as a block of the heap; null when it cannot be had, with
// *too_long when it is longer than the call can give. Windows answers a buffer too small
// with the size it needs (which may grow meanwhile, a folder renamed): asked again then.
// Wine answers ERROR_MORE_DATA to a path longer than a buffer of its own, whatever the
// buffer given.
wchar_t* FinalPath(FinalPathCall final_path, HANDLE file, bool* too_long) {
  *too_long = false;
  DWORD size = MAX_PATH + 8;
  for (int tries = 0; tries < 4; ++tries) {
    wchar_t* path = static_cast<wchar_t*>(YatAlloc(size * sizeof(wchar_t)));
    if (path == nullptr) return nullptr;
    const DWORD length = final_path(file, path, size, 0);
    if (length != 0 && length < size) return path;
    const DWORD error = GetLastError();
    YatFree(path);
    if (length == 0) {
      *too_long = error == ERROR_MORE_DATA;
      return nullptr;
    }
    size = length + 1;
  }
  return nullptr;
}

// Vista's GetFileInformationByHandleEx and its FileNameInfo, which the XP headers lack.
typedef BOOL(WINAPI* FileInformationCall)(HANDLE, int, LPVOID, DWORD);
const int kFileNameInfo = 2;
struct FileNameInformation {
  DWORD length; // in bytes
  WCHAR name[1];
};

// The name of what is open as handle within its volume ("\folder\name"), as the file
// system keeps it, as a block of the heap; null when it cannot be had.
wchar_t* NameInVolume(FileInformationCall information, HANDLE handle) {
  for (DWORD size = 4096; size <= 256 * 1024; size *= 2) {
    FileNameInformation* name = static_cast<FileNameInformation*>(YatAlloc(size));
    if (name == nullptr) return nullptr;
    if (information(handle, kFileNameInfo, name, size - sizeof(wchar_t))) {
      const DWORD count = name->length / sizeof(wchar_t);
      wchar_t* text = reinterpret_cast<wchar_t*>(name);
      memmove(text, name->name, count * sizeof(wchar_t));
      text[count] = L'\0';
      return text;
    }
    const DWORD error = GetLastError();
    YatFree(name);
    if (error != ERROR_MORE_DATA) return nullptr;
  }
  return nullptr;
}

// Where the final path is too long for Wine's call: the file's name within its volume
// (which is the real path there, links resolved) must be the held folder's own name
// within the same volume, then the file's own name.
bool InFolderByName(HANDLE file, const HeldFolder* folder, const wchar_t* own_name) {
  const FileInformationCall information =
      reinterpret_cast<FileInformationCall>(reinterpret_cast<void*>(
          GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetFileInformationByHandleEx")));
  if (information == nullptr) return false;
  BY_HANDLE_FILE_INFORMATION file_info;
  BY_HANDLE_FILE_INFORMATION folder_info;
  wchar_t* name = NameInVolume(information, file);
  wchar_t* within = NameInVolume(information, folder->handle);
  bool same = false;
  wchar_t* last = name != nullptr ? wcsrchr(name, L'\\') : nullptr;
  if (last != nullptr && within != nullptr && GetFileInformationByHandle(file, &file_info) &&
      GetFileInformationByHandle(folder->handle, &folder_info) &&
      file_info.dwVolumeSerialNumber == folder_info.dwVolumeSerialNumber) {
    same = SameNameForTheSystem(last + 1, own_name);
    *last = L'\0';
    // The volume's root is "\" as a folder and "" before a name in it.
    same = same && lstrcmpiW(name, wcscmp(within, L"\\") == 0 ? L"" : within) == 0;
  }
  YatFree(name);
  YatFree(within);
  return same;
}

// Whether file, opened through its name in folder, is the entry of that name there
// rather than a file that a link at the name leads to. A link on Windows shows as a
// reparse point in the name's attributes, which InspectTarget asks first; a Unix link
// under Wine shows none, and is told apart here: the file's own path (Vista's
// GetFinalPathNameByHandleW, looked up at run time; XP has no links to files) must end
// in the file's own name, in a folder that is the held one as an object (volume and
// index), not as a spelling: an 8.3 name, a SUBST or mapped drive or a network path of
// the folder is the same folder. A final path may be longer than MAX_PATH (a folder near
// the limit and a long name): one cut short would count as a link. Without the call,
// the name is the file.
bool NameIsTheFile(HANDLE file, const HeldFolder* folder, const wchar_t* own_name) {
  const FinalPathCall final_path = reinterpret_cast<FinalPathCall>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetFinalPathNameByHandleW")));
  if (final_path == nullptr) return true;
  bool too_long = false;
  wchar_t* path = FinalPath(final_path, file, &too_long);
  if (path == nullptr) return too_long && InFolderByName(file, folder, own_name);
  wchar_t* last = wcsrchr(path, L'\\');
  bool same = last != nullptr && SameNameForTheSystem(last + 1, own_name);
  if (same) {
    last[1] = L'\0'; // the folder, with its backslash (a drive's root needs it)
    const HANDLE parent =
        CreateFileW(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    same = parent != INVALID_HANDLE_VALUE && SameObject(parent, folder->handle);
    if (parent != INVALID_HANDLE_VALUE) CloseHandle(parent);
  }
  YatFree(path);
  return same;
}

// --- Taking the name -------------------------------------------------------------------

// What a replaced file keeps of the old one's attributes, with the archive bit: it has
// changed. Read-only files are refused before they are replaced.
DWORD KeptAttributes(DWORD old) {
  return (old &
          (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED)) |
         FILE_ATTRIBUTE_ARCHIVE;
}

// After a failed ReplaceFileW the old file is under its own name again, or else under
// the backup's (ERROR_UNABLE_TO_MOVE_REPLACEMENT_2, or a replace cut short): moved back.
// A backup beside the file at the name is removed. The old file is never lost: at worst
// it stays under the backup's name when even the move back fails.
void PutBack(const wchar_t* name, const wchar_t* backup) {
  const bool at_name = GetFileAttributesW(name) != INVALID_FILE_ATTRIBUTES;
  if (GetFileAttributesW(backup) == INVALID_FILE_ATTRIBUTES) return;
  if (at_name)
    Remove(backup);
  else
    Retried([&] { return MoveFileExW(backup, name, 0) != 0; }, kAlways);
}

// An existing file is replaced with ReplaceFileW, which keeps its security descriptor
// and short name; it wants full paths (Wine's refuses relative ones). The old file is
// first moved to a backup name beside it, so that a step of ReplaceFileW that fails
// cannot lose it: it is put back before the next try or the report, and the backup is
// removed after success. The old attributes are set again by hand, since not every
// ReplaceFileW carries them over. Fails when the target is open without shared
// deletion, as the package itself is: a name that would replace the package is refused.
bool ReplaceExisting(const Replacement* replacement, const wchar_t* temp, const wchar_t* name) {
  // The file's own name, which may differ from the one given in case: the replaced file
  // keeps it, as a rename over it would.
  WIN32_FIND_DATAW found;
  const HANDLE search = FindFirstFileW(name, &found);
  if (search == INVALID_HANDLE_VALUE) return false;
  FindClose(search);
  static wchar_t own[kPathCapacity];
  static wchar_t backup_path[kPathCapacity];
  const HeldFolder* folder = AsHeldFolder(replacement->folder);
  if (_snwprintf(own, kPathCapacity, L"%ls\\%ls", folder->path, found.cFileName) < 0) return false;
  own[kPathCapacity - 1] = L'\0';
  Replacement backup;
  backup.folder = replacement->folder;
  if (!MakeNamedTemporary(&backup, FreeName, nullptr) ||
      !PathIn(&backup, backup.temp_name, backup_path))
    return false;
  const bool replaced = Retried([&] {
    if (ReplaceFileW(own, temp, backup_path, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr))
      return true;
    const DWORD error = GetLastError();
    PutBack(own, backup_path);
    SetLastError(error);
    return false;
  });
  if (!replaced) return false;
  Remove(backup_path);
  SetFileAttributesW(own, KeptAttributes(replacement->attributes));
  return true;
}

// A new file, or a link that the file takes the place of: a move onto the name, which
// for a new one replaces nothing that appeared there meanwhile.
bool MoveOnto(const Replacement* replacement, const wchar_t* temp, const wchar_t* name) {
  const DWORD flags = replacement->replacing ? MOVEFILE_REPLACE_EXISTING : 0;
  if (!Retried([&] { return MoveFileExW(temp, name, flags) != 0; })) return false;
  if (replacement->replacing) SetFileAttributesW(name, KeptAttributes(replacement->attributes));
  return true;
}

} // namespace

// The lock exists before the handler can run, and until it no longer can.
void StartReplacing(const char* tag) {
  NameTemporaries(tag, (unsigned long)GetCurrentProcessId());
  g_private.made = MakePrivateDescriptor(&g_private);
  InitializeCriticalSection(&g_temp_lock);
  SetConsoleCtrlHandler(EndByConsoleEvent, TRUE);
}

void StopReplacing() {
  StopWhenEnding();
  SetConsoleCtrlHandler(EndByConsoleEvent, FALSE);
  DeleteCriticalSection(&g_temp_lock);
}

// Asks the file system, opens nothing: a file that another program holds open without
// sharing exists all the same. Only a name with nothing there counts as absent.
bool NameExists(ReplaceFolder folder, const char* name) {
  StopWhenEnding();
  static wchar_t path[kPathCapacity];
  if (folder == kNoFolder || JoinedPath(AsHeldFolder(folder), name, path, kPathCapacity) == 0)
    return true;
  if (GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES) return true;
  const DWORD error = GetLastError();
  return error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND &&
         error != ERROR_INVALID_NAME && error != ERROR_BAD_PATHNAME &&
         error != ERROR_FILENAME_EXCED_RANGE;
}

namespace {

// Notes the step that failed and the system's error, and hands back the status.
ReplaceStatus Failed(Replacement* replacement, ReplaceStep step, ReplaceStatus status) {
  replacement->failed_step = step;
  replacement->error = (int)GetLastError();
  return status;
}

// A name that Windows refuses, a folder, a device, a name that stands for a file of
// another name (an 8.3 alias), or a file that cannot be opened for writing (read-only,
// in use beyond the retries) is refused before anything is copied. A file that is its
// own entry at the name is replaced with ReplaceFileW; a link there (NameIsTheFile) is
// replaced by the file, never followed: ReplaceFileW would move the file it leads to
// (Wine's moves it to the backup's name).
ReplaceStatus InspectTarget(Replacement* replacement, const char* name) {
  static wchar_t path[kPathCapacity];
  if (!PathIn(replacement, name, path)) return Failed(replacement, kStepLook, kReplaceOpenFailed);
  const DWORD attributes = GetFileAttributesW(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    if (GetLastError() != ERROR_FILE_NOT_FOUND)
      return Failed(replacement, kStepLook, kReplaceOpenFailed);
    return kReplaceDone;
  }
  replacement->holder = HolderAtPath(path);
  // What CreateFileW refuses a plain user; said outright so that it holds for everyone.
  if (replacement->holder == kHoldsAlias || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    SetLastError(0);
    return Failed(replacement, kStepLook, kReplaceOpenFailed);
  }
  if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    SetLastError(ERROR_ACCESS_DENIED);
    return Failed(replacement, kStepOldFile, kReplaceOpenFailed);
  }
  // Deletion too: a file open without shared deletion (the package itself) cannot be
  // replaced, and Wine's ReplaceFileW would leave a file of its own behind trying.
  HANDLE file = INVALID_HANDLE_VALUE;
  const bool opened = Retried([&] {
    file = CreateFileW(path, GENERIC_WRITE | DELETE,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    return file != INVALID_HANDLE_VALUE;
  });
  if (!opened) return Failed(replacement, kStepOldFile, kReplaceOpenFailed);
  const bool disk_file = GetFileType(file) == FILE_TYPE_DISK;
  WIN32_FIND_DATAW found;
  const HANDLE search = FindFirstFileW(path, &found);
  if (search != INVALID_HANDLE_VALUE) FindClose(search);
  // A reparse point stands for another file when its tag says so (a symbolic link, a
  // junction); others (deduplicated or cloud files) are the file itself.
  const bool link =
      (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
      (search == INVALID_HANDLE_VALUE || IsReparseTagNameSurrogate(found.dwReserved0));
  const bool own_entry = disk_file && !link && search != INVALID_HANDLE_VALUE &&
                         NameIsTheFile(file, AsHeldFolder(replacement->folder), found.cFileName);
  CloseHandle(file);
  if (!disk_file) {
    replacement->holder = kHoldsDevice;
    SetLastError(0);
    return Failed(replacement, kStepLook, kReplaceOpenFailed);
  }
  replacement->holder = link ? kHoldsLink : kHoldsFile;
  replacement->replacing = true;
  replacement->keep_owner = own_entry;
  replacement->attributes = attributes;
  // A run that only asks (a dry run) has not started replacing.
  if (replacement->keep_owner && !g_private.made)
    g_private.made = MakePrivateDescriptor(&g_private);
  if (replacement->keep_owner && !g_private.made)
    return Failed(replacement, kStepTemporary, kReplaceOpenFailed);
  return kReplaceDone;
}

// A fresh record for a name in folder: false when it cannot be one.
bool Prepare(Replacement* replacement, ReplaceFolder folder, const char* name) {
  *replacement = Replacement();
  replacement->handle = reinterpret_cast<intptr_t>(INVALID_HANDLE_VALUE);
  replacement->folder = folder;
  if (folder != kNoFolder && name[0] != '\0') return true;
  SetLastError(ERROR_INVALID_NAME);
  Failed(replacement, kStepLook, kReplaceOpenFailed);
  return false;
}

// A file of one write, exclusively under its own name, on the registry from the moment
// it exists: the handler waits for the lock, so it never finds the file made and not
// yet marked.
ReplaceStatus CreateInPlace(Replacement* replacement, const char* name, const wchar_t* path) {
  const size_t length = strlen(name);
  if (length >= sizeof replacement->temp_name) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return Failed(replacement, kStepTemporary, kReplaceOpenFailed);
  }
  memcpy(replacement->temp_name, name, length + 1);
  Lock();
  EnterTemporary(replacement);
  const HANDLE handle = CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  const DWORD error = GetLastError();
  if (handle != INVALID_HANDLE_VALUE) {
    replacement->handle = reinterpret_cast<intptr_t>(handle);
    replacement->named = 1;
    replacement->in_place = true;
    replacement->state = kReplacementActive;
  } else {
    LeaveTemporary(replacement);
  }
  Unlock();
  SetLastError(error);
  if (handle != INVALID_HANDLE_VALUE) return kReplaceDone;
  const NameHolder holder = HolderAtPath(path);
  if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ||
      (error == ERROR_ACCESS_DENIED && holder != kHoldsNothing)) {
    replacement->holder = holder != kHoldsNothing ? holder : kHoldsFile;
    return kReplaceExists;
  }
  return Failed(replacement, kStepTemporary, kReplaceOpenFailed);
}

// The temporary of a record that Begin's checks passed.
ReplaceStatus MakeTemporary(Replacement* replacement) {
  Lock();
  EnterTemporary(replacement);
  const bool made = MakeNamedTemporary(replacement, CreateExclusive, nullptr);
  if (made)
    replacement->state = kReplacementActive;
  else
    LeaveTemporary(replacement);
  const ReplaceStatus result =
      made ? kReplaceDone : Failed(replacement, kStepTemporary, kReplaceOpenFailed);
  Unlock();
  return result;
}

} // namespace

ReplaceStatus BeginReplacement(Replacement* replacement, ReplaceFolder folder, const char* name,
                               const NameLook*) {
  const ReplaceStatus inspected = ProbeReplacement(replacement, folder, name);
  if (inspected != kReplaceDone) return inspected;
  return MakeTemporary(replacement);
}

// Begin's checks, which leave nothing open on Windows.
ReplaceStatus ProbeReplacement(Replacement* replacement, ReplaceFolder folder, const char* name) {
  StopWhenEnding();
  if (replacement->state == kReplacementActive) return kReplaceOpenFailed;
  if (!Prepare(replacement, folder, name)) return kReplaceOpenFailed;
  return InspectTarget(replacement, name);
}

// Whether the name is free is asked before a temporary of many writes is filled; the
// move that replaces nothing at the commit is the test that counts.
ReplaceStatus BeginNewFile(Replacement* replacement, ReplaceFolder folder, const char* name,
                           bool one_write, bool) {
  StopWhenEnding();
  if (replacement->state == kReplacementActive) return kReplaceOpenFailed;
  if (!Prepare(replacement, folder, name)) return kReplaceOpenFailed;
  static wchar_t path[kPathCapacity];
  if (!PathIn(replacement, name, path)) return Failed(replacement, kStepLook, kReplaceOpenFailed);
  if (one_write) return CreateInPlace(replacement, name, path);
  const NameHolder holder = HolderAtPath(path);
  if (holder != kHoldsNothing) {
    replacement->holder = holder;
    return kReplaceExists;
  }
  return MakeTemporary(replacement);
}

// A write that fails because the handler closed the handle is no failure to report.
bool WriteReplacement(Replacement* replacement, const unsigned char* bytes, size_t size) {
  if (replacement->state != kReplacementActive) return false;
  replacement->flushed = false;
  while (size > 0) {
    DWORD written = 0;
    const DWORD part = size < 0x40000000u ? (DWORD)size : 0x40000000u;
    if (!WriteFile(Handle(replacement), bytes, part, &written, nullptr) || written == 0) {
      if (written == 0 && GetLastError() == ERROR_SUCCESS) SetLastError(ERROR_DISK_FULL);
      Failed(replacement, kStepWrite, kReplaceWriteFailed);
      StopWhenEnding();
      return false;
    }
    bytes += written;
    size -= written;
  }
  return true;
}

bool CopyIntoReplacement(Replacement*, int, uint64_t, uint32_t, uint64_t*) { return false; }

// Each file's buffers in turn: Windows has no call that starts the writes of many.
bool FlushReplacements(Replacement* const* batch, size_t count) {
  StopWhenEnding();
  bool all = true;
  for (size_t i = 0; i < count; ++i) {
    Replacement* replacement = batch[i];
    replacement->flushed =
        replacement->state == kReplacementActive && FlushFileBuffers(Handle(replacement));
    all = all && replacement->flushed;
  }
  StopWhenEnding();
  return all;
}

// Windows has no flush of a whole volume that an unprivileged program may ask for.
bool FlushFileSystemOfReplacements(Replacement* const* batch, size_t count) {
  return FlushReplacements(batch, count);
}

// The handler cannot run between the close of the temporary and the end of the replace
// (it waits for the lock), so it never sees the old file under the backup's name.
ReplaceStatus CommitReplacement(Replacement* replacement, ReplaceFolder folder, const char* name) {
  if (replacement->state != kReplacementActive) return kReplaceOpenFailed;
  ReplaceStatus result = kReplaceDone;
  // On the disk before it replaces a file, so that a crash leaves the old or the new.
  if (replacement->replacing && !replacement->flushed && !FlushFileBuffers(Handle(replacement)))
    result = Failed(replacement, kStepFlush, kReplaceWriteFailed);
  static wchar_t temp[kPathCapacity];
  static wchar_t target[kPathCapacity];
  Lock();
  if (!CloseHandle(Handle(replacement)) && result == kReplaceDone)
    result = Failed(replacement, kStepWrite, kReplaceWriteFailed);
  replacement->handle = reinterpret_cast<intptr_t>(INVALID_HANDLE_VALUE);
  const bool paths = PathIn(replacement, replacement->temp_name, temp) &&
                     JoinedPath(AsHeldFolder(folder), name, target, kPathCapacity) != 0;
  if (result == kReplaceDone && !replacement->in_place) {
    const bool moved =
        paths && (replacement->keep_owner ? ReplaceExisting(replacement, temp, target)
                                          : MoveOnto(replacement, temp, target));
    if (!moved) {
      const DWORD error = GetLastError();
      result = Failed(replacement, kStepName, kReplaceRenameFailed);
      // A file that appeared at a name that was free stays.
      if (!replacement->replacing &&
          (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS)) {
        replacement->holder = kHoldsFile;
        result = kReplaceExists;
      }
    }
  }
  if (result != kReplaceDone && paths) Remove(temp);
  Finish(replacement);
  Unlock();
  return result;
}

void RollbackReplacement(Replacement* replacement) {
  if (replacement->state != kReplacementActive) return;
  static wchar_t temp[kPathCapacity];
  Lock();
  CloseHandle(Handle(replacement));
  if (PathIn(replacement, replacement->temp_name, temp)) Remove(temp);
  Finish(replacement);
  Unlock();
}

// A positioned read on the package's handle; nothing else reads it while files are
// written, so the file pointer it moves is nobody's.
int64_t ReadSourceAt(int source, uint64_t offset, void* buffer, size_t size) {
  const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(source));
  if (handle == INVALID_HANDLE_VALUE) return -1;
  size_t got = 0;
  while (got < size) {
    OVERLAPPED at;
    memset(&at, 0, sizeof at);
    const uint64_t position = offset + got;
    at.Offset = (DWORD)position;
    at.OffsetHigh = (DWORD)(position >> 32);
    DWORD read = 0;
    const DWORD part = size - got > (1u << 30) ? (1u << 30) : (DWORD)(size - got);
    if (!ReadFile(handle, static_cast<unsigned char*>(buffer) + got, part, &read, &at)) {
      if (GetLastError() == ERROR_HANDLE_EOF) break;
      return -1;
    }
    if (read == 0) break;
    got += read;
  }
  return (int64_t)got;
}

// ERROR_DISK_QUOTA_EXCEEDED, which not every SDK's headers name.
const int kDiskQuotaExceeded = 1295;

bool DiskIsFull(int error) {
  return error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL || error == kDiskQuotaExceeded;
}

// Handles have no such limit as a process's descriptors: only memory bounds them.
unsigned DescriptorsAtMost() { return 1024; }

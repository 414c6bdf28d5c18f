// Replacing a file on Windows: an exclusive temporary (private to its owner when it will
// replace a file), ReplaceFileW with a backup that puts the old file back on any
// failure, short retries where another program holds a file for a moment, and the
// console handler that removes the live temporaries before the run ends.
#include <windows.h>

#include <stdio.h>
#include <string.h>

#include "package/alloc.h"
#include "system/replace.h"
#include "system/temporaries.h"

// Windows replaces files of the current folder alone for now.
const ReplaceFolder kCurrentFolder = 0;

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
BOOL WINAPI EndByConsoleEvent(DWORD) {
  InterlockedExchange(&g_ending, 1);
  EnterCriticalSection(&g_temp_lock);
  for (Replacement* live = FirstLiveTemporary(); live != nullptr; live = live->next) {
    if (reinterpret_cast<HANDLE>(live->handle) != INVALID_HANDLE_VALUE)
      CloseHandle(reinterpret_cast<HANDLE>(live->handle));
    live->handle = reinterpret_cast<intptr_t>(INVALID_HANDLE_VALUE);
    if (live->named) DeleteFileA(live->temp_name);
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

bool Remove(const char* name) {
  return Retried([&] { return DeleteFileA(name) != 0; }, kAlways);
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
  SECURITY_ATTRIBUTES security = {sizeof security, &g_private.descriptor, FALSE};
  HANDLE handle = INVALID_HANDLE_VALUE;
  const bool made = Retried([&] {
    handle = CreateFileA(replacement->temp_name, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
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
  if (GetFileAttributesA(replacement->temp_name) != INVALID_FILE_ATTRIBUTES)
    return kTemporaryNameTaken;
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

HANDLE OpenFolder(const char* path) {
  return CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                     OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

typedef DWORD(WINAPI* FinalPathCall)(HANDLE, LPSTR, DWORD, DWORD);

// The file's final path, as a block of the heap; null when it cannot be had, with
// *too_long when it is longer than the call can give. Windows answers a buffer too small
// with the size it needs (which may grow meanwhile, a folder renamed): asked again then.
// Wine answers ERROR_MORE_DATA to a path longer than a buffer of its own, whatever the
// buffer given.
char* FinalPath(FinalPathCall final_path, HANDLE file, bool* too_long) {
  *too_long = false;
  DWORD size = MAX_PATH + 8;
  for (int tries = 0; tries < 4; ++tries) {
    char* path = static_cast<char*>(YatAlloc(size));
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
// (which is the real path there, links resolved) must be the current folder's own name
// within the same volume, then the file's own name.
bool InCurrentFolderByName(HANDLE file, const char* own_name) {
  const FileInformationCall information =
      reinterpret_cast<FileInformationCall>(reinterpret_cast<void*>(
          GetProcAddress(GetModuleHandleA("kernel32.dll"), "GetFileInformationByHandleEx")));
  const HANDLE current = OpenFolder(".");
  if (information == nullptr || current == INVALID_HANDLE_VALUE) {
    if (current != INVALID_HANDLE_VALUE) CloseHandle(current);
    return false;
  }
  BY_HANDLE_FILE_INFORMATION file_info;
  BY_HANDLE_FILE_INFORMATION folder_info;
  wchar_t* name = NameInVolume(information, file);
  wchar_t* folder = NameInVolume(information, current);
  bool same = false;
  wchar_t* last = name != nullptr ? wcsrchr(name, L'\\') : nullptr;
  if (last != nullptr && folder != nullptr && GetFileInformationByHandle(file, &file_info) &&
      GetFileInformationByHandle(current, &folder_info) &&
      file_info.dwVolumeSerialNumber == folder_info.dwVolumeSerialNumber) {
    char own[MAX_PATH * 2];
    const int length =
        WideCharToMultiByte(CP_ACP, 0, last + 1, -1, own, sizeof own, nullptr, nullptr);
    *last = L'\0';
    // The volume's root is "\" as a folder and "" before a name in it.
    same = length > 0 && lstrcmpiA(own, own_name) == 0 &&
           lstrcmpiW(name, wcscmp(folder, L"\\") == 0 ? L"" : folder) == 0;
  }
  YatFree(name);
  YatFree(folder);
  CloseHandle(current);
  return same;
}

// Whether file, opened through name, is the entry of that name in the current folder
// rather than a file that a link at the name leads to. A link on Windows shows as a
// reparse point in the name's attributes, which BeginReplacement asks first; a Unix
// link under Wine shows none, and is told apart here: the file's own path (Vista's
// GetFinalPathNameByHandleA, looked up at run time; XP has no links to files) must end
// in the file's own name, in a folder that is the current one as an object (volume and
// index), not as a spelling: an 8.3 name, a SUBST or mapped drive or a network path of
// the current folder is the same folder. Without the call, the name is the file.
bool NameIsTheFile(HANDLE file, const char* own_name) {
  const FinalPathCall final_path = reinterpret_cast<FinalPathCall>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleA("kernel32.dll"), "GetFinalPathNameByHandleA")));
  if (final_path == nullptr) return true;
  // A final path may be longer than MAX_PATH (a folder near the limit and a long name):
  // one cut short would count as a link.
  bool too_long = false;
  char* path = FinalPath(final_path, file, &too_long);
  if (path == nullptr) return too_long && InCurrentFolderByName(file, own_name);
  char* last = strrchr(path, '\\');
  bool same = false;
  if (last != nullptr && lstrcmpiA(last + 1, own_name) == 0) {
    last[1] = '\0'; // the folder, with its backslash (a drive's root needs it)
    const HANDLE folder = OpenFolder(path);
    const HANDLE current = OpenFolder(".");
    same = folder != INVALID_HANDLE_VALUE && current != INVALID_HANDLE_VALUE &&
           SameObject(folder, current);
    if (folder != INVALID_HANDLE_VALUE) CloseHandle(folder);
    if (current != INVALID_HANDLE_VALUE) CloseHandle(current);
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

// The full path of a name in the current folder, in UTF-16 (the name is in the ANSI code
// page, as the A calls take it) as a block of the heap; null when it cannot be had. One
// of MAX_PATH or more is given in the long form ("\\?\", "\\?\UNC\" for a share): a
// current folder near the limit holds a name that reaches past it, which the A calls
// (Wine's among them) refuse.
wchar_t* FullPath(const char* name) {
  wchar_t wide[MAX_PATH * 2];
  if (MultiByteToWideChar(CP_ACP, 0, name, -1, wide, MAX_PATH * 2) <= 0) return nullptr;
  const DWORD needed = GetFullPathNameW(wide, 0, nullptr, nullptr);
  if (needed == 0) return nullptr;
  const size_t lead = 8; // room for "\\?\UNC\" before it
  wchar_t* block = static_cast<wchar_t*>(YatAlloc((lead + needed) * sizeof(wchar_t)));
  if (block == nullptr) return nullptr;
  wchar_t* full = block + lead;
  const DWORD length = GetFullPathNameW(wide, needed, full, nullptr);
  if (length == 0 || length >= needed) {
    YatFree(block);
    return nullptr;
  }
  const wchar_t* prefix = L"";
  if (length >= MAX_PATH && wcsncmp(full, L"\\\\?\\", 4) != 0) {
    prefix = full[0] == L'\\' && full[1] == L'\\' ? L"\\\\?\\UNC" : L"\\\\?\\";
    if (full[0] == L'\\') ++full; // "\\server\share" becomes "\\?\UNC\server\share"
  }
  full -= wcslen(prefix);
  memcpy(full, prefix, wcslen(prefix) * sizeof(wchar_t));
  memmove(block, full, (wcslen(full) + 1) * sizeof(wchar_t));
  return block;
}

// After a failed ReplaceFileW the old file is under its own name again, or else under
// the backup's (ERROR_UNABLE_TO_MOVE_REPLACEMENT_2, or a replace cut short): moved back.
// A backup beside the file at the name is removed. The old file is never lost: at worst
// it stays under the backup's name when even the move back fails.
void PutBack(const wchar_t* name, const wchar_t* backup) {
  const bool at_name = GetFileAttributesW(name) != INVALID_FILE_ATTRIBUTES;
  if (GetFileAttributesW(backup) == INVALID_FILE_ATTRIBUTES) return;
  if (at_name)
    Retried([&] { return DeleteFileW(backup) != 0; }, kAlways);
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
bool ReplaceExisting(const char* temp, const char* name, DWORD attributes) {
  // The file's own name, which may differ from the one given in case: the replaced file
  // keeps it, as a rename over it would.
  WIN32_FIND_DATAA found;
  const HANDLE search = FindFirstFileA(name, &found);
  if (search == INVALID_HANDLE_VALUE) return false;
  FindClose(search);
  Replacement backup;
  wchar_t* full_temp = FullPath(temp);
  wchar_t* full_name = FullPath(found.cFileName);
  wchar_t* full_backup = nullptr;
  bool replaced = false;
  if (full_temp != nullptr && full_name != nullptr &&
      MakeNamedTemporary(&backup, FreeName, nullptr) &&
      (full_backup = FullPath(backup.temp_name)) != nullptr) {
    replaced = Retried([&] {
      if (ReplaceFileW(full_name, full_temp, full_backup, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr,
                       nullptr))
        return true;
      const DWORD error = GetLastError();
      PutBack(full_name, full_backup);
      SetLastError(error);
      return false;
    });
    if (replaced) {
      Retried([&] { return DeleteFileW(full_backup) != 0; }, kAlways);
      SetFileAttributesW(full_name, KeptAttributes(attributes));
    }
  }
  YatFree(full_temp);
  YatFree(full_name);
  YatFree(full_backup);
  return replaced;
}

// A new file, or a link that the file takes the place of: a move onto the name.
bool MoveOnto(const char* temp, const char* name, DWORD attributes, bool existing) {
  if (!Retried([&] { return MoveFileExA(temp, name, MOVEFILE_REPLACE_EXISTING) != 0; }))
    return false;
  if (existing) SetFileAttributesA(name, KeptAttributes(attributes));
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
// A folder other than the current one is not known here: it counts as taken.
bool NameExists(ReplaceFolder folder, const char* name) {
  StopWhenEnding();
  if (folder != kCurrentFolder) return true;
  if (GetFileAttributesA(name) != INVALID_FILE_ATTRIBUTES) return true;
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

// A name that Windows refuses, a folder, a device, or a file that cannot be opened for
// writing (read-only, in use beyond the retries) is refused before anything is copied.
// A file that is its own entry at the name is replaced with ReplaceFileW; a link there
// (NameIsTheFile) is replaced by the file, never followed: ReplaceFileW would move the
// file it leads to (Wine's moves it to the backup's name).
ReplaceStatus InspectTarget(Replacement* replacement, const char* name) {
  const DWORD attributes = GetFileAttributesA(name);
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    if (GetLastError() != ERROR_FILE_NOT_FOUND)
      return Failed(replacement, kStepLook, kReplaceOpenFailed);
    return kReplaceDone;
  }
  replacement->holder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? kHoldsFolder : kHoldsFile;
  // What CreateFileA refuses a plain user; said outright so that it holds for everyone.
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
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
    file = CreateFileA(name, GENERIC_WRITE | DELETE,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    return file != INVALID_HANDLE_VALUE;
  });
  if (!opened) return Failed(replacement, kStepOldFile, kReplaceOpenFailed);
  const bool disk_file = GetFileType(file) == FILE_TYPE_DISK;
  WIN32_FIND_DATAA found;
  const HANDLE search = FindFirstFileA(name, &found);
  if (search != INVALID_HANDLE_VALUE) FindClose(search);
  // A reparse point stands for another file when its tag says so (a symbolic link, a
  // junction); others (deduplicated or cloud files) are the file itself.
  const bool link =
      (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
      (search == INVALID_HANDLE_VALUE || IsReparseTagNameSurrogate(found.dwReserved0));
  const bool own_entry =
      disk_file && !link && search != INVALID_HANDLE_VALUE && NameIsTheFile(file, found.cFileName);
  CloseHandle(file);
  if (!disk_file) {
    replacement->holder = kHoldsDevice;
    SetLastError(0);
    return Failed(replacement, kStepLook, kReplaceOpenFailed);
  }
  if (link) replacement->holder = kHoldsLink;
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

} // namespace

ReplaceStatus BeginReplacement(Replacement* replacement, ReplaceFolder folder, const char* name) {
  const ReplaceStatus inspected = ProbeReplacement(replacement, folder, name);
  if (inspected != kReplaceDone) return inspected;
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

// Begin's checks, which leave nothing open on Windows.
ReplaceStatus ProbeReplacement(Replacement* replacement, ReplaceFolder folder, const char* name) {
  StopWhenEnding();
  if (replacement->state == kReplacementActive) return kReplaceOpenFailed;
  *replacement = Replacement();
  replacement->handle = reinterpret_cast<intptr_t>(INVALID_HANDLE_VALUE);
  replacement->folder = folder;
  if (folder != kCurrentFolder || name[0] == '\0') {
    SetLastError(ERROR_INVALID_NAME);
    return Failed(replacement, kStepLook, kReplaceOpenFailed);
  }
  return InspectTarget(replacement, name);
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
    result = kReplaceWriteFailed;
  Lock();
  if (!CloseHandle(Handle(replacement)) && result == kReplaceDone) result = kReplaceWriteFailed;
  replacement->handle = reinterpret_cast<intptr_t>(INVALID_HANDLE_VALUE);
  const char* temp = replacement->temp_name;
  if (result == kReplaceDone) {
    const bool moved =
        folder == kCurrentFolder &&
        (replacement->keep_owner
             ? ReplaceExisting(temp, name, replacement->attributes)
             : MoveOnto(temp, name, replacement->attributes, replacement->replacing));
    if (!moved) result = kReplaceRenameFailed;
  }
  if (result != kReplaceDone) Remove(temp);
  Finish(replacement);
  Unlock();
  return result;
}

void RollbackReplacement(Replacement* replacement) {
  if (replacement->state != kReplacementActive) return;
  Lock();
  CloseHandle(Handle(replacement));
  Remove(replacement->temp_name);
  Finish(replacement);
  Unlock();
}

// ERROR_DISK_QUOTA_EXCEEDED, which not every SDK's headers name.
const int kDiskQuotaExceeded = 1295;

bool DiskIsFull(int error) {
  return error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL || error == kDiskQuotaExceeded;
}

// Handles have no such limit as a process's descriptors: only memory bounds them.
unsigned DescriptorsAtMost() { return 1024; }

// Held folders on Windows: the W calls on "\\?\" paths, so that no code page
// reinterprets a byte of a name and no path is too long. Win32 has no call relative to
// a folder handle, so each folder is held by a handle opened on the folder itself
// (FILE_FLAG_OPEN_REPARSE_POINT: a junction or link is opened, not followed, and seen
// for what it is), without FILE_SHARE_DELETE: while it is held, no folder on the path
// can be renamed, removed or replaced by a junction, so the path names the folders held.
#include <windows.h>

#include <stdio.h>
#include <string.h>
#include <wchar.h>

#include "package/alloc.h"
#include "system/folders.h"
#include "system/held_folder_win32.h"

namespace {

FolderResult Failure(DWORD error, int* out) {
  *out = (int)error;
  return kFolderFailed;
}

// GetFinalPathNameByHandleW, where the system has it (Vista and later; not XP): the path
// that a handle's file really has, every link, junction and mount point on the way
// resolved.
typedef DWORD(WINAPI* FinalPathFunction)(HANDLE, LPWSTR, DWORD, DWORD);

FinalPathFunction FinalPath() {
  static FinalPathFunction function = nullptr;
  static bool looked = false;
  if (!looked) {
    const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    if (kernel != nullptr)
      function = reinterpret_cast<FinalPathFunction>(
          reinterpret_cast<void*>(GetProcAddress(kernel, "GetFinalPathNameByHandleW")));
    looked = true;
  }
  return function;
}

// The handle's final path into out (capacity characters): its length, 0 when the system
// cannot say.
size_t FinalPathOf(HANDLE handle, wchar_t* out, size_t capacity) {
  const FinalPathFunction function = FinalPath();
  if (function == nullptr) return 0;
  const DWORD length = function(handle, out, (DWORD)capacity, 0 /* VOLUME_NAME_DOS */);
  return length > 0 && length < capacity ? length : 0;
}

// The name that the file or folder at path has on disk, when it differs from the name
// at its end other than by case: an 8.3 alias. Wildcards would find other files.
bool NameIsAnAlias(const wchar_t* path) {
  const wchar_t* name = wcsrchr(path, L'\\');
  name = name != nullptr ? name + 1 : path;
  if (wcspbrk(name, L"*?") != nullptr) return false;
  WIN32_FIND_DATAW found;
  const HANDLE search = FindFirstFileW(path, &found);
  if (search == INVALID_HANDLE_VALUE) return false;
  FindClose(search);
  return !SameNameForTheSystem(found.cFileName, name);
}

HeldFolder* NewHeldFolder(HANDLE handle, const wchar_t* path, size_t length) {
  HeldFolder* folder = static_cast<HeldFolder*>(YatAlloc(sizeof(HeldFolder) + length * 2));
  if (folder == nullptr) return nullptr;
  folder->handle = handle;
  folder->length = length;
  memcpy(folder->path, path, length * sizeof(wchar_t));
  folder->path[length] = L'\0';
  return folder;
}

// Opens the folder at path (of length characters, below parent's path) itself, never
// what a reparse point there leads to, and checks on the handle that it is a folder and
// no reparse point, and that its final path is parent's and its own name.
FolderResult OpenFolderHandle(const HeldFolder* parent, const wchar_t* path, size_t length,
                              ReplaceFolder* out, int* error) {
  const HANDLE handle =
      CreateFileW(path, FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    if (code == ERROR_DIRECTORY) {
      *error = (int)code;
      return kFolderNotFolder;
    }
    return Failure(code, error);
  }
  BY_HANDLE_FILE_INFORMATION info;
  FolderResult result = GetFileInformationByHandle(handle, &info) &&
                                (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
                                (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0
                            ? kFolderDone
                            : kFolderNotFolder;
  // Where the system can tell, the folder opened must be the parent's own child of that
  // name: a link that the file system does not show as a reparse point (Wine shows a
  // POSIX symbolic link as a plain folder) resolves elsewhere, and a name that stands
  // for a folder of another name (an 8.3 alias) ends in that name. Case may differ.
  static wchar_t final_path[kPathCapacity];
  const size_t final_length =
      result == kFolderDone ? FinalPathOf(handle, final_path, kPathCapacity) : 0;
  const size_t parent_length = length - wcslen(wcsrchr(path, L'\\'));
  if (final_length != 0 &&
      (final_length != length || wcsncmp(final_path, path, parent_length) != 0 ||
       !SameNameForTheSystem(final_path + parent_length + 1, path + parent_length + 1)))
    result = NameIsAnAlias(path) ? kFolderAlias : kFolderNotFolder;
  if (final_length == 0 && result == kFolderDone && FinalPath() == nullptr && NameIsAnAlias(path))
    result = kFolderAlias;
  (void)parent;
  HeldFolder* folder = result == kFolderDone ? NewHeldFolder(handle, path, length) : nullptr;
  if (result == kFolderDone && folder == nullptr) result = Failure(ERROR_NOT_ENOUGH_MEMORY, error);
  if (result != kFolderDone) {
    CloseHandle(handle);
    if (result != kFolderFailed) *error = (int)ERROR_DIRECTORY;
    return result;
  }
  *out = reinterpret_cast<ReplaceFolder>(folder);
  return kFolderDone;
}

// Where the root of a "\\?\" path ends: after "\\?\C:\", after "\\?\UNC\server\share\",
// after the volume's name and its backslash.
size_t RootLength(const wchar_t* path, size_t length) {
  size_t at = 4;
  int separators = 1;
  if (wcsncmp(path, L"\\\\?\\UNC\\", 8) == 0) {
    at = 8;
    separators = 2;
  }
  for (; at < length && separators > 0; ++at)
    if (path[at] == L'\\') --separators;
  return at;
}

// The folder at a full path: made (with its parents) when missing and make is set, its
// 8.3 components given their long names, opened following a link the user chose, and
// held under its final path.
FolderResult OpenFullPath(const wchar_t* full, bool make, ReplaceFolder* folder, int* error) {
  static wchar_t longer[kPathCapacity];
  static wchar_t prefixed[kPathCapacity];
  const DWORD long_length = GetLongPathNameW(full, longer, kPathCapacity);
  const wchar_t* base = long_length > 0 && long_length < kPathCapacity ? longer : full;
  // "\\?\" (or "\\?\UNC\" for a share), so that the names below it are taken as they are.
  int written;
  if (wcsncmp(base, L"\\\\?\\", 4) == 0)
    written = _snwprintf(prefixed, kPathCapacity, L"%ls", base);
  else if (base[0] == L'\\' && base[1] == L'\\')
    written = _snwprintf(prefixed, kPathCapacity, L"\\\\?\\UNC\\%ls", base + 2);
  else
    written = _snwprintf(prefixed, kPathCapacity, L"\\\\?\\%ls", base);
  if (written < 0 || (size_t)written >= kPathCapacity - 1)
    return Failure(ERROR_FILENAME_EXCED_RANGE, error);
  size_t size = (size_t)written;
  const size_t root = RootLength(prefixed, size);
  while (size > root && prefixed[size - 1] == L'\\') prefixed[--size] = L'\0';
  if (GetFileAttributesW(prefixed) == INVALID_FILE_ATTRIBUTES &&
      (GetLastError() == ERROR_FILE_NOT_FOUND || GetLastError() == ERROR_PATH_NOT_FOUND)) {
    if (!make) return kFolderMissing;
    // Each missing folder in turn, as mkdir -p makes them.
    for (size_t i = root; i <= size; ++i) {
      if (prefixed[i] != L'\\' && prefixed[i] != L'\0') continue;
      const wchar_t kept = prefixed[i];
      prefixed[i] = L'\0';
      if (!CreateDirectoryW(prefixed, nullptr) && GetLastError() != ERROR_ALREADY_EXISTS &&
          GetLastError() != ERROR_ACCESS_DENIED) {
        const DWORD code = GetLastError();
        prefixed[i] = kept;
        if (GetFileAttributesW(prefixed) == INVALID_FILE_ATTRIBUTES) return Failure(code, error);
      }
      prefixed[i] = kept;
    }
  }
  // The top folder may be a link the user chose: it is followed, as the user asked.
  const HANDLE probe =
      CreateFileW(prefixed, FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (probe == INVALID_HANDLE_VALUE) return Failure(GetLastError(), error);
  // The path the folder really has, so that the folders below it are checked against
  // their real paths.
  static wchar_t final_path[kPathCapacity];
  const size_t final_length = FinalPathOf(probe, final_path, kPathCapacity);
  const wchar_t* path = final_length != 0 ? final_path : prefixed;
  size = final_length != 0 ? final_length : size;
  HeldFolder* top = NewHeldFolder(probe, path, size);
  if (top == nullptr) {
    CloseHandle(probe);
    return Failure(ERROR_NOT_ENOUGH_MEMORY, error);
  }
  *folder = reinterpret_cast<ReplaceFolder>(top);
  return kFolderDone;
}

bool IdentityOf(HANDLE handle, FileIdentity* identity) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(handle, &info)) return false;
  identity->device = info.dwVolumeSerialNumber;
  identity->file = ((uint64_t)info.nFileIndexHigh << 32) | info.nFileIndexLow;
  return true;
}

} // namespace

size_t WideName(const char* name, wchar_t* out, size_t capacity) {
  const int count =
      MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name, -1, out, (int)capacity);
  return count > 1 ? (size_t)(count - 1) : 0;
}

size_t JoinedPath(const HeldFolder* folder, const char* name, wchar_t* out, size_t capacity) {
  if (folder == nullptr || folder->length + 2 >= capacity) return 0;
  memcpy(out, folder->path, folder->length * sizeof(wchar_t));
  size_t at = folder->length;
  if (at == 0 || out[at - 1] != L'\\') out[at++] = L'\\';
  const size_t count = WideName(name, out + at, capacity - at);
  return count == 0 ? 0 : at + count;
}

bool SameNameForTheSystem(const wchar_t* a, const wchar_t* b) {
  const size_t length = wcslen(a);
  if (length != wcslen(b)) return false;
  wchar_t upper_a[512];
  wchar_t upper_b[512];
  if (length >= 512) return wcscmp(a, b) == 0;
  memcpy(upper_a, a, (length + 1) * sizeof(wchar_t));
  memcpy(upper_b, b, (length + 1) * sizeof(wchar_t));
  CharUpperBuffW(upper_a, (DWORD)length);
  CharUpperBuffW(upper_b, (DWORD)length);
  return wcscmp(upper_a, upper_b) == 0;
}

NameHolder HolderAtPath(const wchar_t* path) {
  const DWORD attributes = GetFileAttributesW(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) return kHoldsNothing;
  if (NameIsAnAlias(path)) return kHoldsAlias;
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return kHoldsLink;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return kHoldsFolder;
  return kHoldsFile;
}

ReplaceFolder HoldCurrentFolder() {
  static wchar_t full[kPathCapacity];
  const DWORD length = GetCurrentDirectoryW(kPathCapacity, full);
  ReplaceFolder folder = kNoFolder;
  int error = 0;
  if (length == 0 || length >= kPathCapacity ||
      OpenFullPath(full, false, &folder, &error) != kFolderDone)
    return kNoFolder;
  return folder;
}

FolderResult OpenTopFolder(const char* path, bool make, ReplaceFolder* folder, int* error) {
  *folder = kNoFolder;
  // The user's path in UTF-8, as the wide command line gave it.
  static wchar_t given[kPathCapacity];
  static wchar_t full[kPathCapacity];
  if (WideName(path, given, kPathCapacity) == 0) return Failure(ERROR_INVALID_NAME, error);
  const DWORD length = GetFullPathNameW(given, kPathCapacity, full, nullptr);
  if (length == 0 || length >= kPathCapacity) return Failure(ERROR_FILENAME_EXCED_RANGE, error);
  return OpenFullPath(full, make, folder, error);
}

FolderResult OpenChildFolder(ReplaceFolder parent, const char* name, bool make,
                             ReplaceFolder* folder, bool* made, int* error) {
  *folder = kNoFolder;
  *made = false;
  static wchar_t path[kPathCapacity];
  const size_t length = JoinedPath(AsHeldFolder(parent), name, path, kPathCapacity);
  if (length == 0) return Failure(ERROR_INVALID_NAME, error);
  *made = make && CreateDirectoryW(path, nullptr) != 0;
  if (make && !*made && GetLastError() != ERROR_ALREADY_EXISTS)
    return Failure(GetLastError(), error);
  if (!make && GetFileAttributesW(path) == INVALID_FILE_ATTRIBUTES &&
      (GetLastError() == ERROR_FILE_NOT_FOUND || GetLastError() == ERROR_PATH_NOT_FOUND))
    return kFolderMissing;
  return OpenFolderHandle(AsHeldFolder(parent), path, length, folder, error);
}

void CloseFolder(ReplaceFolder folder) {
  if (folder == kNoFolder) return;
  CloseHandle(AsHeldFolder(folder)->handle);
  YatFree(AsHeldFolder(folder));
}

NameHolder WhatStandsAt(ReplaceFolder folder, const char* name) {
  static wchar_t path[kPathCapacity];
  if (JoinedPath(AsHeldFolder(folder), name, path, kPathCapacity) == 0) return kHoldsNothing;
  return HolderAtPath(path);
}

bool FileIdentityOf(intptr_t file, FileIdentity* identity) {
  return IdentityOf(reinterpret_cast<HANDLE>(file), identity);
}

// The attributes and the identity are two questions here; the replace unit asks its own.
void LookAtName(ReplaceFolder folder, const char* name, bool identify, NameLook* look) {
  *look = NameLook();
  look->holder = WhatStandsAt(folder, name);
  if (identify && look->holder != kHoldsNothing && look->holder != kHoldsAlias)
    look->identified = NameIdentity(folder, name, &look->identity);
}

bool FolderIdentity(ReplaceFolder folder, FileIdentity* identity) {
  return IdentityOf(AsHeldFolder(folder)->handle, identity);
}

bool NameIdentity(ReplaceFolder folder, const char* name, FileIdentity* identity) {
  static wchar_t path[kPathCapacity];
  if (JoinedPath(AsHeldFolder(folder), name, path, kPathCapacity) == 0) return false;
  const HANDLE handle = CreateFileW(
      path, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  const bool known = IdentityOf(handle, identity);
  CloseHandle(handle);
  return known;
}

void* ReadMarkOfTheWeb(const char* package_path, size_t* size) {
  *size = 0;
  // The package's path in UTF-8, as the wide command line gave it.
  char stream[kPathCapacity];
  static wchar_t wide[kPathCapacity];
  if (snprintf(stream, sizeof stream, "%s:Zone.Identifier", package_path) >= (int)sizeof stream ||
      WideName(stream, wide, kPathCapacity) == 0)
    return nullptr;
  const HANDLE handle = CreateFileW(wide, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return nullptr;
  // A mark is a few lines of text; one larger than this is no mark.
  const DWORD most = 64 * 1024;
  unsigned char* mark = static_cast<unsigned char*>(YatAlloc(most));
  DWORD read = 0;
  if (mark != nullptr && (!ReadFile(handle, mark, most, &read, nullptr) || read == 0)) {
    YatFree(mark);
    mark = nullptr;
  }
  CloseHandle(handle);
  *size = mark != nullptr ? read : 0;
  return mark;
}

void MarkFile(ReplaceFolder folder, const char* name, const void* mark, size_t size) {
  if (mark == nullptr) return;
  static wchar_t path[kPathCapacity];
  static const wchar_t kStream[] = L":Zone.Identifier";
  const size_t length = JoinedPath(AsHeldFolder(folder), name, path, kPathCapacity - 32);
  if (length == 0) return;
  memcpy(path + length, kStream, sizeof kStream);
  const HANDLE handle =
      CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(handle, mark, (DWORD)size, &written, nullptr);
  CloseHandle(handle);
}

void DescribeError(int error, char* text, size_t size) {
  DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                (DWORD)error, 0, text, (DWORD)size, nullptr);
  while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r' ||
                        text[length - 1] == ' ' || text[length - 1] == '.'))
    text[--length] = '\0';
  if (length == 0) snprintf(text, size, "error %d", error);
}

bool SystemTakesRawNames() { return false; }

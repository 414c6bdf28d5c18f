// The write path on Windows: the W calls on "\\?\" paths, so that no ANSI code page
// reinterprets a byte of a name and no path is too long. Win32 has no call relative to
// a folder handle, so each open folder is held by a handle opened on the folder itself
// (FILE_FLAG_OPEN_REPARSE_POINT: a junction or link is opened, not followed, and seen
// for what it is), without FILE_SHARE_DELETE: while it is held, no folder on the path
// can be renamed, removed or replaced by a junction, so the path names the folders held.
#include <windows.h>

#include <io.h>

#include <stdio.h>
#include <string.h>

#include "package/alloc.h"
#include "yat/write.h"

namespace {

struct Folder {
  HANDLE handle;
  size_t length; // wide characters in path, without its zero
  wchar_t path[1];
};

Folder* AsFolder(OutFolder folder) { return reinterpret_cast<Folder*>(folder); }

OutResult Failure(DWORD error, int* out) {
  *out = (int)error;
  return error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL ? kOutFull : kOutFailed;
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

bool SameFolded(const wchar_t* a, const wchar_t* b, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    wchar_t x = a[i], y = b[i];
    if (x >= L'a' && x <= L'z') x = (wchar_t)(x - L'a' + L'A');
    if (y >= L'a' && y <= L'z') y = (wchar_t)(y - L'a' + L'A');
    if (x != y) return false;
  }
  return true;
}

// The UTF-8 of a name as UTF-16 into out (of capacity characters); 0 when it does not fit
// or is no UTF-8.
int Wide(const char* utf8, wchar_t* out, int capacity) {
  return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, -1, out, capacity);
}

// path + '\' + name, as a new block; null when memory ran out or the name is no UTF-8.
wchar_t* Join(const Folder* folder, const char* name, size_t* length) {
  wchar_t wide[300];
  const int count = Wide(name, wide, 300);
  if (count <= 0) return nullptr;
  const size_t total = folder->length + 1 + (size_t)(count - 1);
  wchar_t* joined = static_cast<wchar_t*>(YatAlloc((total + 1) * sizeof(wchar_t)));
  if (joined == nullptr) return nullptr;
  memcpy(joined, folder->path, folder->length * sizeof(wchar_t));
  joined[folder->length] = L'\\';
  memcpy(joined + folder->length + 1, wide, (size_t)count * sizeof(wchar_t));
  if (length != nullptr) *length = total;
  return joined;
}

// Opens the folder at path itself, never what a reparse point there leads to, and checks
// on the handle that it is a folder and no reparse point.
OutResult OpenFolderHandle(const wchar_t* path, size_t length, OutFolder* out, int* error) {
  const HANDLE handle =
      CreateFileW(path, FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    if (code == ERROR_DIRECTORY) {
      *error = (int)code;
      return kOutNotFolder;
    }
    return Failure(code, error);
  }
  BY_HANDLE_FILE_INFORMATION info;
  bool folder_itself = GetFileInformationByHandle(handle, &info) &&
                       (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
                       (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
  // Where the system can tell, the folder opened must have the very path asked for: a
  // link that the file system does not show as a reparse point (Wine shows a POSIX
  // symbolic link as a plain folder), or a name that stands for another folder (an 8.3
  // alias), resolves elsewhere.
  wchar_t final_path[32768];
  const size_t final_length = folder_itself ? FinalPathOf(handle, final_path, 32768) : 0;
  if (final_length != 0 && (final_length != length || !SameFolded(final_path, path, length)))
    folder_itself = false;
  if (!folder_itself) {
    CloseHandle(handle);
    *error = (int)ERROR_DIRECTORY;
    return kOutNotFolder;
  }
  Folder* folder = static_cast<Folder*>(YatAlloc(sizeof(Folder) + length * sizeof(wchar_t)));
  if (folder == nullptr) {
    CloseHandle(handle);
    return Failure(ERROR_NOT_ENOUGH_MEMORY, error);
  }
  folder->handle = handle;
  folder->length = length;
  memcpy(folder->path, path, (length + 1) * sizeof(wchar_t));
  *out = reinterpret_cast<OutFolder>(folder);
  return kOutDone;
}

} // namespace

OutResult OpenTopFolder(const char* path, bool make, OutFolder* folder, int* error) {
  *folder = kNoHandle;
  // The user's path in UTF-8, as the wide command line gave it.
  wchar_t given[MAX_PATH * 4];
  if (Wide(path, given, MAX_PATH * 4) <= 0) return Failure(ERROR_FILENAME_EXCED_RANGE, error);
  wchar_t full[MAX_PATH * 4 + 8];
  DWORD length = GetFullPathNameW(given, MAX_PATH * 4, full + 4, nullptr);
  if (length == 0 || length >= MAX_PATH * 4) return Failure(ERROR_FILENAME_EXCED_RANGE, error);
  if (!make && GetFileAttributesW(full + 4) == INVALID_FILE_ATTRIBUTES &&
      (GetLastError() == ERROR_FILE_NOT_FOUND || GetLastError() == ERROR_PATH_NOT_FOUND))
    return kOutMissing;
  // Each missing folder in turn, as mkdir -p makes them.
  for (DWORD i = 3; i <= length; ++i) {
    wchar_t* at = full + 4 + i;
    if (*at != L'\\' && *at != L'\0') continue;
    const wchar_t kept = *at;
    *at = L'\0';
    if (!CreateDirectoryW(full + 4, nullptr) && GetLastError() != ERROR_ALREADY_EXISTS &&
        GetLastError() != ERROR_ACCESS_DENIED) {
      const DWORD code = GetLastError();
      *at = kept;
      if (GetFileAttributesW(full + 4) == INVALID_FILE_ATTRIBUTES) return Failure(code, error);
    }
    *at = kept;
  }
  // The long form of every component (a folder given by its 8.3 name), then "\\?\" (or
  // "\\?\UNC\" for a share) so that the names below it are taken as they are.
  wchar_t longer[MAX_PATH * 4];
  const DWORD long_length = GetLongPathNameW(full + 4, longer, MAX_PATH * 4);
  const wchar_t* base = long_length > 0 && long_length < MAX_PATH * 4 ? longer : full + 4;
  wchar_t prefixed[MAX_PATH * 4 + 16];
  if (base[0] == L'\\' && base[1] == L'\\')
    _snwprintf(prefixed, MAX_PATH * 4 + 16, L"\\\\?\\UNC\\%ls", base + 2);
  else
    _snwprintf(prefixed, MAX_PATH * 4 + 16, L"\\\\?\\%ls", base);
  prefixed[MAX_PATH * 4 + 15] = L'\0';
  size_t size = wcslen(prefixed);
  while (size > 7 && prefixed[size - 1] == L'\\') prefixed[--size] = L'\0';
  // The top folder may be a link the user chose: it is followed, as the user asked.
  const HANDLE probe =
      CreateFileW(prefixed, FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (probe == INVALID_HANDLE_VALUE) return Failure(GetLastError(), error);
  // The path the folder really has, so that the folders below it are checked against
  // their real paths.
  static wchar_t final_path[32768];
  const size_t final_length = FinalPathOf(probe, final_path, 32768);
  if (final_length != 0) {
    if (final_length > MAX_PATH * 4 + 8) {
      CloseHandle(probe);
      return Failure(ERROR_FILENAME_EXCED_RANGE, error);
    }
    memcpy(prefixed, final_path, (final_length + 1) * sizeof(wchar_t));
    size = final_length;
  }
  Folder* top = static_cast<Folder*>(YatAlloc(sizeof(Folder) + size * sizeof(wchar_t)));
  if (top == nullptr) {
    CloseHandle(probe);
    return Failure(ERROR_NOT_ENOUGH_MEMORY, error);
  }
  top->handle = probe;
  top->length = size;
  memcpy(top->path, prefixed, (size + 1) * sizeof(wchar_t));
  *folder = reinterpret_cast<OutFolder>(top);
  return kOutDone;
}

OutResult OpenChildFolder(OutFolder parent, const char* name, bool make, OutFolder* folder,
                          bool* made, int* error) {
  *folder = kNoHandle;
  size_t length = 0;
  wchar_t* path = Join(AsFolder(parent), name, &length);
  if (path == nullptr) return Failure(ERROR_INVALID_NAME, error);
  *made = make && CreateDirectoryW(path, nullptr) != 0;
  OutResult result = kOutDone;
  if (make && !*made && GetLastError() != ERROR_ALREADY_EXISTS)
    result = Failure(GetLastError(), error);
  if (!make && GetFileAttributesW(path) == INVALID_FILE_ATTRIBUTES &&
      (GetLastError() == ERROR_FILE_NOT_FOUND || GetLastError() == ERROR_PATH_NOT_FOUND))
    result = kOutMissing;
  if (result == kOutDone) result = OpenFolderHandle(path, length, folder, error);
  YatFree(path);
  return result;
}

void CloseFolder(OutFolder folder) {
  if (folder == kNoHandle) return;
  CloseHandle(AsFolder(folder)->handle);
  YatFree(AsFolder(folder));
}

NameHolder WhatStandsAt(OutFolder folder, const char* name) {
  wchar_t* path = Join(AsFolder(folder), name, nullptr);
  if (path == nullptr) return kHoldsNothing;
  const DWORD attributes = GetFileAttributesW(path);
  YatFree(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) return kHoldsNothing;
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return kHoldsLink;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return kHoldsFolder;
  return kHoldsFile;
}

namespace {

HANDLE FileHandle(const NewFile* file) {
  return reinterpret_cast<HANDLE>(file->replacement.handle);
}

} // namespace

// CREATE_NEW fails on anything at the name: a file, a folder, a link of any kind.
OutResult CreateNewFile(OutFolder folder, const char* name, bool, NewFile* file, NameHolder* holder,
                        int* error) {
  file->replacement = Replacement();
  *holder = kHoldsNothing;
  wchar_t* path = Join(AsFolder(folder), name, nullptr);
  if (path == nullptr) return Failure(ERROR_INVALID_NAME, error);
  const HANDLE handle = CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  const DWORD code = GetLastError();
  const bool exists =
      handle == INVALID_HANDLE_VALUE &&
      (code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS ||
       (code == ERROR_ACCESS_DENIED && GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES));
  YatFree(path);
  if (exists) {
    *holder = WhatStandsAt(folder, name);
    if (*holder == kHoldsNothing) *holder = kHoldsFile;
    return kOutExists;
  }
  if (handle == INVALID_HANDLE_VALUE) return Failure(code, error);
  file->replacement.handle = reinterpret_cast<intptr_t>(handle);
  return kOutDone;
}

OutResult WriteNewFile(NewFile* file, const void* bytes, size_t size, int* error) {
  const unsigned char* at = static_cast<const unsigned char*>(bytes);
  while (size > 0) {
    const DWORD part = size > (1u << 30) ? (1u << 30) : (DWORD)size;
    DWORD written = 0;
    if (!WriteFile(FileHandle(file), at, part, &written, nullptr))
      return Failure(GetLastError(), error);
    if (written == 0) return Failure(ERROR_DISK_FULL, error);
    at += written;
    size -= written;
  }
  return kOutDone;
}

bool CopyIntoNewFile(NewFile*, int, uint64_t, uint32_t, uint64_t*) { return false; }

OutResult FinishNewFile(NewFile* file, OutFolder folder, const char* name, int* error) {
  if (CloseHandle(FileHandle(file))) return kOutDone;
  const OutResult result = Failure(GetLastError(), error);
  wchar_t* path = Join(AsFolder(folder), name, nullptr);
  if (path != nullptr) DeleteFileW(path);
  YatFree(path);
  return result;
}

void AbandonNewFile(NewFile* file, OutFolder folder, const char* name) {
  CloseHandle(FileHandle(file));
  wchar_t* path = Join(AsFolder(folder), name, nullptr);
  if (path != nullptr) DeleteFileW(path);
  YatFree(path);
}

intptr_t NewFileHandle(const NewFile* file) { return file->replacement.handle; }

bool FileIdentityOf(intptr_t file, FileIdentity* identity) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(reinterpret_cast<HANDLE>(file), &info)) return false;
  identity->device = info.dwVolumeSerialNumber;
  identity->file = ((uint64_t)info.nFileIndexHigh << 32) | info.nFileIndexLow;
  return true;
}

bool FolderIdentity(OutFolder folder, FileIdentity* identity) {
  return FileIdentityOf(reinterpret_cast<intptr_t>(AsFolder(folder)->handle), identity);
}

bool NameIdentity(OutFolder folder, const char* name, FileIdentity* identity) {
  wchar_t* path = Join(AsFolder(folder), name, nullptr);
  if (path == nullptr) return false;
  const HANDLE handle = CreateFileW(
      path, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  YatFree(path);
  if (handle == INVALID_HANDLE_VALUE) return false;
  const bool known = FileIdentityOf(reinterpret_cast<intptr_t>(handle), identity);
  CloseHandle(handle);
  return known;
}

// A positioned read on the package's handle; nothing else reads it while files are
// written, so the file pointer it moves is nobody's.
int64_t ReadPackageAt(int source, uint64_t offset, void* buffer, size_t size) {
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

void DescribeError(int error, char* text, size_t size) {
  DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                (DWORD)error, 0, text, (DWORD)size, nullptr);
  while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r' ||
                        text[length - 1] == ' ' || text[length - 1] == '.'))
    text[--length] = '\0';
  if (length == 0) snprintf(text, size, "error %d", error);
}

bool SystemTakesRawNames() { return false; }

// The replace unit works in the current folder on Windows, with names in the ANSI code
// page: the folder becomes the current one, and a name that the code page cannot spell
// exactly is not replaced.
bool ReplaceFolderOf(OutFolder folder, const char* name, ReplaceFolder* replace_folder,
                     char* replace_name, size_t size) {
  const Folder* f = AsFolder(folder);
  const wchar_t* path = f->path;
  if (wcsncmp(path, L"\\\\?\\UNC\\", 8) == 0) return false;
  if (wcsncmp(path, L"\\\\?\\", 4) == 0) path += 4;
  if (wcslen(path) >= MAX_PATH - 2 || !SetCurrentDirectoryW(path)) return false;
  wchar_t wide[300];
  if (Wide(name, wide, 300) <= 0) return false;
  BOOL lossy = FALSE;
  const int length = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide, -1, replace_name,
                                         (int)size, nullptr, &lossy);
  if (length <= 0 || lossy) return false;
  *replace_folder = kCurrentFolder;
  return true;
}

void* ReadMarkOfTheWeb(const char* package_path, size_t* size) {
  *size = 0;
  // The package's path in UTF-8, as the wide command line gave it.
  char stream[MAX_PATH * 4];
  wchar_t wide[MAX_PATH * 4];
  if (snprintf(stream, sizeof stream, "%s:Zone.Identifier", package_path) >= (int)sizeof stream ||
      Wide(stream, wide, MAX_PATH * 4) <= 0)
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

void MarkFile(OutFolder folder, const char* name, const void* mark, size_t size) {
  if (mark == nullptr) return;
  size_t length = 0;
  wchar_t* path = Join(AsFolder(folder), name, &length);
  if (path == nullptr) return;
  static const wchar_t kStream[] = L":Zone.Identifier";
  wchar_t* marked = static_cast<wchar_t*>(YatAlloc((length + 32) * sizeof(wchar_t)));
  if (marked != nullptr) {
    memcpy(marked, path, length * sizeof(wchar_t));
    memcpy(marked + length, kStream, sizeof kStream);
    const HANDLE handle = CreateFileW(marked, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
      DWORD written = 0;
      WriteFile(handle, mark, (DWORD)size, &written, nullptr);
      CloseHandle(handle);
    }
  }
  YatFree(marked);
  YatFree(path);
}

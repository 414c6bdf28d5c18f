// The Windows side of yat's platform room: the words come from the wide command line in
// UTF-8, cmd hands "*.yat" over as it is, so yat.exe expands the patterns among its
// packages itself, and packages are opened by their wide names.
#include "yat/platform.h"

#include <errno.h>
#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <windows.h>

#include <shellapi.h>

#include "package/alloc.h"
#include "yat/messages.h"

// The runtime's own expansion stays off (system/terminal_win32.cpp says so for both
// programs): a pattern among the names that extract takes is a pattern over the
// package's entries, not over files.

namespace {

// text in UTF-8, from the heap; null when there is no memory for it.
char* Utf8Of(const wchar_t* text) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return nullptr;
  char* utf8 = static_cast<char*>(YatAlloc((size_t)size));
  if (utf8 != nullptr &&
      WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8, size, nullptr, nullptr) != size) {
    YatFree(utf8);
    return nullptr;
  }
  return utf8;
}

// text (UTF-8) in UTF-16, from the heap; null when it is not UTF-8 or there is no
// memory for it.
wchar_t* WideOf(const char* text) {
  const int size = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, nullptr, 0);
  if (size <= 0) return nullptr;
  wchar_t* wide = static_cast<wchar_t*>(YatAlloc((size_t)size * sizeof(wchar_t)));
  if (wide != nullptr &&
      MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, wide, size) != size) {
    YatFree(wide);
    return nullptr;
  }
  return wide;
}

} // namespace

char** CommandLineWords(int* count, char**) {
  int wide_count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &wide_count);
  if (wide == nullptr) return nullptr;
  char** words = static_cast<char**>(YatAlloc(sizeof(char*) * ((size_t)wide_count + 1)));
  bool whole = words != nullptr;
  for (int i = 0; whole && i < wide_count; ++i) {
    words[i] = Utf8Of(wide[i]);
    if (words[i] == nullptr) whole = false;
  }
  LocalFree(wide);
  if (!whole) return nullptr;
  words[wide_count] = nullptr;
  *count = wide_count;
  return words;
}

void PrepareStandardStreams() {
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
}

// By its wide name: a word of the command line is UTF-8.
FILE* OpenPackageFile(const char* path, int* error, NotAPackageFile* kind) {
  *error = 0;
  *kind = kIsAFile;
  wchar_t* wide = WideOf(path);
  if (wide == nullptr) {
    *error = GetLastError() == ERROR_NO_UNICODE_TRANSLATION ? EINVAL : ENOMEM;
    return nullptr;
  }
  // A folder opens for reading on some systems, and then fails its first read.
  const DWORD attributes = GetFileAttributesW(wide);
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    YatFree(wide);
    *error = EISDIR;
    return nullptr;
  }
  errno = 0;
  FILE* file = _wfopen(wide, L"rb");
  YatFree(wide);
  if (file == nullptr) {
    *error = errno != 0 ? errno : ENOENT;
    return nullptr;
  }
  const DWORD type = GetFileType((HANDLE)_get_osfhandle(_fileno(file)));
  if (type == FILE_TYPE_PIPE) *kind = kIsAFifo;
  if (type == FILE_TYPE_CHAR) *kind = kIsACharacterDevice;
  if (*kind == kIsAFile) return file;
  fclose(file);
  return nullptr;
}

FILE* StandardInputAsFile(bool* terminal) {
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode = 0;
  *terminal = GetConsoleMode(input, &mode) != 0;
  if (GetFileType(input) != FILE_TYPE_DISK || _lseeki64(_fileno(stdin), 0, SEEK_CUR) != 0)
    return nullptr;
  const int fd = _dup(_fileno(stdin));
  FILE* file = fd >= 0 ? _fdopen(fd, "rb") : nullptr;
  if (file == nullptr && fd >= 0) _close(fd);
  return file;
}

FILE* OpenUnnamedFile(int* error) {
  wchar_t folder[MAX_PATH + 1];
  wchar_t path[MAX_PATH + 16];
  const DWORD length = GetTempPathW(MAX_PATH + 1, folder);
  if (length == 0 || length > MAX_PATH || GetTempFileNameW(folder, L"yat", 0, path) == 0) {
    *error = ENOENT;
    return nullptr;
  }
  const HANDLE handle = CreateFileW(
      path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    DeleteFileW(path);
    *error = EACCES;
    return nullptr;
  }
  const int fd = _open_osfhandle((intptr_t)handle, _O_RDWR | _O_BINARY);
  FILE* file = fd >= 0 ? _fdopen(fd, "w+b") : nullptr;
  if (file == nullptr) {
    if (fd >= 0)
      _close(fd);
    else
      CloseHandle(handle);
    *error = EIO;
  }
  return file;
}

bool WriteStandardOutput(const char* bytes, size_t size) {
  while (size > 0) {
    const unsigned piece = size > (1u << 30) ? 1u << 30 : (unsigned)size;
    const int written = _write(1, bytes, piece);
    if (written <= 0) return false;
    bytes += written;
    size -= (size_t)written;
  }
  return true;
}

bool StandardErrorIsTerminal() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

// Text reaches a console as UTF-16 (console_win32.cpp), whatever its code page.
bool TerminalTakesUtf8() { return true; }

bool PipesTakeUtf8() { return GetACP() == CP_UTF8; }

namespace {

// Where the last component of a path starts: after its last \, / or drive colon.
size_t LastComponent(const char* path) {
  size_t start = 0;
  for (size_t i = 0; path[i] != '\0'; ++i)
    if (path[i] == '\\' || path[i] == '/' || path[i] == ':') start = i + 1;
  return start;
}

bool IsPattern(const char* word) { return strpbrk(word + LastComponent(word), "*?") != nullptr; }

// The files that pattern matches, each as the pattern's folder and the file's name, both
// as the wide calls give them. Returns -1 when it matches none.
int EachMatch(const char* pattern, int (*each)(void* context, const char* path), void* context) {
  wchar_t* wide = WideOf(pattern);
  if (wide == nullptr) return -1;
  WIN32_FIND_DATAW found;
  const HANDLE search = FindFirstFileW(wide, &found);
  YatFree(wide);
  if (search == INVALID_HANDLE_VALUE) return -1;
  const size_t folder = LastComponent(pattern);
  int status = 0;
  int matches = 0;
  do {
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) continue;
    char* name = Utf8Of(found.cFileName);
    char* path =
        name != nullptr ? static_cast<char*>(YatAlloc(folder + strlen(name) + 1)) : nullptr;
    if (path == nullptr) {
      YatFree(name);
      SayAbout(pattern, "cannot be expanded: out of memory");
      status = 1;
      break;
    }
    memcpy(path, pattern, folder);
    memcpy(path + folder, name, strlen(name) + 1);
    YatFree(name);
    const int one = each(context, path);
    YatFree(path);
    if (one > status) status = one;
    ++matches;
  } while (FindNextFileW(search, &found));
  FindClose(search);
  return matches == 0 && status == 0 ? -1 : status;
}

} // namespace

int ForEachPackage(int count, char* const* words, int (*each)(void* context, const char* path),
                   void* context) {
  int status = 0;
  for (int i = 0; i < count; ++i) {
    int one = IsPattern(words[i]) ? EachMatch(words[i], each, context) : -1;
    if (one < 0) one = each(context, words[i]);
    if (one > status) status = one;
  }
  return status;
}

bool SeveralPackages(int count, char* const* words) { return count > 1 || IsPattern(words[0]); }

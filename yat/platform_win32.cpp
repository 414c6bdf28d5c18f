// The Windows side of yat's platform room: cmd hands "*.yat" over as it is, so yat.exe
// expands the patterns among its packages itself.
#include "yat/platform.h"

#include <errno.h>
#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <windows.h>

#include "package/alloc.h"
#include "yat/messages.h"

// The runtime's own expansion stays off (system/terminal_win32.cpp says so for both
// programs): a pattern among the names that extract takes is a pattern over the
// package's entries, not over files.

void PrepareStandardStreams() {
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
}

FILE* OpenPackageFile(const char* path, int* error, NotAPackageFile* kind) {
  *error = 0;
  *kind = kIsAFile;
  // A folder opens for reading on some systems, and then fails its first read.
  struct stat info;
  if (stat(path, &info) == 0 && (info.st_mode & S_IFMT) == S_IFDIR) {
    *error = EISDIR;
    return nullptr;
  }
  errno = 0;
  FILE* file = fopen(path, "rb");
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

bool TerminalTakesUtf8() { return GetConsoleOutputCP() == CP_UTF8; }

namespace {

// Where the last component of a path starts: after its last \, / or drive colon.
size_t LastComponent(const char* path) {
  size_t start = 0;
  for (size_t i = 0; path[i] != '\0'; ++i)
    if (path[i] == '\\' || path[i] == '/' || path[i] == ':') start = i + 1;
  return start;
}

bool IsPattern(const char* word) { return strpbrk(word + LastComponent(word), "*?") != nullptr; }

// The files that pattern matches, each as the pattern's folder and the file's name.
// Returns -1 when it matches none.
int EachMatch(const char* pattern, int (*each)(void* context, const char* path), void* context) {
  WIN32_FIND_DATAA found;
  const HANDLE search = FindFirstFileA(pattern, &found);
  if (search == INVALID_HANDLE_VALUE) return -1;
  const size_t folder = LastComponent(pattern);
  int status = 0;
  int matches = 0;
  do {
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) continue;
    const size_t name = strlen(found.cFileName);
    char* path = static_cast<char*>(YatAlloc(folder + name + 1));
    if (path == nullptr) {
      SayAbout(pattern, "cannot be expanded: out of memory");
      status = 1;
      break;
    }
    memcpy(path, pattern, folder);
    memcpy(path + folder, found.cFileName, name + 1);
    const int one = each(context, path);
    YatFree(path);
    if (one > status) status = one;
    ++matches;
  } while (FindNextFileA(search, &found));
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

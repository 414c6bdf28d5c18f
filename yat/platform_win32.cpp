// The Windows side of yat's platform room: cmd hands "*.yat" over as it is, so yat.exe
// expands the patterns among its packages itself.
#include "yat/platform.h"

#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <string.h>
#include <windows.h>

#include "package/alloc.h"
#include "yat/messages.h"

// The runtime's own expansion stays off: a pattern among the names that extract takes
// is a pattern over the package's entries, not over files.
int _dowildcard = 0;

void PrepareStandardStreams() {
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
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

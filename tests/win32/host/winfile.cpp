// What the Windows tests need of a file that a Linux program cannot do for them:
//   winfile hold FILE   opens FILE for reading with no sharing at all, as a program that
//                       has a document open may, says "held" and keeps it so until its
//                       standard input ends;
//   winfile short FILE  prints the file's short (8.3) name;
//   winfile grab PATTERN MS
//                       as a virus scanner does with a new file: waits for a file that
//                       matches PATTERN in the current folder, opens it for reading
//                       without FILE_SHARE_DELETE as soon as it can, says "held NAME",
//                       keeps it MS milliseconds, closes it and says "let go". Says
//                       "ready" first; gives up after 60 s.
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {

int Grab(const char* pattern, DWORD hold) {
  printf("ready\n");
  fflush(stdout);
  const DWORD start = GetTickCount();
  while (GetTickCount() - start < 60000) {
    WIN32_FIND_DATAA found;
    const HANDLE search = FindFirstFileA(pattern, &found);
    if (search == INVALID_HANDLE_VALUE) continue;
    FindClose(search);
    const HANDLE file =
        CreateFileA(found.cFileName, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) continue;
    printf("held %s\n", found.cFileName);
    fflush(stdout);
    Sleep(hold);
    CloseHandle(file);
    printf("let go\n");
    return 0;
  }
  return 1;
}

} // namespace

int main(int argc, char** argv) {
  if (argc == 4 && strcmp(argv[1], "grab") == 0) return Grab(argv[2], (DWORD)atoi(argv[3]));
  if (argc != 3) return 2;
  if (strcmp(argv[1], "short") == 0) {
    WIN32_FIND_DATAA found;
    const HANDLE search = FindFirstFileA(argv[2], &found);
    if (search == INVALID_HANDLE_VALUE) return 1;
    FindClose(search);
    printf("%s\n", found.cAlternateFileName);
    return 0;
  }
  const HANDLE file =
      CreateFileA(argv[2], GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 1;
  printf("held\n");
  fflush(stdout);
  while (getchar() != EOF) {
  }
  CloseHandle(file);
  return 0;
}

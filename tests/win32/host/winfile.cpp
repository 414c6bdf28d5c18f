// What the Windows tests need of a file that a Linux program cannot do for them:
//   winfile hold FILE   opens FILE for reading with no sharing at all, as a program that
//                       has a document open may, says "held" and keeps it so until its
//                       standard input ends;
//   winfile short FILE  prints the file's short (8.3) name.
#include <windows.h>

#include <stdio.h>
#include <string.h>

int main(int argc, char** argv) {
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

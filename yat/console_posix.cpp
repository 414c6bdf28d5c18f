// The POSIX side of yat's console room: a terminal takes the bytes, and the progress line
// is drawn with the escape that every terminal of today knows.
#include "yat/console.h"

#include <stdio.h>

#include "yat/platform.h"

bool WriteOutputText(const char* text, size_t size) { return WriteStandardOutput(text, size); }

void WriteErrorText(const char* text, size_t size) {
  fwrite(text, 1, size, stderr);
  fflush(stderr);
}

void ShowProgressLine(const char* text) {
  fputs("\r\033[K", stderr);
  fputs(text, stderr);
  fflush(stderr);
}

void EraseProgressLine() {
  fputs("\r\033[K", stderr);
  fflush(stderr);
}

// Printing to standard output and a package's names shown there.
#include "system/terminal.h"

#include <stdio.h>
#include <string.h>

namespace {

// What a terminal is shown for a byte of a name.
char ShownByte(char byte) {
  const unsigned char code = (unsigned char)byte;
  return code < 0x20 || code == 0x7F ? '?' : byte;
}

} // namespace

// A full buffer in both cases, flushed after every print on a terminal: one write per
// message there, where an unbuffered stream may write a character at a time.
void VPrint(const char* format, va_list args) {
  vprintf(format, args);
  if (OutputIsTerminal()) fflush(stdout);
}

void Print(const char* format, ...) {
  va_list args;
  va_start(args, format);
  VPrint(format, args);
  va_end(args);
}

void PrintName(const char* name, int width) {
  size_t length = 0;
  if (!OutputIsTerminal()) {
    length = strlen(name);
    fwrite(name, 1, length, stdout);
  } else {
    // A name can be megabytes long: shown a piece at a time.
    char piece[1024];
    size_t used = 0;
    for (const char* c = name; *c != '\0'; ++c, ++length) {
      piece[used++] = ShownByte(*c);
      if (used == sizeof piece) {
        fwrite(piece, 1, used, stdout);
        used = 0;
      }
    }
    fwrite(piece, 1, used, stdout);
  }
  for (size_t i = length; i < (size_t)width; ++i) putchar(' ');
}

// The terminal test and the printing of a package's names.
#include "system/terminal.h"

#include <stdio.h>
#include <string.h>

#include "system/console.h"

namespace {

bool g_output_is_terminal = false;

// What a terminal is shown for a byte of a name.
char ShownByte(char byte) {
  const unsigned char code = (unsigned char)byte;
  return code < 0x20 || code == 0x7F ? '?' : byte;
}

} // namespace

void DetectOutputTerminal() { g_output_is_terminal = StandardOutputIsTerminal(); }

bool OutputIsTerminal() { return g_output_is_terminal; }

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

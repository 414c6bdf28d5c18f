// The terminal test and the printing of a package's names.
#include "tool/terminal.h"

#include <stdio.h>
#include <string.h>

#include "tool/velkat.h"

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {

bool g_output_is_terminal = false;

} // namespace

// On Windows every character device passes isatty, the NUL device among them; only a
// console answers GetConsoleMode.
void DetectOutputTerminal() {
#ifdef _WIN32
  DWORD mode;
  const HANDLE handle = (HANDLE)_get_osfhandle(_fileno(stdout));
  g_output_is_terminal = handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
#else
  g_output_is_terminal = isatty(fileno(stdout)) != 0;
#endif
}

bool OutputIsTerminal() { return g_output_is_terminal; }

char ShownByte(char byte) {
  const unsigned char code = (unsigned char)byte;
  return code < 0x20 || code == 0x7F ? '?' : byte;
}

void PrintName(const char* name, int width) {
  if (!OutputIsTerminal()) {
    // The bytes as stored; no flush is due off a terminal, so the stream takes them
    // without a format.
    const size_t length = strlen(name);
    fwrite(name, 1, length, stdout);
    for (size_t i = length; i < (size_t)width; ++i) putchar(' ');
    return;
  }
  // A name can be megabytes long: shown a piece at a time.
  char piece[1024];
  size_t length = 0;
  size_t used = 0;
  for (const char* c = name; *c != '\0'; ++c) {
    piece[used++] = ShownByte(*c);
    ++length;
    if (used == sizeof piece) {
      Print("%.*s", (int)used, piece);
      used = 0;
    }
  }
  const int padding = length < (size_t)width ? width - (int)length : 0;
  Print("%.*s%*s", (int)used, piece, padding, "");
}

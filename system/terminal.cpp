// Standard output's buffer, printing to it, and a package's names shown there.
#include "system/terminal.h"

#include <stdio.h>
#include <string.h>

namespace {

// The columns that the terminal's line holds so far, from what was shown since its last
// line end: an upper bound, exact while g_exact_line (nothing but ASCII on it).
size_t g_line_columns = 0;
bool g_exact_line = true;

} // namespace

void StartStandardOutput() {
  static char buffer[64 * 1024];
  static bool buffered = false;
  if (!buffered) {
    setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
    buffered = true;
  }
  DetectOutputTerminal();
}

void CountShown(const char* bytes, size_t size) {
  for (size_t i = 0; i < size; ++i) {
    const unsigned char c = (unsigned char)bytes[i];
    if (c == '\n' || c == '\r') {
      g_line_columns = 0;
      g_exact_line = true;
    } else if (c == '\b') {
      if (g_line_columns > 0) --g_line_columns;
    } else if (c == '\t') {
      g_line_columns = (g_line_columns / 8 + 1) * 8;
    } else {
      // A character of any encoding takes no more columns than it has bytes.
      ++g_line_columns;
      if (c < 0x20 || c >= 0x7F) g_exact_line = false;
    }
  }
}

// Where a line longer than the width stands is known only when it is counted exactly;
// a line that ends right at the edge leaves the cursor where terminals differ.
int CountedColumn(int width) {
  if (width <= 0) return -1;
  if (g_line_columns < (size_t)width) return (int)g_line_columns;
  if (!g_exact_line || g_line_columns % (size_t)width == 0) return -1;
  return (int)(g_line_columns % (size_t)width);
}

void PrintText(const char* text, size_t size) {
  fwrite(text, 1, size, stdout);
  if (OutputIsTerminal()) CountShown(text, size);
}

// A full buffer in both cases, flushed after every print on a terminal: one write per
// message there, where an unbuffered stream may write a character at a time. What goes
// to a terminal is counted on its line; a message too long for the count's buffer
// leaves the line's column known only when it ends the line.
void VPrint(const char* format, va_list args) {
  if (!OutputIsTerminal()) {
    vprintf(format, args);
    return;
  }
  char text[512];
  va_list counted;
  va_copy(counted, args);
  const int length = vsnprintf(text, sizeof text, format, counted);
  va_end(counted);
  if (length >= 0 && (size_t)length < sizeof text) {
    PrintText(text, (size_t)length);
  } else {
    vprintf(format, args);
    const size_t end = strlen(format);
    if (end > 0 && format[end - 1] == '\n') {
      CountShown("\n", 1);
    } else {
      // Somewhere past the count's reach: as far as can be.
      g_line_columns = (size_t)-1 / 2;
      g_exact_line = false;
    }
  }
  fflush(stdout);
}

void Print(const char* format, ...) {
  va_list args;
  va_start(args, format);
  VPrint(format, args);
  va_end(args);
}

bool ProgressDue(uint64_t* shown_at) {
  const uint64_t kEveryMs = 100;
  const uint64_t now = ClockMilliseconds();
  if (*shown_at != 0 && now - *shown_at < kEveryMs) return false;
  *shown_at = now;
  return true;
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
      piece[used++] = ShownOnTerminal(*c);
      if (used == sizeof piece) {
        PrintText(piece, used);
        used = 0;
      }
    }
    PrintText(piece, used);
  }
  for (size_t i = length; i < (size_t)width; ++i) putchar(' ');
  if (OutputIsTerminal())
    for (size_t i = length; i < (size_t)width; ++i) CountShown(" ", 1);
}

// The Windows side of yat's console room: text to a console goes out as UTF-16, so that
// no code page stands between the decoded names and the screen; a file or a pipe gets the
// bytes. The progress line is drawn with escape codes only where the console takes them.
#include "yat/console.h"

#include <io.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <windows.h>

#include "yat/platform.h"

#ifndef ENABLE_VIRTUAL_TERMINAL_PROCESSING
#define ENABLE_VIRTUAL_TERMINAL_PROCESSING 0x0004
#endif

namespace {

// UTF-8 decoded a byte at a time, in the WHATWG manner: a sequence may be split between
// two writes; a byte that cannot stand where it stands becomes U+FFFD.
struct Utf8Decoder {
  uint32_t code;
  int needed;                 // continuation bytes still to come
  unsigned char lower, upper; // the range of the next continuation byte
};

// Decodes one byte into out (room for 3 units): the units written.
int DecodeByte(Utf8Decoder* d, unsigned char byte, wchar_t* out) {
  int count = 0;
  if (d->needed > 0) {
    if (byte >= d->lower && byte <= d->upper) {
      d->code = (d->code << 6) | (byte & 0x3Fu);
      d->lower = 0x80;
      d->upper = 0xBF;
      if (--d->needed > 0) return 0;
      if (d->code >= 0x10000) {
        out[0] = (wchar_t)(0xD800 + ((d->code - 0x10000) >> 10));
        out[1] = (wchar_t)(0xDC00 + ((d->code - 0x10000) & 0x3FF));
        return 2;
      }
      out[0] = (wchar_t)d->code;
      return 1;
    }
    // The sequence is broken off: its replacement, then the byte on its own.
    d->needed = 0;
    out[count++] = 0xFFFD;
  }
  d->lower = 0x80;
  d->upper = 0xBF;
  if (byte < 0x80) {
    out[count++] = (wchar_t)byte;
  } else if (byte >= 0xC2 && byte <= 0xDF) {
    d->needed = 1;
    d->code = byte & 0x1Fu;
  } else if (byte >= 0xE0 && byte <= 0xEF) {
    d->needed = 2;
    d->code = byte & 0x0Fu;
    if (byte == 0xE0) d->lower = 0xA0; // no overlong form
    if (byte == 0xED) d->upper = 0x9F; // no surrogate
  } else if (byte >= 0xF0 && byte <= 0xF4) {
    d->needed = 3;
    d->code = byte & 0x07u;
    if (byte == 0xF0) d->lower = 0x90;
    if (byte == 0xF4) d->upper = 0x8F; // nothing past U+10FFFF
  } else {
    out[count++] = 0xFFFD;
  }
  return count;
}

// One of the two standard streams, as text.
struct TextStream {
  int descriptor;
  int console_known; // -1 before the first look
  HANDLE console;    // null when the stream is no console
  Utf8Decoder decoder;
};

TextStream g_output = {1, -1, nullptr, {0, 0, 0x80, 0xBF}};
TextStream g_error = {2, -1, nullptr, {0, 0, 0x80, 0xBF}};

// The console behind the stream, asked once: a stream does not change in a run.
HANDLE ConsoleOf(TextStream* stream) {
  if (stream->console_known < 0) {
    const HANDLE handle = (HANDLE)_get_osfhandle(stream->descriptor);
    DWORD mode = 0;
    stream->console =
        handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) ? handle : nullptr;
    stream->console_known = 1;
  }
  return stream->console;
}

bool PutUnits(HANDLE console, const wchar_t* units, DWORD count) {
  while (count > 0) {
    DWORD written = 0;
    if (!WriteConsoleW(console, units, count, &written, nullptr) || written == 0) return false;
    units += written;
    count -= written;
  }
  return true;
}

// In pieces that every console takes: before Windows 8 a console write shares a buffer
// of 64 KiB with others.
bool PutText(TextStream* stream, HANDLE console, const char* text, size_t size) {
  wchar_t units[4096];
  DWORD count = 0;
  for (size_t i = 0; i < size; ++i) {
    count += (DWORD)DecodeByte(&stream->decoder, (unsigned char)text[i], units + count);
    if (count + 3 > sizeof units / sizeof units[0]) {
      if (!PutUnits(console, units, count)) return false;
      count = 0;
    }
  }
  return PutUnits(console, units, count);
}

// Whether the console shows escape codes as they are (no virtual-terminal processing).
bool ShowsEscapes(HANDLE console) {
  DWORD mode = 0;
  return GetConsoleMode(console, &mode) && (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) == 0;
}

// Blanks the cursor's line and puts the cursor at its start; the line's width, 0 when the
// console cannot say.
SHORT ClearLine(HANDLE console) {
  CONSOLE_SCREEN_BUFFER_INFO screen;
  if (!GetConsoleScreenBufferInfo(console, &screen) || screen.dwSize.X <= 0) return 0;
  const COORD start = {0, screen.dwCursorPosition.Y};
  DWORD filled = 0;
  FillConsoleOutputCharacterW(console, L' ', (DWORD)screen.dwSize.X, start, &filled);
  SetConsoleCursorPosition(console, start);
  return screen.dwSize.X;
}

} // namespace

bool WriteOutputText(const char* text, size_t size) {
  const HANDLE console = ConsoleOf(&g_output);
  if (console == nullptr) return WriteStandardOutput(text, size);
  return PutText(&g_output, console, text, size);
}

void WriteErrorText(const char* text, size_t size) {
  const HANDLE console = ConsoleOf(&g_error);
  if (console == nullptr) {
    fwrite(text, 1, size, stderr);
    fflush(stderr);
    return;
  }
  PutText(&g_error, console, text, size);
}

void ShowProgressLine(const char* text) {
  const HANDLE console = ConsoleOf(&g_error);
  size_t length = strlen(text);
  if (console == nullptr || !ShowsEscapes(console)) {
    WriteErrorText("\r\033[K", 4);
    WriteErrorText(text, length);
    return;
  }
  const SHORT width = ClearLine(console);
  if (width <= 0) return;
  if (length >= (size_t)width) length = (size_t)width - 1;
  PutText(&g_error, console, text, length);
}

void EraseProgressLine() {
  const HANDLE console = ConsoleOf(&g_error);
  if (console == nullptr || !ShowsEscapes(console))
    WriteErrorText("\r\033[K", 4);
  else
    ClearLine(console);
}

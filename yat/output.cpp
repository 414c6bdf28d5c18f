// The output buffer, its sinks, and names shown as the output's form needs.
#include "yat/output.h"

#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "package/alloc.h"
#include "package/grow.h"
#include "system/terminal.h"
#include "yat/console.h"
#include "yat/encoding.h"
#include "yat/lines.h"
#include "yat/platform.h"
#include "yat/shown_names.h"

namespace {

OutputAtStart g_output_at_start = kOutputThere;
bool g_output_failed = false;

bool StandardOutputSink(void*, const char* bytes, size_t size) {
  return WriteTextToStandardOutput(bytes, size);
}

bool HoldStandardOutput(void*, bool hold) {
  if (!hold) {
    ReleaseStandardOutputLines();
    return true;
  }
  return HoldStandardOutputLines();
}

// Whole lines are held for, when they can be, before anything goes out.
void HoldLines(Output* out) {
  if (out->whole_lines && out->hold_lines != nullptr && !out->lines_held)
    out->lines_held = out->hold_lines(out->context, true);
}

// size bytes to the sink; the hold of the lines ends with a piece that ends a line.
bool Hand(Output* out, const char* bytes, size_t size) {
  HoldLines(out);
  const bool written = out->sink(out->context, bytes, size);
  if (out->lines_held && (!written || (size > 0 && bytes[size - 1] == '\n'))) {
    out->hold_lines(out->context, false);
    out->lines_held = false;
  }
  return written;
}

// Where the complete lines of data[0, to) end: after its last line feed at from or
// later, else 0. Eight bytes at a time where none of them is a line feed, since the
// buffer is looked through each time it fills.
size_t EndOfLines(const char* data, size_t from, size_t to) {
  size_t at = to;
  while (at - from >= 8) {
    uint64_t word;
    memcpy(&word, data + at - 8, 8);
    const uint64_t x = word ^ 0x0A0A0A0A0A0A0A0Aull; // a zero byte where a line feed is
    if (((x - 0x0101010101010101ull) & ~x & 0x8080808080808080ull) != 0) break;
    at -= 8;
  }
  while (at > from && data[at - 1] != '\n') --at;
  return at > from ? at : 0;
}

// The buffer is full. With whole lines held it all goes out, a line cut where it must
// be; otherwise its complete lines go out and the start of the last one moves to the
// front, and a line that fills it all grows it (whole lines) or goes out in pieces.
// A line that grows the buffer is looked through once: each look for its end starts
// where the last one stopped.
void MakeRoom(Output* out) {
  if (out->failed) {
    out->used = 0;
    out->unended = 0;
    return;
  }
  HoldLines(out);
  size_t lines = out->used;
  if (!out->lines_held) {
    lines = EndOfLines(out->data, out->unended, out->used);
    if (lines == 0 && out->whole_lines &&
        Grow(&out->data, &out->capacity, out->used, out->capacity, out->inline_buffer)) {
      out->unended = out->used;
      return;
    }
    if (lines == 0) lines = out->used;
  }
  if (!Hand(out, out->data, lines)) {
    out->failed = true;
    out->used = 0;
    out->unended = 0;
    return;
  }
  memmove(out->data, out->data + lines, out->used - lines);
  out->used -= lines;
  out->unended = out->used; // the start of a line, or nothing
}

} // namespace

void BeginStandardOutput(OutputAtStart at_start) {
  g_output_at_start = at_start;
  g_output_failed = false;
}

namespace {

bool ThroughTheDoor(const char* bytes, size_t size, bool (*write)(const char*, size_t)) {
  if (size == 0) return !g_output_failed;
  // Started without any standard output (Windows, as a host may choose): nothing to
  // write to, and no failure.
  if (g_output_at_start == kOutputAbsent) return true;
  if (g_output_failed) return false;
  if (g_output_at_start == kOutputClosed || !write(bytes, size)) g_output_failed = true;
  return !g_output_failed;
}

} // namespace

bool WriteToStandardOutput(const char* bytes, size_t size) {
  return ThroughTheDoor(bytes, size, WriteStandardOutput);
}

bool WriteTextToStandardOutput(const char* text, size_t size) {
  return ThroughTheDoor(text, size, WriteOutputText);
}

bool WriteTextToStandardOutput(const char* text) {
  return WriteTextToStandardOutput(text, strlen(text));
}

bool StandardOutputFailed() { return g_output_failed; }

size_t ShowName(NameForm form, const char* name, size_t size, char* shown) {
  return ShowNameIn(form, nullptr, name, size, shown);
}

void InitOutput(Output* out, bool (*sink)(void*, const char*, size_t), void* context,
                NameForm names) {
  out->sink = sink;
  out->context = context;
  out->names = names;
  out->code_page = nullptr;
  out->whole_lines = false;
  out->hold_lines = nullptr;
  out->lines_held = false;
  out->failed = false;
  out->data = out->inline_buffer;
  out->capacity = sizeof out->inline_buffer;
  out->used = 0;
  out->unended = 0;
}

void InitStandardOutput(Output* out, bool raw_names) {
  NameForm form = kNamesRaw;
  DetectOutputTerminal();
  if (OutputIsTerminal())
    form = TerminalTakesUtf8() && !raw_names ? kNamesTerminalUtf8 : kNamesTerminal8Bit;
  else if (!raw_names && PipesTakeUtf8())
    form = kNamesTerminalUtf8;
  InitOutput(out, StandardOutputSink, nullptr, form);
  out->hold_lines = HoldStandardOutput;
}

bool FlushOutput(Output* out) {
  if (!out->failed && out->used > 0 && !Hand(out, out->data, out->used)) out->failed = true;
  out->used = 0;
  out->unended = 0;
  return !out->failed;
}

bool FinishOutput(Output* out) {
  const bool written = FlushOutput(out);
  if (out->lines_held) {
    out->hold_lines(out->context, false);
    out->lines_held = false;
  }
  if (out->data != out->inline_buffer) YatFree(out->data);
  out->data = out->inline_buffer;
  out->capacity = sizeof out->inline_buffer;
  return written;
}

void PutBytesSlowly(Output* out, const char* bytes, size_t size) {
  while (size > 0) {
    if (out->used == out->capacity) MakeRoom(out);
    size_t room = out->capacity - out->used;
    if (room > size) room = size;
    memcpy(out->data + out->used, bytes, room);
    out->used += room;
    bytes += room;
    size -= room;
  }
}

void PutText(Output* out, const char* text) { PutBytes(out, text, strlen(text)); }

void MakeRoomInOutput(Output* out) { MakeRoom(out); }

void PutUnsigned(Output* out, uint64_t value) { PutUnsignedIn(out, value, 0); }

// The digits from the end of a block, and the blanks before them, in one copy.
void PutUnsignedIn(Output* out, uint64_t value, int width) {
  char text[32];
  size_t at = sizeof text;
  do {
    text[--at] = (char)('0' + value % 10);
    value /= 10;
  } while (value != 0);
  const int digits = (int)(sizeof text - at);
  if (width - digits > (int)at)
    PutSpaces(out, width - digits);
  else
    for (int pad = width - digits; pad > 0; --pad) text[--at] = ' ';
  PutBytes(out, text + at, sizeof text - at);
}

void PutSpaces(Output* out, int count) {
  static const char kBlanks[] = "                                ";
  for (; count > 0; count -= (int)sizeof kBlanks - 1)
    PutBytes(out, kBlanks, count < (int)sizeof kBlanks - 1 ? (size_t)count : sizeof kBlanks - 1);
}

void PutHex32(Output* out, uint32_t value) {
  static const char kDigits[] = "0123456789ABCDEF";
  char text[10] = {'0', 'x'};
  for (int i = 0; i < 8; ++i) text[2 + i] = kDigits[(value >> (28 - 4 * i)) & 0xF];
  PutBytes(out, text, sizeof text);
}

void PutFormat(Output* out, const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  int length = vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (length < 0) return;
  // vsnprintf returns the length the whole text would have had; a longer text is cut to the 1023
  // bytes that fit before the zero byte.
  if ((size_t)length >= sizeof text) length = (int)sizeof text - 1;
  PutBytes(out, text, (size_t)length);
}

namespace {

void PutNameIn(Output* out, const CodePage* page, const char* name, size_t size) {
  if (out->names == kNamesRaw) {
    PutBytes(out, name, size);
    return;
  }
  // Printable ASCII is itself in every form and code page: most names go out as they are.
  size_t plain = 0;
  while (plain < size && (unsigned char)name[plain] >= 0x20 && (unsigned char)name[plain] < 0x7F)
    ++plain;
  PutBytes(out, name, plain);
  name += plain;
  size -= plain;
  char shown[3 * 256];
  while (size > 0) {
    const size_t piece = WholeCharacters(page, name, size, 256);
    PutBytes(out, shown, ShowNameIn(out->names, page, name, piece, shown));
    name += piece;
    size -= piece;
  }
}

} // namespace

void PutName(Output* out, const char* name, size_t size) {
  PutNameIn(out, out->code_page, name, size);
}

void PutPath(Output* out, const char* path, size_t size) {
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(path);
  if (out->names != kNamesTerminalUtf8 || !ValidUtf8(bytes, size)) {
    PutNameIn(out, nullptr, path, size);
    return;
  }
  // Each control character one '?': a C0 control, DEL, or U+0080 to U+009F (C2 80 to C2 9F).
  size_t from = 0;
  for (size_t i = 0; i < size;) {
    const size_t length = Utf8Length(bytes[i]);
    const bool control = length == 1 ? TerminalControl(bytes[i])
                                     : length == 2 && bytes[i] == 0xC2 && bytes[i + 1] < 0xA0;
    if (control) {
      PutBytes(out, path + from, i - from);
      PutChar(out, '?');
      from = i + length;
    }
    i += length;
  }
  PutBytes(out, path + from, size - from);
}

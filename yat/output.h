// Where a command's standard output goes: a buffer that a sink empties (standard output
// in the program, memory in the fuzz target and the tests), and how a package's names
// are written there.
//
// A name is bytes of the package's choosing, in the package's code page. In a UTF-8
// locale the human forms decode them to UTF-8, to a terminal and to a pipe alike, so
// that grep finds what the terminal shows; elsewhere, and with --raw-names, a pipe or a
// file gets them unchanged. To a terminal no control goes out: below 0x20, 0x7F, and
// 0x80 to 0x9F, which an 8-bit terminal takes as controls too.
#ifndef YAT_YAT_OUTPUT_H
#define YAT_YAT_OUTPUT_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "system/terminal.h"

#if defined(__GNUC__)
#define YAT_OUTPUT_PRINTF __attribute__((format(printf, 2, 3)))
#else
#define YAT_OUTPUT_PRINTF
#endif

// Standard output's one door: help, -O, --dry-run, -v, info, list and test all write
// through it. Its first failed write is noted, later writes are refused, and the run
// says "cannot write standard output" once at its end (StandardOutputFailed). A
// standard output closed when the run began was opened on the null device, so nothing
// else takes its place; writing to it counts as a failure all the same.
void BeginStandardOutput(OutputAtStart at_start);
// Writes all size bytes as they are (an entry's data), past stdio, also to a console;
// false when they could not be written (now or by an earlier write).
bool WriteToStandardOutput(const char* bytes, size_t size);
// The same for text (UTF-8 where it goes to a terminal), which a console is given as its
// characters (console.h): every output for a person, names decoded.
bool WriteTextToStandardOutput(const char* text, size_t size);
// Writes a text of our own, such as a help text.
bool WriteTextToStandardOutput(const char* text);
// Whether a write through the door failed since BeginStandardOutput.
bool StandardOutputFailed();

enum NameForm {
  kNamesRaw,          // every byte as stored
  kNamesTerminal8Bit, // control bytes as '?', the others as stored
  kNamesTerminalUtf8  // decoded to UTF-8, controls as '?' (a terminal, or a UTF-8 locale)
};

struct CodePage;

struct Output {
  // Takes size bytes; false when they could not be written, after which the output
  // counts as failed and takes nothing more.
  bool (*sink)(void* context, const char* bytes, size_t size);
  void* context;
  NameForm names;
  const CodePage* code_page; // of the names put (null: windows-1252)
  // JSON Lines: no line of this output has another writer's inside it. Every piece goes
  // out under hold_lines (see yat/lines.h), held until a piece ends a line; where it
  // cannot be held, a line that outgrows the buffer grows it and goes out in one write.
  bool whole_lines;
  bool (*hold_lines)(void* context, bool hold); // null: no other writer to wait for
  bool lines_held;
  bool failed;
  char* data; // inline_buffer, or a block from the heap once a whole line outgrew it
  size_t capacity;
  size_t used;
  size_t unended; // the first bytes of data that hold no line feed, as a look found them
  char inline_buffer[32 * 1024];
};

// An output over a sink, empty.
void InitOutput(Output* out, bool (*sink)(void*, const char*, size_t), void* context,
                NameForm names);
// Standard output: the form a terminal needs when it is one (asking the system once);
// else decoded in a UTF-8 locale, unless raw_names.
void InitStandardOutput(Output* out, bool raw_names = false);

// Hands what is buffered to the sink; false when the output has failed. A full buffer
// hands over its complete lines and keeps the last one's start, so that lines go to the
// sink whole wherever they fit in the buffer.
bool FlushOutput(Output* out);
// Flushes, and gives back a grown buffer.
bool FinishOutput(Output* out);

// PutBytes when the bytes do not fit in the buffer's room.
void PutBytesSlowly(Output* out, const char* bytes, size_t size);
inline void PutBytes(Output* out, const char* bytes, size_t size) {
  if (size <= out->capacity - out->used) {
    memcpy(out->data + out->used, bytes, size);
    out->used += size;
    return;
  }
  PutBytesSlowly(out, bytes, size);
}
void PutText(Output* out, const char* text); // a zero-terminated text of our own
// The buffer is full: makes room in it (PutChar's slow path).
void MakeRoomInOutput(Output* out);
inline void PutChar(Output* out, char c) {
  if (out->used == out->capacity) MakeRoomInOutput(out);
  out->data[out->used++] = c;
}
void PutUnsigned(Output* out, uint64_t value);
// value right-aligned in width columns.
void PutUnsignedIn(Output* out, uint64_t value, int width);
void PutSpaces(Output* out, int count);
void PutHex32(Output* out, uint32_t value); // 0x1000006D
// Formatted text of our own, at most 1 KiB.
void PutFormat(Output* out, const char* format, ...) YAT_OUTPUT_PRINTF;

// A name of size bytes from the package, in the output's name form and code page.
void PutName(Output* out, const char* name, size_t size);
// A path of the system's own text (of the command line, or as extract writes it), in the
// output's name form: in the decoded form valid UTF-8 as it is, other bytes as a name of
// windows-1252, whatever the package's code page; controls as '?' in either.
void PutPath(Output* out, const char* path, size_t size);

// The bytes of a name as form shows them, into shown, which holds 3 * size bytes (a
// windows-1252 character takes at most three in UTF-8). Returns the bytes written.
size_t ShowName(NameForm form, const char* name, size_t size, char* shown);

#endif

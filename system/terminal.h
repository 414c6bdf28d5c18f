// The standard streams and the terminal behind them (the console on Windows): the
// streams made safe at start, printing, a package's names shown on a terminal, standard
// input as a question reads it, and a clock for the progress shown there. The calls
// that differ between systems are in terminal_posix.cpp and terminal_win32.cpp.
//
// A package's names are bytes of its own choosing; sent raw to a terminal, an escape
// sequence in one could retitle the window or clear the screen. On a terminal the
// control bytes of a name are shown as '?'; a pipe or a file gets every byte as stored,
// so scripts see the names exactly.
#ifndef YAT_SYSTEM_TERMINAL_H
#define YAT_SYSTEM_TERMINAL_H

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>

// --- The standard streams ---------------------------------------------------------------

// What standard output was when the run began.
enum OutputAtStart {
  kOutputThere,
  kOutputClosed, // closed: counts as output that could not be written
  kOutputAbsent  // Windows: started without one, as a host may choose; no failure
};

// A standard stream closed at start would be the lowest free descriptor, so the package
// or an extracted file would take its place: answers read from the package, the listing
// written into a file. Each closed one is opened on the null device first. Returns
// false when that cannot be done.
bool OpenClosedStandardStreams(OutputAtStart* output);
// Whether standard output is bound to a file at all: not on Windows when the run was
// started without one and the runtime left its stream unbound.
bool StandardOutputBound();

// --- Standard output --------------------------------------------------------------------

// Gives standard output a full buffer (once in a process) and looks whether it is a
// terminal: at the start of a run, before anything is printed.
void StartStandardOutput();
// Looks whether standard output is a terminal: on Windows a console, not merely a
// character device (NUL is one too). StartStandardOutput calls it; OutputIsTerminal
// gives the answer from then on.
void DetectOutputTerminal();
bool OutputIsTerminal();

// Formatted printing to standard output. On a terminal each print is on the screen
// before the call returns, the overwrite question before its answer is read; redirected
// output goes out in large blocks.
#if defined(__GNUC__)
__attribute__((format(printf, 1, 2)))
#endif
void Print(const char* format, ...);
void VPrint(const char* format, va_list args);

// The one rule of what a terminal is never sent of a name: a character it would act on
// instead of showing it, the C0 controls, DEL and the C1 controls. yat shows each as '?'
// (or escaped, in a message); velkat, whose bytes are fixed, only the C0 controls and DEL
// (ShownOnTerminal), as its names go out undecoded.
inline bool TerminalControl(uint32_t character) {
  return character < 0x20 || (character >= 0x7F && character < 0xA0);
}

// What a terminal is shown for a byte of a name by velkat: '?' for a byte below 0x20
// and 0x7F, every other byte as it is.
inline char ShownOnTerminal(char byte) {
  const unsigned char code = (unsigned char)byte;
  return code < 0x80 && TerminalControl(code) ? '?' : byte;
}

// Writes a name from the package to standard output, followed by blanks up to width
// bytes (none when it is longer, as "%-*s" pads); on a terminal a byte below 0x20 and
// 0x7F are shown as '?'. No flush: the print that ends the row or message flushes.
void PrintName(const char* name, int width);

// Writes size bytes of a message's own text (not a name from a package) to standard
// output as they are. No flush, as for PrintName.
void PrintText(const char* text, size_t size);

// --- The terminal's line ----------------------------------------------------------------

// The columns left on the terminal's line after what it shows: the width of the terminal
// behind standard output (TIOCGWINSZ; the console's screen buffer on Windows) less the
// column that the cursor has reached; 0 where the width is known but that column is not;
// -1 where the terminal does not tell its width. Flushes standard output first.
// Windows asks the console where its cursor is. POSIX counts the columns of what the
// prints above sent since the last line end, and of what the terminal echoed of the
// answers typed (ReadTypedByte, TakeTypedByte): exactly while the line is ASCII, else as
// one column a byte at most (so never too few), which tells where a line that wrapped
// stands only while it is ASCII. Output that passes these calls by is not counted.
int ColumnsLeftOnLine();

// The count the POSIX system's file uses, kept by the prints above: notes bytes shown
// (or echoed) on the terminal, and tells the column they have brought the cursor to on
// a line of width columns, -1 where that is not known.
void CountShown(const char* bytes, size_t size);
int CountedColumn(int width);

// --- Standard input ---------------------------------------------------------------------

// Whether standard input is read as it is typed: a terminal read a byte at a time, past
// stdio (ReadTypedByte, TakeTypedByte), so that nothing typed waits in a buffer. False
// on Windows, also on a console: it delivers whole lines, so the rest of an answer's
// line is always there to be read through stdio.
bool InputReadAsTyped();
// The next byte typed on the terminal, waiting for it; EOF at the end of input.
int ReadTypedByte();
// A byte already typed, without waiting: the byte, EOF at the end of input, or
// kNothingTyped.
const int kNothingTyped = -2;
int TakeTypedByte();

// --- Time -------------------------------------------------------------------------------

// Milliseconds from some fixed moment, never going back.
uint64_t ClockMilliseconds();

// Whether a line of progress last shown at *shown_at (0: never) is due again: at most
// ten updates a second, as a person can read them. When it is, *shown_at becomes now.
bool ProgressDue(uint64_t* shown_at);

#endif

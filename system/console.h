// The terminal (the console on Windows) that a run talks to, one file per system:
// standard input as the overwrite question reads it, whether standard output is a
// terminal, and a clock for the progress shown there.
#ifndef YAT_SYSTEM_CONSOLE_H
#define YAT_SYSTEM_CONSOLE_H

#include <stdint.h>

// Whether answers come from a terminal that is read a byte at a time, past stdio, so
// that nothing typed waits in a buffer. False on Windows: a console delivers whole
// lines, so the rest of an answer's line is always there to be read.
bool InputIsTerminal();
// The next byte typed on the terminal, waiting for it; EOF at the end of input.
int ReadTypedByte();
// A byte already typed, without waiting: the byte, EOF at the end of input, or
// kNothingTyped.
const int kNothingTyped = -2;
int TakeTypedByte();

// Whether standard output is a terminal: on Windows a console, not merely a character
// device (NUL is one too). Asks the system; system/terminal.h keeps the answer of a run.
bool StandardOutputIsTerminal();
// Milliseconds from some fixed moment, never going back.
uint64_t ClockMilliseconds();

#endif

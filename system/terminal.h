// Whether standard output is a terminal, and names from a package shown on it.
//
// A package's names are bytes of its own choosing; sent raw to a terminal, an escape
// sequence in one could retitle the window or clear the screen. On a terminal the
// control bytes of a name are shown as '?'; a pipe or a file gets every byte as stored,
// so scripts see the names exactly.
#ifndef YAT_SYSTEM_TERMINAL_H
#define YAT_SYSTEM_TERMINAL_H

// Looks whether standard output is a terminal (on Windows, a console). Called once at
// the start of a run; OutputIsTerminal gives the answer from then on.
void DetectOutputTerminal();
bool OutputIsTerminal();

// Writes a name from the package to standard output, followed by blanks up to width
// bytes (none when it is longer, as "%-*s" pads); on a terminal a byte below 0x20 and
// 0x7F are shown as '?'. No flush: the print that ends the row or message flushes.
void PrintName(const char* name, int width);

#endif

// What yat writes for a person to read: text on standard output and standard error, and
// the one line of progress drawn in place on standard error's terminal. One file per
// system. On POSIX the bytes go out as they are. On Windows a console is given text as
// UTF-16 (WriteConsoleW), whatever its code page, and where the console has no
// virtual-terminal processing (Windows XP, 7, 8: it would show an escape code as it is)
// the progress line is drawn with the console's own calls.
//
// Text for a terminal is UTF-8: names are decoded before they come here (output.h's name
// forms, one decoder for every stream), so a console shows the letters the decoder gave;
// a byte that is no UTF-8 shows as U+FFFD there. A file or a pipe gets the bytes as they
// are.
#ifndef YAT_YAT_CONSOLE_H
#define YAT_YAT_CONSOLE_H

#include <stddef.h>

// Writes the text to standard output; false when a write failed. A character whose
// bytes are split between two calls reaches a console whole.
bool WriteOutputText(const char* text, size_t size);
// Writes the text to standard error at once (a message, one line or part of one).
void WriteErrorText(const char* text, size_t size);

// Shows text (ASCII) as the progress line: in place of what the cursor's line of standard
// error's terminal shows, the cursor left after it. On a console it is cut short to fit
// the line, so that it never wraps.
void ShowProgressLine(const char* text);
// Clears the progress line, the cursor left at its start.
void EraseProgressLine();

#endif

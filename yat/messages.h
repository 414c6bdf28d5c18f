// What yat says on standard error: every message is one line starting "yat: ", about a
// package ("yat: PACKAGE: ...") or about the command line ("yat list: ..."), with the
// control characters of names escaped. Standard output is flushed first, so that a
// message follows what was printed before it.
#ifndef YAT_YAT_MESSAGES_H
#define YAT_YAT_MESSAGES_H

#if defined(__GNUC__)
#define YAT_PRINTF(format_at, args_at) __attribute__((format(printf, format_at, args_at)))
#else
#define YAT_PRINTF(format_at, args_at)
#endif

#include <stddef.h>

#include "yat/output.h"

// The bytes of a message (names from a package among them) as standard error in form
// shows them, into shown, which holds kShownPerByte * size bytes: every control
// character escaped (\n, \t, \033), wherever the message goes; C1 controls too (on an
// 8-bit terminal every byte from 0x80 to 0x9F, elsewhere a C1 control in UTF-8 and such
// a byte outside a UTF-8 character); a UTF-8 terminal is shown windows-1252 decoded, a
// file or a pipe the other bytes as they are. Returns the bytes written.
enum { kShownPerByte = 4 };
size_t ShowMessage(NameForm form, const char* text, size_t size, char* shown);

// "yat: TEXT\n".
void Say(const char* format, ...) YAT_PRINTF(1, 2);
// "yat: PACKAGE: TEXT\n". The package's path is shown as the terminal can show it.
void SayAbout(const char* package, const char* format, ...) YAT_PRINTF(2, 3);

// A usage error of command (null: of yat itself): "yat COMMAND: TEXT; see 'yat COMMAND
// --help'\n". Returns kYatUsage, the status such an error ends with.
int UsageError(const char* command, const char* format, ...) YAT_PRINTF(2, 3);

// How every command parses its options: getopt_long with opterr 0 and an option string
// starting with ':'; a long option without a short one has a code from kFirstLongOption
// up (a short one's code is its letter); the first error ends the parse, said through
// UsageError, RefuseCombination or OptionError.
enum { kFirstLongOption = 256 };

// The usage error for two options that cannot be given together, in the words every
// command says it with: "cannot combine FIRST and SECOND". Returns kYatUsage.
int RefuseCombination(const char* command, const char* first, const char* second);

// The usage error for what getopt_long returned ('?' or ':', with opterr 0 and an
// option string starting with ':') for the word at argv[optind - 1], the command's long
// options being longs. Returns kYatUsage.
struct option;
int OptionError(const char* command, int result, char** argv, const struct option* longs);

#endif

// What yat says on standard error: every message is one line starting "yat: ", about a
// package ("yat: PACKAGE: ...") or about the command line ("yat list: ..."). Standard
// output is flushed first, so that a message follows what was printed before it.
#ifndef YAT_YAT_MESSAGES_H
#define YAT_YAT_MESSAGES_H

#if defined(__GNUC__)
#define YAT_PRINTF(format_at, args_at) __attribute__((format(printf, format_at, args_at)))
#else
#define YAT_PRINTF(format_at, args_at)
#endif

// "yat: TEXT\n".
void Say(const char* format, ...) YAT_PRINTF(1, 2);
// "yat: PACKAGE: TEXT\n". The package's path is shown as the terminal can show it.
void SayAbout(const char* package, const char* format, ...) YAT_PRINTF(2, 3);

// A usage error of command (null: of yat itself): "yat COMMAND: TEXT; see 'yat COMMAND
// --help'\n". Returns kYatUsage, the status such an error ends with.
int UsageError(const char* command, const char* format, ...) YAT_PRINTF(2, 3);

// The usage error for what getopt_long returned ('?' or ':', with opterr 0 and an
// option string starting with ':') for the word at argv[optind - 1], the command's long
// options being longs. Returns kYatUsage.
struct option;
int OptionError(const char* command, int result, char** argv, const struct option* longs);

#endif

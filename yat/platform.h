// What yat needs of the system beyond the shared rooms, one file per system: the
// command line's words, the standard streams set up for bytes, what the terminals take,
// the packages named on the command line (which yat.exe expands itself, since cmd leaves
// "*.yat" as it is) and their files opened.
//
// On Windows every word of the command line is UTF-8, taken from the wide command line,
// so that no code page stands between the user's names and the files: a path is
// converted to UTF-16 where it is opened.
#ifndef YAT_YAT_PLATFORM_H
#define YAT_YAT_PLATFORM_H

#include <stddef.h>
#include <stdio.h>

// The words of the command line, the program's name first, *count of them: on POSIX argv
// as it is; on Windows the wide command line's words (GetCommandLineW, CommandLineToArgvW)
// in UTF-8, held to the end of the process. Null when they cannot be had (out of memory).
char** CommandLineWords(int* count, char** argv);

// Standard output takes bytes unchanged (on Windows: binary mode, no CR before LF).
void PrepareStandardStreams();

// Writes all size bytes to standard output, past stdio, in as few writes as the system
// takes (one for a file); false when a write failed.
bool WriteStandardOutput(const char* bytes, size_t size);

// Why a file that could be opened is no package: a FIFO, a socket, a character device,
// which a run must not wait on or read as a file.
enum NotAPackageFile { kIsAFile, kIsAFifo, kIsASocket, kIsACharacterDevice };

// The package file at path, opened for binary reading without waiting for a writer (a
// FIFO that nobody writes would block the open for ever). Null when it cannot be
// opened, with *error the system's reason, or when it is no file of data, with *kind
// saying what it is; a folder is the error EISDIR.
FILE* OpenPackageFile(const char* path, int* error, NotAPackageFile* kind);
// Standard input itself when it is a file of data read from its start; null otherwise,
// with *terminal saying whether it is a terminal (a console).
FILE* StandardInputAsFile(bool* terminal);
// A new file without a name, for reading and writing, that goes when it is closed (or
// the run ends): O_TMPFILE, or a name removed at once; on Windows a file deleted on
// close. Null with *error.
FILE* OpenUnnamedFile(int* error);

// Whether standard error is a terminal (a console on Windows).
bool StandardErrorIsTerminal();
// Whether the terminal shows UTF-8: the locale's character set on POSIX; always on
// Windows, where yat gives a console its text as UTF-16 (console.h).
bool TerminalTakesUtf8();
// Whether what goes to a pipe or a file is read as UTF-8: the locale's character set on
// POSIX; on Windows, an ANSI code page of UTF-8.
bool PipesTakeUtf8();

// Calls each(context, path) for every package that the words name, in order, and returns
// the highest status it returned. On POSIX each word is one package. On Windows a word
// with * or ? in its last component stands for the files that match it, in the order the
// system lists them; one that matches nothing stands for itself, so that the message
// says it cannot be opened.
int ForEachPackage(int count, char* const* words, int (*each)(void* context, const char* path),
                   void* context);
// Whether the words may name more than one package: more than one word, or (on Windows)
// a pattern.
bool SeveralPackages(int count, char* const* words);

#endif

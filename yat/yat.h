// yat's run and its commands. Each command takes the argument list from its own name
// on (argv[0] is "info", "list" and so on), parses its options with getopt_long and
// returns the exit status: 0 when everything asked for was done, 1 when anything about
// a package went wrong, 2 for a usage error found before any package was opened.
#ifndef YAT_YAT_YAT_H
#define YAT_YAT_YAT_H

enum { kYatDone = 0, kYatFailed = 1, kYatUsage = 2 };

int InfoCommand(int argc, char** argv);
int ListCommand(int argc, char** argv);
int TestCommand(int argc, char** argv);
int ExtractCommand(int argc, char** argv);

// The whole run, from the argument list to the exit status, standard output flushed and
// closed; a write to it that failed is said and makes the status 1.
int YatMain(int argc, char** argv);

#endif

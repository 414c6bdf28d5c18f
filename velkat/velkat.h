// velkat's process-wide state and its commands.
#ifndef YAT_VELKAT_VELKAT_H
#define YAT_VELKAT_VELKAT_H

#include "package/loader.h"
#include "package/stream.h"

// One flag for each 7-bit character code; a switch letter sets the flag of its
// lower-case form.
struct SwitchSet {
  unsigned char flags[128];
};

// Set by main before a command runs; the commands only read it.
struct ToolState {
  int argc;
  char** argv;
  SwitchSet switches;
  PackageStream* stream;
  Package* package;
};

extern ToolState g_velkat;

// Clears switches, then sets the flag of each switch letter of the command word: every
// character after the first, by its low seven bits with bit 5 set, up to the end or to
// a byte whose low seven bits are zero.
void RecordSwitches(const char* word, SwitchSet* switches);
// Whether the switch letter (given in lower case) was on the command line.
bool SwitchOn(char letter);

// The l command on the state main set: ListPackage of its package, short with s.
int ListFiles();
// Prints the table of the package's file entries, or with short_form their base names,
// one a line, reading the records from stream again: package may be an outline
// (LoadPackageOutline). Returns 0, or 2 when a read of the records fell short.
int ListPackage(const Package* package, PackageStream* stream, bool short_form);
// The e and x commands on the state main set: copies the files named after the package
// path. Returns 0.
int ExtractFiles();

// The switches that extraction reads: q prints nothing and asks nothing, y asks nothing.
// on_terminal says that standard output is a terminal, where an entry of 64 MiB or more
// shows its progress (never with q).
struct ExtractSwitches {
  bool quiet;
  bool yes;
  bool on_terminal;
};
// Copies the named files of the package, read through stream, into the current
// directory. Returns 0.
int ExtractNames(const Package* package, PackageStream* stream, int name_count,
                 const char* const* names, ExtractSwitches switches);

// The whole run, from the argument list to the exit status, standard output flushed.
int VelkatMain(int argc, char** argv);
// Closes standard output after VelkatMain, at the end of the process: a close that
// fails turns status 0 into 2, as a failed write does.
int CloseStandardOutput(int status);

#endif

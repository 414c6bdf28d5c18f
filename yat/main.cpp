// yat's run: the standard streams, the first word (a command, --help or --version), the
// command's own run, and standard output's fate at the end.
#include <string.h>

#include "system/terminal.h"
#include "velkat_version.h"
#include "yat/messages.h"
#include "yat/output.h"
#include "yat/platform.h"
#include "yat/yat.h"

namespace {

const char kHelp[] =
    "Usage: yat COMMAND [OPTION...] PACKAGE...\n"
    "Read EPOC install packages (.yat): what a package is, what it holds, whether it is\n"
    "whole, and its files.\n"
    "\n"
    "Commands:\n"
    "  info     what a package is: header, languages, names, requisites, every record\n"
    "  list     the destination path of every file entry, in the package's order\n"
    "  test     check every structure and read every entry's data\n"
    "  extract  write the package's files out\n"
    "\n"
    "A PACKAGE of - is read from standard input.\n"
    "\n"
    "  yat COMMAND --help   the options of one command\n"
    "  yat --version        the version\n"
    "\n"
    "Exit status: 0 when everything asked for was done, 1 when anything about a package\n"
    "went wrong (said on standard error), 2 for a usage error.\n";

// The run function gets its own name as argv[0], like a program started by itself.
struct Command {
  const char* name;
  int (*run)(int argc, char** argv);
};

// A new command needs a row here and a line in kHelp; the two are not tied together.
const Command kCommands[] = {
    {"info", InfoCommand},
    {"list", ListCommand},
    {"test", TestCommand},
    {"extract", ExtractCommand},
};

int RunYat(int argc, char** argv) {
  if (argc < 2) return UsageError(nullptr, "no command given");
  const char* word = argv[1];
  if (strcmp(word, "--help") == 0) {
    WriteTextToStandardOutput(kHelp);
    return kYatDone;
  }
  if (strcmp(word, "--version") == 0) {
    WriteTextToStandardOutput("yat " VELKAT_VERSION "\n");
    return kYatDone;
  }
  for (const Command& command : kCommands)
    if (strcmp(word, command.name) == 0) return command.run(argc - 1, argv + 1);
  if (word[0] == '-') return UsageError(nullptr, "unknown option '%.64s'", word);
  return UsageError(nullptr, "unknown command '%.64s'", word);
}

} // namespace

int YatMain(int argc, char** argv) {
  // Before anything is opened: a closed standard stream would be the lowest free
  // descriptor, and the package or an extracted file would take its place (a message
  // written into a file, the data read as the package).
  OutputAtStart at_start = kOutputThere;
  if (!OpenClosedStandardStreams(&at_start)) {
    Say("a closed standard stream cannot be opened on the null device");
    return kYatFailed;
  }
  PrepareStandardStreams();
  BeginStandardOutput(at_start);
  int status = RunYat(argc, argv);
  // Whatever was asked for is on standard output only once it is written out in full:
  // a failed write, whichever command made it, is said once here.
  if (StandardOutputFailed() && status != kYatUsage) {
    Say("cannot write standard output");
    if (status == kYatDone) status = kYatFailed;
  }
  return status;
}

// velkat's main function: the standard streams made safe, the argument list, switches,
// banner and usage, the package opened and loaded, dispatch, and the exit status.
#include <signal.h>
#include <stdio.h>
#include <string.h>

#include "system/terminal.h"
#include "velkat/velkat.h"
#include "velkat_version.h"

ToolState g_velkat;

namespace {

const char kProductName[] = "Velkat";
const char kVersion[] = VELKAT_VERSION;

const char* const kUsage[] = {
    " usage : VELKAT <cmd> archive [files]\n",
    " examples : velkat e foo EBook.app license.txt, velkat l foo\n",
    "\n commands :\n",
    "   e[qy] - Extract files\n",
    "   l[s]  - List files\n",
    "\n switches :\n",
    "   q - Quiet operation\n",
    "   y - assume Yes on all questions\n",
    "   s - Short listing\n",
    "\nNote: wildcards are not supported yet.\n",
};

int RunCommand(char letter) {
  switch (letter) {
  case 'e':
  case 'x': return ExtractFiles();
  case 'l': return ListFiles();
  case 'a': Print("Adding files to YAT pack currently is not supported.\n"); return 1;
  default: return 1;
  }
}

} // namespace

// Low seven bits with bit 5 set, so that either case of a letter gives the same code.
// A byte whose low seven bits are zero ends the switches.
void RecordSwitches(const char* word, SwitchSet* switches) {
  memset(switches->flags, 0, sizeof switches->flags);
  if (word[0] == '\0') return;
  for (const unsigned char* c = reinterpret_cast<const unsigned char*>(word) + 1; *c != 0; ++c) {
    const unsigned code = *c & 0x7Fu;
    if (code == 0) break;
    switches->flags[code | 0x20u] = 1;
  }
}

bool SwitchOn(char letter) { return g_velkat.switches.flags[(unsigned char)letter & 0x7Fu] != 0; }

namespace {

// Standard output could not be written in full: said on standard error, the one thing
// velkat writes there, and status 0 becomes 2. A status of 1 or 2 stays.
int ReportOutputFailure(int status) {
  fputs("Error writing standard output.\n", stderr);
  fflush(stderr);
  return status == 0 ? 2 : status;
}

int RunVelkat(int argc, char** argv) {
#ifdef SIGXFSZ
  // Under a file-size limit a write beyond it must fail and be reported like a full
  // disk, not end the run and lose the names still to come.
  signal(SIGXFSZ, SIG_IGN);
#endif
  StartStandardOutput();

  g_velkat.argc = argc;
  g_velkat.argv = argv;
  RecordSwitches(argc > 1 ? argv[1] : "", &g_velkat.switches);
  const bool quiet = SwitchOn('q');
  if (!quiet) Print("%s %s\n\n", kProductName, kVersion);
  if (argc < 3) {
    for (const char* line : kUsage) Print("%s", line);
    return 1;
  }

  const char letter = (char)(argv[1][0] | 0x20);
  const char* path = argv[2];
  g_velkat.stream = OpenFileStream(path);
  if (g_velkat.stream == nullptr) {
    if (!quiet)
      Print("Cannot open file %s.\nNote that creating or modifying install packs is not "
            "possible for now.\n",
            path);
    return 2;
  }
  // A listing reads the records again from the stream: it needs only the outline.
  LoadFailure failure;
  g_velkat.package =
      letter == 'l' ? LoadPackageOutline(g_velkat.stream, &failure) : LoadPackage(g_velkat.stream);
  if (g_velkat.package == nullptr) {
    if (!quiet) Print("Cannot read header. File is corrupt.\n");
    CloseStream(g_velkat.stream);
    g_velkat.stream = nullptr;
    return 2;
  }

  const int status = RunCommand(letter);

  FreePackage(g_velkat.package);
  g_velkat.package = nullptr;
  const int error = StreamError(g_velkat.stream);
  if (CloseStream(g_velkat.stream) != 0 && !quiet)
    Print("Error closing file %s, error = %d\n", path, error);
  g_velkat.stream = nullptr;
  return status;
}

} // namespace

int VelkatMain(int argc, char** argv) {
  OutputAtStart output;
  if (!OpenClosedStandardStreams(&output)) return 2;
  clearerr(stdout); // a run called in-process answers for its own output only
  const int status = RunVelkat(argc, argv);
  const bool failed = fflush(stdout) != 0 || ferror(stdout) || output == kOutputClosed;
  if (failed && output != kOutputAbsent) return ReportOutputFailure(status);
  return status;
}

int CloseStandardOutput(int status) {
  // A failure already seen was reported by VelkatMain, or was none (no output at all).
  if (ferror(stdout)) return status;
  if (!StandardOutputBound()) return status; // started without standard output
  return fclose(stdout) == 0 ? status : ReportOutputFailure(status);
}

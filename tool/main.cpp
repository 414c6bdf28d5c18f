// velkat's main function: the standard streams made safe, the argument list, switches,
// banner and usage, the package opened and loaded, dispatch, and the exit status.
#include <signal.h>
#include <stdio.h>
#include <string.h>

#include "system/terminal.h"
#include "tool/velkat.h"
#include "velkat_version.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
// Hand the argument list over as the command line gave it: no wildcard expansion.
int _dowildcard = 0;
#else
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>
#endif

ToolState g_tool;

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

bool SwitchOn(char letter) { return g_tool.switches.flags[(unsigned char)letter & 0x7Fu] != 0; }

// A full buffer in both cases, flushed after every print on a terminal: one write per
// message there, where an unbuffered stream may write a character at a time.
void VPrint(const char* format, va_list args) {
  vprintf(format, args);
  if (OutputIsTerminal()) fflush(stdout);
}

void Print(const char* format, ...) {
  va_list args;
  va_start(args, format);
  VPrint(format, args);
  va_end(args);
}

namespace {

// What standard output was when the run began.
enum OutputAtStart {
  kOutputThere,
  kOutputClosed, // closed: counts as output that could not be written
  kOutputAbsent  // Windows: started without one, as a host may choose; no failure
};

// A standard stream closed at start would be the lowest free descriptor, so the package
// or an extracted file would take its place: answers read from the package, the listing
// written into a file. Each closed one is opened on the null device first. Returns
// false when that cannot be done.
bool OpenClosedStandardStreams(OutputAtStart* output) {
  *output = kOutputThere;
#ifdef _WIN32
  // A process may be started without standard handles. Where the runtime left the
  // slot free, a file opened later would take it: each missing one is filled with the
  // null device. A runtime that marks the slot taken leaves its stream unbound, so
  // that reads meet the end of input and writes fail.
  const DWORD kHandles[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
  for (int fd = 0; fd < 3; ++fd) {
    const HANDLE handle = GetStdHandle(kHandles[fd]);
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE) continue;
    if (fd == 1) *output = kOutputAbsent;
    const int null = _open("NUL", (fd == 0 ? _O_RDONLY : _O_WRONLY) | _O_BINARY);
    if (null < 0) return false;
    if (null != fd) {
      const bool filled = _dup2(null, fd) == 0;
      _close(null);
      if (!filled) return false;
    }
  }
#else
  for (int fd = 0; fd < 3; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free descriptor: this one, since those below it are open.
    const int null = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (null != fd) {
      if (null >= 0) close(null);
      return false;
    }
    if (fd == 1) *output = kOutputClosed;
  }
#endif
  return true;
}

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
  static char output_buffer[64 * 1024];
  static bool buffered = false;
  if (!buffered) {
    setvbuf(stdout, output_buffer, _IOFBF, sizeof output_buffer);
    buffered = true;
  }
  DetectOutputTerminal();

  g_tool.argc = argc;
  g_tool.argv = argv;
  RecordSwitches(argc > 1 ? argv[1] : "", &g_tool.switches);
  const bool quiet = SwitchOn('q');
  if (!quiet) Print("%s %s\n\n", kProductName, kVersion);
  if (argc < 3) {
    for (const char* line : kUsage) Print("%s", line);
    return 1;
  }

  const char letter = (char)(argv[1][0] | 0x20);
  const char* path = argv[2];
  g_tool.stream = OpenFileStream(path);
  if (g_tool.stream == nullptr) {
    if (!quiet)
      Print("Cannot open file %s.\nNote that creating or modifying install packs is not "
            "possible for now.\n",
            path);
    return 2;
  }
  g_tool.package = LoadPackage(g_tool.stream);
  if (g_tool.package == nullptr) {
    if (!quiet) Print("Cannot read header. File is corrupt.\n");
    CloseStream(g_tool.stream);
    g_tool.stream = nullptr;
    return 2;
  }

  const int status = RunCommand(letter);

  FreePackage(g_tool.package);
  g_tool.package = nullptr;
  const int error = StreamError(g_tool.stream);
  if (CloseStream(g_tool.stream) != 0 && !quiet)
    Print("Error closing file %s, error = %d\n", path, error);
  g_tool.stream = nullptr;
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
#ifdef _WIN32
  if (_fileno(stdout) < 0) return status; // unbound: started without standard output
#endif
  return fclose(stdout) == 0 ? status : ReportOutputFailure(status);
}

#include <errno.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "package/alloc.h"
#include "tool/name_index.h"
#include "tool/velkat.h"

namespace {

// The copy buffer: reads this large go from the file straight into it, past the
// stream's blocks, and memory stays the same for any entry.
const size_t kCopyChunk = 256 * 1024;
// One in-kernel copy at a time moves at most this much, so that a signal is seen soon.
const size_t kKernelChunk = 16u << 20;
const uint64_t kPageSize = 4096;

// Set when the last character taken from standard input was not a line end: the rest
// of that answer's line is still waiting and must not count as the next answer.
bool g_answer_line_open = false;
// Once standard input has ended, every later question is answered n without reading.
bool g_input_ended = false;
// -1 until the first question, then whether standard input is a terminal.
int g_input_is_terminal = -1;

void Say(const char* format, ...) {
  if (SwitchOn('q')) return;
  va_list args;
  va_start(args, format);
  VPrint(format, args);
  va_end(args);
}

unsigned char FoldAsciiLetter(unsigned char c) {
  return (c >= 'A' && c <= 'Z') ? (unsigned char)(c + ('a' - 'A')) : c;
}

// Equal when the lengths are and every byte is after folding A-Z to a-z; no locale.
bool SameName(const char* a, const char* b) {
  const unsigned char* x = reinterpret_cast<const unsigned char*>(a);
  const unsigned char* y = reinterpret_cast<const unsigned char*>(b);
  for (; *x != 0 && *y != 0; ++x, ++y)
    if (FoldAsciiLetter(*x) != FoldAsciiLetter(*y)) return false;
  return *x == *y;
}

#ifdef _WIN32
// Windows opens a device, not a file in the current directory, when the part of the
// name before its first dot, trailing blanks dropped, is a device name in any case:
// "nul .txt", "con " and "aux.tar.gz" all are. COM and LPT also take the superscript
// digits of code page 1252.
bool DeviceName(const char* name) {
  static const char* const kDevices[] = {"con", "prn", "aux", "nul", "conin$", "conout$", "clock$"};
  size_t stem = strcspn(name, ".");
  while (stem > 0 && name[stem - 1] == ' ') --stem;
  char lower[8];
  if (stem >= sizeof lower) return false;
  for (size_t i = 0; i < stem; ++i) lower[i] = (char)FoldAsciiLetter((unsigned char)name[i]);
  lower[stem] = '\0';
  for (const char* device : kDevices)
    if (strcmp(lower, device) == 0) return true;
  if (stem != 4 || (memcmp(lower, "com", 3) != 0 && memcmp(lower, "lpt", 3) != 0)) return false;
  const unsigned char digit = (unsigned char)lower[3];
  return (digit >= '0' && digit <= '9') || digit == 0xB9 || digit == 0xB2 || digit == 0xB3;
}
#endif

// The name is also the output path: only a plain name in the current directory.
bool PlainFileName(const char* name) {
  if (strchr(name, '/') != nullptr || strchr(name, ':') != nullptr) return false;
#ifdef _WIN32
  if (DeviceName(name)) return false;
#endif
  return true;
}

bool FileExists(const char* path) {
  FILE* file = fopen(path, "r");
  if (file == nullptr) return false;
  fclose(file);
  return true;
}

// --- Standard input --------------------------------------------------------------------

// A terminal is read a byte at a time past stdio, so that nothing typed waits in a
// buffer where the discarding below could not see it.
int ReadAnswerCharacter() {
  if (g_input_ended) return EOF;
  int c = EOF;
#ifndef _WIN32
  if (g_input_is_terminal == 1) {
    unsigned char byte;
    ssize_t got;
    do got = read(0, &byte, 1);
    while (got < 0 && errno == EINTR);
    if (got == 1) c = byte;
  } else
#endif
    c = getchar();
  if (c == EOF) g_input_ended = true;
  return c;
}

void DiscardAnswerLine() {
  if (!g_answer_line_open) return;
  g_answer_line_open = false;
#ifndef _WIN32
  if (g_input_is_terminal == 1) {
    // Only what has been typed: after an answer ended by Ctrl+D the rest of its line
    // may never come, and waiting for it would keep the next question off the screen.
    for (;;) {
      pollfd ready = {0, POLLIN, 0};
      if (poll(&ready, 1, 0) <= 0 || (ready.revents & POLLIN) == 0) return;
      unsigned char byte;
      const ssize_t got = read(0, &byte, 1);
      if (got == 0) g_input_ended = true;
      if (got != 1 || byte == '\n') return;
    }
  }
#endif
  int c;
  do c = ReadAnswerCharacter();
  while (c != '\n' && c != EOF);
}

// The answer to the overwrite question: 'y', 'a', 'n' or 's'. End of input is 'n'.
char AskOverwrite() {
  if (g_input_is_terminal < 0) {
#ifdef _WIN32
    g_input_is_terminal = 0; // a console delivers whole lines: the rest is always there
#else
    g_input_is_terminal = isatty(0) ? 1 : 0;
#endif
  }
  for (;;) {
    DiscardAnswerLine();
    Print("File already exists. Overwrite (y/a/n/s)? ");
    const int c = ReadAnswerCharacter();
    if (c == EOF) return 'n';
    g_answer_line_open = c != '\n';
    const char answer = (char)(c | 0x20);
    if (answer == 'y' || answer == 'a' || answer == 'n' || answer == 's') return answer;
  }
}

// --- The output file -------------------------------------------------------------------
//
// The data goes to a new temporary file in the current directory, which takes the
// target's name only once every byte is written: a failure at any step leaves the
// target as it was and removes the temporary. The run has at most one temporary at a
// time; its name lives here, where the handlers of the signals (or console events)
// that end a run can remove it.

enum StepResult { kStepDone, kReadFailed, kWriteFailed, kOpenFailed };

// What stands at the target's name before the copy.
struct Target {
  bool keep_mode; // a file whose permission bits the new one takes over
  unsigned mode;
};

char g_temp_name[64];
unsigned long g_temp_counter = 0;

#ifdef _WIN32

struct OutputFile {
  HANDLE handle;
};

// The console's control handler runs on a thread of its own; the lock keeps it from
// looking at the temporary while the main thread creates, renames or removes it.
CRITICAL_SECTION g_temp_lock;
bool g_temp_lock_ready = false;
bool g_temp_live = false;

BOOL WINAPI EndByConsoleEvent(DWORD) {
  EnterCriticalSection(&g_temp_lock);
  // The handle was opened for shared deletion: the name goes now, the file with the
  // handle when the process ends.
  if (g_temp_live) DeleteFileA(g_temp_name);
  g_temp_live = false;
  LeaveCriticalSection(&g_temp_lock);
  return FALSE; // the system's handler then ends the process
}

void GuardTemporaries(bool on) {
  if (!g_temp_lock_ready) {
    InitializeCriticalSection(&g_temp_lock);
    g_temp_lock_ready = true;
  }
  SetConsoleCtrlHandler(EndByConsoleEvent, on ? TRUE : FALSE);
}

// A name that Windows refuses, a folder, or a file that cannot be opened for writing
// (read-only, in use) is refused before anything is copied.
bool InspectTarget(const char* name, Target* target) {
  target->keep_mode = false;
  target->mode = 0;
  if (name[0] == '\0') return false;
  const DWORD attributes = GetFileAttributesA(name);
  if (attributes == INVALID_FILE_ATTRIBUTES) return GetLastError() == ERROR_FILE_NOT_FOUND;
  // What CreateFileA refuses a plain user; said outright so that it holds for everyone.
  if ((attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) != 0) return false;
  const HANDLE file =
      CreateFileA(name, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  CloseHandle(file);
  return true;
}

bool CreateTemporary(OutputFile* out, const Target&) {
  EnterCriticalSection(&g_temp_lock);
  out->handle = INVALID_HANDLE_VALUE;
  for (int attempt = 0; attempt < 100 && out->handle == INVALID_HANDLE_VALUE; ++attempt) {
    snprintf(g_temp_name, sizeof g_temp_name, ".velkat-%lu-%lu.tmp",
             (unsigned long)GetCurrentProcessId(), g_temp_counter++);
    out->handle = CreateFileA(g_temp_name, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                              nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (out->handle == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) break;
  }
  g_temp_live = out->handle != INVALID_HANDLE_VALUE;
  LeaveCriticalSection(&g_temp_lock);
  return g_temp_live;
}

bool WriteOutput(OutputFile* out, const unsigned char* bytes, size_t size) {
  while (size > 0) {
    DWORD written = 0;
    const DWORD part = size < 0x40000000u ? (DWORD)size : 0x40000000u;
    if (!WriteFile(out->handle, bytes, part, &written, nullptr) || written == 0) return false;
    bytes += written;
    size -= written;
  }
  return true;
}

void AbandonOutput(OutputFile* out) {
  CloseHandle(out->handle);
  EnterCriticalSection(&g_temp_lock);
  if (g_temp_live) DeleteFileA(g_temp_name);
  g_temp_live = false;
  LeaveCriticalSection(&g_temp_lock);
}

// A move that replaces. It fails when the target is open without shared deletion, as
// the package itself is: a name that would replace the package is refused.
StepResult ReplaceTarget(OutputFile* out, const char* name) {
  const bool closed = CloseHandle(out->handle) != 0;
  EnterCriticalSection(&g_temp_lock);
  const bool live = g_temp_live;
  const bool moved = closed && live && MoveFileExA(g_temp_name, name, MOVEFILE_REPLACE_EXISTING);
  if (live && !moved) DeleteFileA(g_temp_name);
  g_temp_live = false;
  LeaveCriticalSection(&g_temp_lock);
  if (!closed) return kWriteFailed;
  return moved ? kStepDone : kOpenFailed;
}

bool CopyInKernel(OutputFile*, uint64_t, uint32_t, uint64_t*) { return false; }

#else // POSIX

struct OutputFile {
  int fd;
};

volatile sig_atomic_t g_temp_live = 0;

const int kEndSignals[] = {SIGINT, SIGTERM, SIGHUP};
const int kEndSignalCount = 3;
struct sigaction g_saved_actions[kEndSignalCount];
bool g_guarded[kEndSignalCount];

// Removes the temporary, puts back what the signal did before and raises it again: the
// run ends as the signal would have ended it, without a file left behind.
void EndBySignal(int signal_number) {
  const int saved_errno = errno;
  if (g_temp_live) unlink(g_temp_name);
  g_temp_live = 0;
  for (int i = 0; i < kEndSignalCount; ++i)
    if (kEndSignals[i] == signal_number) sigaction(signal_number, &g_saved_actions[i], nullptr);
  raise(signal_number); // delivered when this handler returns
  errno = saved_errno;
}

sigset_t EndSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal_number : kEndSignals) sigaddset(&set, signal_number);
  return set;
}

// While the temporary is made, renamed or removed, the signals wait: the handler then
// never sees a file that exists but is not yet (or no longer) counted.
struct SignalsHeld {
  sigset_t previous;
};

void HoldSignals(SignalsHeld* held) {
  const sigset_t set = EndSignals();
  sigprocmask(SIG_BLOCK, &set, &held->previous);
}

void ReleaseSignals(const SignalsHeld* held) { sigprocmask(SIG_SETMASK, &held->previous, nullptr); }

void GuardTemporaries(bool on) {
  for (int i = 0; i < kEndSignalCount; ++i) {
    if (!on) {
      if (g_guarded[i]) sigaction(kEndSignals[i], &g_saved_actions[i], nullptr);
      g_guarded[i] = false;
      continue;
    }
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = EndBySignal;
    action.sa_mask = EndSignals();
    action.sa_flags = SA_RESTART;
    // A signal that the caller set to be ignored stays ignored.
    g_guarded[i] = sigaction(kEndSignals[i], nullptr, &g_saved_actions[i]) == 0 &&
                   g_saved_actions[i].sa_handler != SIG_IGN &&
                   sigaction(kEndSignals[i], &action, nullptr) == 0;
  }
}

// An existing file is tested for writing by opening it without emptying it (access()
// would say yes to root for any file). A symbolic link is the name's own entry: it is
// replaced, never opened, so nothing is written where it points.
bool InspectTarget(const char* name, Target* target) {
  target->keep_mode = false;
  target->mode = 0;
  if (name[0] == '\0') return false;
  struct stat info;
  if (lstat(name, &info) != 0) return errno == ENOENT;
  if (S_ISLNK(info.st_mode)) return true;
  const int fd = open(name, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  close(fd);
  target->keep_mode = S_ISREG(info.st_mode);
  target->mode = info.st_mode & 0777;
  return true;
}

// Created exclusively, under a name of this process that no other file has. A new file
// gets what fopen would give it (0666 less the umask); a replaced one its old bits, but
// never set-user-ID, set-group-ID or sticky ones for data from a package.
bool CreateTemporary(OutputFile* out, const Target& target) {
  SignalsHeld held;
  HoldSignals(&held);
  out->fd = -1;
  for (int attempt = 0; attempt < 100 && out->fd < 0; ++attempt) {
    snprintf(g_temp_name, sizeof g_temp_name, ".velkat-%ld-%lu.tmp", (long)getpid(),
             g_temp_counter++);
    out->fd = open(g_temp_name, O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666);
    if (out->fd < 0 && errno != EEXIST) break;
  }
  if (out->fd >= 0 && target.keep_mode && fchmod(out->fd, (mode_t)target.mode) != 0) {
    close(out->fd);
    unlink(g_temp_name);
    out->fd = -1;
  }
  g_temp_live = out->fd >= 0;
  ReleaseSignals(&held);
  return out->fd >= 0;
}

bool WriteOutput(OutputFile* out, const unsigned char* bytes, size_t size) {
  while (size > 0) {
    const ssize_t written = write(out->fd, bytes, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes += written;
    size -= (size_t)written;
  }
  return true;
}

void AbandonOutput(OutputFile* out) {
  close(out->fd);
  SignalsHeld held;
  HoldSignals(&held);
  if (g_temp_live) unlink(g_temp_name);
  g_temp_live = 0;
  ReleaseSignals(&held);
}

// rename replaces whatever entry has the name, a symbolic link included, in one step.
// A replaced package stays readable: its open descriptor keeps the old file alive.
StepResult ReplaceTarget(OutputFile* out, const char* name) {
  // A deferred write error (a full disk on a network file system) shows in the close.
  const bool closed = close(out->fd) == 0;
  SignalsHeld held;
  HoldSignals(&held);
  const bool live = g_temp_live != 0;
  const bool renamed = closed && live && rename(g_temp_name, name) == 0;
  if (live && !renamed) unlink(g_temp_name);
  g_temp_live = 0;
  ReleaseSignals(&held);
  if (!closed) return kWriteFailed;
  return renamed ? kStepDone : kOpenFailed;
}

// Where both files allow it, the kernel copies and no data passes through this process:
// a file system that shares extents (btrfs, XFS) or copies on the server (NFS) moves no
// data at all. Only for data that starts on a page boundary, as the output does: any
// other offset makes the kernel shift every byte, split each page's write in two, and
// take half as long again as the loop through the buffer. Reads the package only at
// explicit offsets, so the stream's idea of the file's position stays true. Leaves in
// *done how much it copied; any stop (not supported here, the end of the file, a failed
// read or write) hands the rest to the loop, which tells a short read from a failed write.
bool CopyInKernel(OutputFile* out, uint64_t offset, uint32_t length, uint64_t* done) {
#if defined(__linux__)
  const int in = StreamFileDescriptor(g_tool.stream);
  if (in < 0 || offset % kPageSize != 0) return false;
  off64_t from = (off64_t)offset;
  while (*done < length) {
    const uint64_t left = length - *done;
    const ssize_t copied =
        copy_file_range(in, &from, out->fd, nullptr, left < kKernelChunk ? left : kKernelChunk, 0);
    if (copied < 0 && errno == EINTR) continue;
    if (copied <= 0) return false;
    *done += (uint64_t)copied;
  }
  return true;
#else
  (void)out, (void)offset, (void)length, (void)done;
  return false;
#endif
}

#endif // POSIX

// The entry's data into the temporary: in the kernel where it can, else through the
// buffer and the stream.
StepResult CopyData(OutputFile* out, uint64_t offset, uint32_t length, unsigned char* buffer,
                    size_t buffer_size) {
  uint64_t done = 0;
  if (CopyInKernel(out, offset, length, &done)) {
    StreamSeek(g_tool.stream, (int64_t)(offset + done));
    return kStepDone;
  }
  if (!StreamSeek(g_tool.stream, (int64_t)(offset + done))) return kReadFailed;
  while (done < length) {
    const uint64_t left = length - done;
    const size_t part = left < buffer_size ? (size_t)left : buffer_size;
    if (StreamRead(g_tool.stream, buffer, part) != part) return kReadFailed;
    if (!WriteOutput(out, buffer, part)) return kWriteFailed;
    done += part;
  }
  return kStepDone;
}

// The message of the step that ended the work on a name.
void Report(StepResult result) {
  switch (result) {
  case kStepDone: Say("OK\n"); break;
  case kReadFailed: Say("Error reading archive.\n"); break;
  case kWriteFailed: Say("Error writing output file.\n"); break;
  case kOpenFailed: Say("Error opening file for writing.\n"); break;
  }
}

// Copies the entry's first-language data to a file named path, replacing what stands
// there only when every byte has been written.
void CopyEntry(const FileEntry* entry, const char* path) {
  const uint32_t length = entry->data_lengths[0];
  const uint64_t offset = entry->data_offsets[0];
  const int64_t package_size = StreamSize(g_tool.stream);
  // Data the package does not hold is known before anything is touched; a package that
  // shrinks later shows as a short read below.
  if (length != 0 && package_size >= 0 && offset + length > (uint64_t)package_size) {
    Say("Error reading archive.\n");
    return;
  }
  Target target;
  if (!InspectTarget(path, &target)) {
    Say("Error opening file for writing.\n");
    return;
  }
  const size_t buffer_size = length < kCopyChunk ? (size_t)length : kCopyChunk;
  unsigned char* buffer = static_cast<unsigned char*>(YatAlloc(buffer_size));
  if (buffer == nullptr) {
    Say("Error allocationg %d bytes.\n", (int)buffer_size);
    return;
  }
  OutputFile out;
  StepResult result = kOpenFailed;
  if (CreateTemporary(&out, target)) {
    result = CopyData(&out, offset, length, buffer, buffer_size);
    if (result == kStepDone)
      result = ReplaceTarget(&out, path);
    else
      AbandonOutput(&out);
  }
  YatFree(buffer);
  Report(result);
}

} // namespace

int FindFileEntry(const char* name) {
  const Package* package = g_tool.package;
  for (int i = package->file_count - 1; i >= 0; --i) {
    const char* dest = package->files[i].dest_name;
    if (dest[0] != '\0' && SameName(BaseName(dest), name)) return i;
  }
  return -1;
}

int ExtractFiles() {
  bool overwrite_all = SwitchOn('q') || SwitchOn('y');
  g_answer_line_open = false;
  g_input_ended = false;
  g_input_is_terminal = -1;
  GuardTemporaries(true);
  NameIndex names;
  InitNameIndex(&names);
  for (int arg = 3; arg < g_tool.argc; ++arg) {
    const char* name = g_tool.argv[arg];
    const int index = FindFileEntry(g_tool.package, &names, name);
    if (index < 0) {
      Say("Cannot find file %s\n", name);
      continue;
    }
    if (!PlainFileName(name)) {
      Say("Cannot extract %s: not a plain file name.\n", name);
      continue;
    }
    const FileEntry* entry = &g_tool.package->files[index];
    Say("Unpacking %s ... ", BaseName(entry->dest_name));
    if (!overwrite_all && FileExists(name)) {
      const char answer = AskOverwrite();
      if (answer == 'n' || answer == 's') continue;
      if (answer == 'a') overwrite_all = true;
    }
    CopyEntry(entry, name);
  }
  FreeNameIndex(&names);
  GuardTemporaries(false);
  return 0;
}

// The standard streams and the console on Windows: missing standard handles filled
// with NUL, whether standard output is a console, answers read through stdio, the tick
// count for the progress, and the argument list as the command line gave it.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <stdio.h>

#include "system/terminal.h"

// Hand the argument list over as the command line gave it: no wildcard expansion. The
// runtime reads this before main.
int _dowildcard = 0;

namespace {

bool g_output_is_terminal = false;

} // namespace

bool OpenClosedStandardStreams(OutputAtStart* output) {
  *output = kOutputThere;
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
  return true;
}

bool StandardOutputBound() { return _fileno(stdout) >= 0; }

// The handle beneath the runtime's standard output, which a run started without one
// has had filled with NUL.
void DetectOutputTerminal() {
  DWORD mode = 0;
  const HANDLE handle = (HANDLE)_get_osfhandle(_fileno(stdout));
  g_output_is_terminal = handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

bool OutputIsTerminal() { return g_output_is_terminal; }

// The console knows where its cursor is, whatever was written or echoed (and wraps a
// line at the buffer's width, not the window's).
int ColumnsLeftOnLine() {
  fflush(stdout);
  CONSOLE_SCREEN_BUFFER_INFO screen;
  const HANDLE handle = (HANDLE)_get_osfhandle(_fileno(stdout));
  if (handle == INVALID_HANDLE_VALUE || !GetConsoleScreenBufferInfo(handle, &screen) ||
      screen.dwSize.X <= 0)
    return -1;
  return screen.dwSize.X - screen.dwCursorPosition.X;
}

bool InputReadAsTyped() { return false; }

int ReadTypedByte() { return getchar(); }

int TakeTypedByte() { return kNothingTyped; }

// GetTickCount64 is not in XP. GetTickCount wraps after 49.7 days: each wrap seen adds
// 2^32, and the calls of one copy's progress are never that far apart.
uint64_t ClockMilliseconds() {
  static DWORD last = 0;
  static uint64_t wraps = 0;
  const DWORD now = GetTickCount();
  if (now < last) wraps += (uint64_t)1 << 32;
  last = now;
  return wraps + now;
}

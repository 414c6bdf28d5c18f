#include <io.h>
#include <windows.h>

#include <stdio.h>

#include "system/console.h"

bool InputIsTerminal() { return false; }

int ReadTypedByte() { return getchar(); }

int TakeTypedByte() { return kNothingTyped; }

// The handle beneath the runtime's standard output, which a run started without one
// has had filled with NUL.
bool StandardOutputIsTerminal() {
  DWORD mode = 0;
  const HANDLE handle = (HANDLE)_get_osfhandle(_fileno(stdout));
  return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

uint64_t ClockMilliseconds() { return GetTickCount64(); }

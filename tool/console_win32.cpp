#include <windows.h>

#include <stdio.h>

#include "tool/console.h"

bool InputIsTerminal() { return false; }

int ReadTypedByte() { return getchar(); }

int TakeTypedByte() { return kNothingTyped; }

// A console, not merely a character device: NUL is one too.
bool OutputIsTerminal() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

uint64_t ClockMilliseconds() { return GetTickCount64(); }

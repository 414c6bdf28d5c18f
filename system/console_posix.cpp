// The terminal on POSIX: answers read a byte at a time past stdio, whether standard
// output is a terminal, and a monotonic clock for the progress.
#include <errno.h>
#include <poll.h>
#include <stdio.h>
#include <time.h>
#include <unistd.h>

#include "system/console.h"

bool InputIsTerminal() { return isatty(0) != 0; }

int ReadTypedByte() {
  unsigned char byte;
  ssize_t got;
  do got = read(0, &byte, 1);
  while (got < 0 && errno == EINTR);
  return got == 1 ? byte : EOF;
}

int TakeTypedByte() {
  pollfd ready = {0, POLLIN, 0};
  if (poll(&ready, 1, 0) <= 0 || (ready.revents & POLLIN) == 0) return kNothingTyped;
  unsigned char byte;
  const ssize_t got = read(0, &byte, 1);
  if (got == 0) return EOF;
  return got == 1 ? byte : kNothingTyped;
}

bool StandardOutputIsTerminal() { return isatty(fileno(stdout)) != 0; }

uint64_t ClockMilliseconds() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (uint64_t)now.tv_sec * 1000u + (uint64_t)now.tv_nsec / 1000000u;
}

/*
 * Takes single bytes straight from descriptor 0, so poll sees exactly what is left.
 */
#include <errno.h>
#include <poll.h>
#include <stdio.h>
#include <unistd.h>

#include "tool/input.h"

bool InputIsTerminal() { return isatty(0) != 0; }

int ReadTypedByte() {
  unsigned char byte;
  ssize_t got;
  // An interrupting signal restarts the wait; any other error ends as EOF.
  do got = read(0, &byte, 1);
  while (got < 0 && errno == EINTR);
  return got == 1 ? byte : EOF;
}

int TakeTypedByte() {
  pollfd ready = {0, POLLIN, 0};
  // A hang-up reported without POLLIN counts as nothing typed.
  if (poll(&ready, 1, 0) <= 0 || (ready.revents & POLLIN) == 0) return kNothingTyped;
  unsigned char byte;
  const ssize_t got = read(0, &byte, 1);
  if (got == 0) return EOF;
  return got == 1 ? byte : kNothingTyped;
}

// The standard streams and the terminal on POSIX: closed streams opened on /dev/null,
// whether standard output is a terminal, answers read a byte at a time past stdio, and
// a monotonic clock for the progress.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include "system/terminal.h"

namespace {

bool g_output_is_terminal = false;

} // namespace

bool OpenClosedStandardStreams(OutputAtStart* output) {
  *output = kOutputThere;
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
  return true;
}

// Always: a descriptor closed at start was opened on /dev/null.
bool StandardOutputBound() { return true; }

void DetectOutputTerminal() { g_output_is_terminal = isatty(fileno(stdout)) != 0; }

bool OutputIsTerminal() { return g_output_is_terminal; }

bool InputReadAsTyped() { return isatty(0) != 0; }

// What the terminal echoed of a typed byte is on its line too: the line end of an
// answer brings the cursor back to the start.
void CountEchoed(unsigned char byte) {
  termios modes;
  if (tcgetattr(0, &modes) == 0 && (modes.c_lflag & ECHO) != 0)
    CountShown(reinterpret_cast<const char*>(&byte), 1);
}

int ReadTypedByte() {
  unsigned char byte;
  ssize_t got;
  do got = read(0, &byte, 1);
  while (got < 0 && errno == EINTR);
  if (got != 1) return EOF;
  CountEchoed(byte);
  return byte;
}

int TakeTypedByte() {
  pollfd ready = {0, POLLIN, 0};
  if (poll(&ready, 1, 0) <= 0 || (ready.revents & POLLIN) == 0) return kNothingTyped;
  unsigned char byte;
  const ssize_t got = read(0, &byte, 1);
  if (got == 0) return EOF;
  if (got != 1) return kNothingTyped;
  CountEchoed(byte);
  return byte;
}

int ColumnsLeftOnLine() {
  fflush(stdout);
  winsize size;
  if (ioctl(fileno(stdout), TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return -1;
  const int column = CountedColumn(size.ws_col);
  return column < 0 ? 0 : size.ws_col - column;
}

uint64_t ClockMilliseconds() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (uint64_t)now.tv_sec * 1000u + (uint64_t)now.tv_nsec / 1000000u;
}

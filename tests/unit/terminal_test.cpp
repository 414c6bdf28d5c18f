// The terminal unit inside the test process: standard streams closed at start and what
// takes their place, and what a terminal behind standard output is shown of names and
// messages longer than the unit's own buffers.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <string>

#include "system/terminal.h"

namespace {

bool IsTheNullDevice(int fd) {
  struct stat got, null;
  return fstat(fd, &got) == 0 && stat("/dev/null", &null) == 0 && got.st_rdev == null.st_rdev &&
         S_ISCHR(got.st_mode);
}

// A closed standard output is opened on the null device and counts as closed; a closed
// standard error as well, without a word about output. Where the null device cannot be
// opened (no descriptor left), the call fails rather than leave the stream closed.
TEST(StandardStreams, ClosedOnesAreOpenedOnTheNullDevice) {
  fflush(stdout);
  const int saved_out = dup(1), saved_err = dup(2);
  ASSERT_GE(saved_out, 0);
  ASSERT_GE(saved_err, 0);

  OutputAtStart output = kOutputAbsent;
  EXPECT_TRUE(OpenClosedStandardStreams(&output));
  EXPECT_EQ(output, kOutputThere);

  close(1);
  EXPECT_TRUE(OpenClosedStandardStreams(&output));
  EXPECT_EQ(output, kOutputClosed);
  EXPECT_TRUE(IsTheNullDevice(1));

  close(2);
  EXPECT_TRUE(OpenClosedStandardStreams(&output));
  EXPECT_EQ(output, kOutputThere);
  EXPECT_TRUE(IsTheNullDevice(2));

  // No descriptor from 2 on may be opened: the null device cannot take standard
  // error's place.
  close(2);
  rlimit limit;
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
  rlimit low = limit;
  low.rlim_cur = 2;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
  const bool opened = OpenClosedStandardStreams(&output);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
  EXPECT_FALSE(opened);
  EXPECT_EQ(fcntl(2, F_GETFD), -1) << "nothing was left at 2";

  dup2(saved_out, 1);
  dup2(saved_err, 2);
  close(saved_out);
  close(saved_err);
}

// Standard output on a raw pseudo-terminal for the length of a test: what is printed
// there is read back from the other side as it was sent.
class OnTerminal : public ::testing::Test {
protected:
  void SetUp() override {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master_, 0);
    ASSERT_EQ(grantpt(master_), 0);
    ASSERT_EQ(unlockpt(master_), 0);
    const int side = open(ptsname(master_), O_RDWR | O_NOCTTY);
    ASSERT_GE(side, 0);
    termios modes;
    ASSERT_EQ(tcgetattr(side, &modes), 0);
    cfmakeraw(&modes);
    ASSERT_EQ(tcsetattr(side, TCSANOW, &modes), 0);
    fflush(stdout);
    saved_out_ = dup(1);
    dup2(side, 1);
    close(side);
    StartStandardOutput();
    ASSERT_TRUE(OutputIsTerminal());
  }

  void TearDown() override {
    fflush(stdout);
    dup2(saved_out_, 1);
    close(saved_out_);
    DetectOutputTerminal();
    close(master_);
  }

  // What the terminal got so far.
  std::string Shown() {
    fflush(stdout);
    std::string shown;
    pollfd ready = {master_, POLLIN, 0};
    char chunk[4096];
    while (poll(&ready, 1, 100) > 0 && (ready.revents & POLLIN) != 0) {
      const ssize_t got = read(master_, chunk, sizeof chunk);
      if (got <= 0) break;
      shown.append(chunk, (size_t)got);
    }
    return shown;
  }

  int master_ = -1;
  int saved_out_ = -1;
};

// A name longer than the pieces it is shown in comes whole, each control byte as '?',
// padded to the width asked for; the line's column counts all of it.
TEST_F(OnTerminal, ALongNameIsShownWholeWithItsControlBytesMasked) {
  std::string name;
  for (int i = 0; i < 2500; ++i) name += i % 100 == 0 ? '\x1b' : (char)('a' + i % 26);
  std::string masked = name;
  for (char& c : masked)
    if (c == '\x1b') c = '?';
  Print("\n");
  PrintName(name.c_str(), 0);
  EXPECT_EQ(Shown(), "\n" + masked);
  EXPECT_EQ(CountedColumn(100000), 2500);

  Print("\n");
  PrintName("\x7f"
            "ab",
            6);
  EXPECT_EQ(Shown(), "\n?ab   ");
  EXPECT_EQ(CountedColumn(80), 6);
}

// A message longer than the count's buffer is printed whole. The line's column is known
// again when the message ends its line, and is not claimed when it does not.
TEST_F(OnTerminal, AMessageLongerThanTheCountsBufferIsPrintedWhole) {
  const std::string word(700, 'w');
  Print("%s\n", word.c_str());
  EXPECT_EQ(Shown(), word + "\n");
  EXPECT_EQ(CountedColumn(80), 0);
  Print("%s", word.c_str());
  EXPECT_EQ(Shown(), word);
  EXPECT_EQ(CountedColumn(80), -1);
  EXPECT_EQ(CountedColumn(1000000), -1);
  Print("\nok");
  EXPECT_EQ(Shown(), "\nok");
  EXPECT_EQ(CountedColumn(80), 2);
}

} // namespace

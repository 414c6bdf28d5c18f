// The POSIX stand-in gives the Win32 behaviour that the module relies on.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "fmtmodule/win32_posix.h"
#include "tests/support/files.h"

namespace {

// Returns the raw handle, or INVALID_HANDLE_VALUE on failure. The caller must close it, because
// the tests compare the number of open handles before and after.
HANDLE OpenForReading(const std::string& path) {
  return CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                     FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
}

TEST(StandIn, OpensExistingFilesOnly) {
  support::TempDir dir;
  // Counts are compared with this starting value, so handles already open elsewhere in the process
  // do not matter.
  const long handles = StandInOpenHandles();
  EXPECT_EQ(OpenForReading(dir.Path("absent")), INVALID_HANDLE_VALUE);
  ASSERT_EQ(mkdir(dir.Path("sub").c_str(), 0700), 0);
  EXPECT_EQ(OpenForReading(dir.Path("sub")), INVALID_HANDLE_VALUE);
  EXPECT_EQ(StandInOpenHandles(), handles);
  dir.Write("f", std::string("abc"));
  HANDLE file = OpenForReading(dir.Path("f"));
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(StandInOpenHandles(), handles + 1);
  EXPECT_NE(CloseHandle(file), FALSE);
  EXPECT_EQ(StandInOpenHandles(), handles);
  // Failed closes must return FALSE and also leave the count alone; a blind decrement would show
  // in the check below.
  EXPECT_EQ(CloseHandle(nullptr), FALSE);
  EXPECT_EQ(CloseHandle(INVALID_HANDLE_VALUE), FALSE);
  EXPECT_EQ(StandInOpenHandles(), handles);
}

TEST(StandIn, PositionsReadsAndSize) {
  support::TempDir dir;
  dir.Write("f", std::string("0123456789"));
  HANDLE file = OpenForReading(dir.Path("f"));
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  // Starts nonzero so that the check for 0 proves the call wrote the upper half of the size.
  DWORD high = 7;
  EXPECT_EQ(GetFileSize(file, &high), 10u);
  EXPECT_EQ(high, 0u);
  EXPECT_EQ(GetFileSize(file, nullptr), 10u);

  char buffer[16] = {0};
  DWORD got = 99;
  EXPECT_EQ(SetFilePointer(file, 4, nullptr, FILE_BEGIN), 4u);
  ASSERT_NE(ReadFile(file, buffer, 3, &got, nullptr), FALSE);
  EXPECT_EQ(got, 3u);
  EXPECT_EQ(std::string(buffer, 3), "456");
  // Moving by 0 from the current position only reports it: 4 from the seek plus 3 bytes read gives
  // 7.
  EXPECT_EQ(SetFilePointer(file, 0, nullptr, FILE_CURRENT), 7u);
  // Fewer bytes at the end, none beyond it; positions past the end are fine.
  ASSERT_NE(ReadFile(file, buffer, 8, &got, nullptr), FALSE);
  // From position 7 of 10, a request for 8 bytes finds 3 left; the short read still counts as
  // success.
  EXPECT_EQ(got, 3u);
  EXPECT_EQ(SetFilePointer(file, 0x7FFFFFFF, nullptr, FILE_BEGIN), 0x7FFFFFFFu);
  ASSERT_NE(ReadFile(file, buffer, 4, &got, nullptr), FALSE);
  // End of file is success with a count of 0, not FALSE, so a caller has to look at the count to
  // notice it.
  EXPECT_EQ(got, 0u);
  // A distance of 2^31 or more is negative from the start: it fails.
  EXPECT_EQ(SetFilePointer(file, (LONG)0x80000000u, nullptr, FILE_BEGIN), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(SetFilePointer(file, -1, nullptr, FILE_BEGIN), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(SetFilePointer(file, 2, nullptr, FILE_BEGIN), 2u);
  // From position 2, a step of -3 would land on -1, so it is refused; the next line shows that the
  // position is still 2.
  EXPECT_EQ(SetFilePointer(file, -3, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(SetFilePointer(file, 0, nullptr, FILE_CURRENT), 2u);
  ASSERT_NE(ReadFile(file, buffer, 0, &got, nullptr), FALSE);
  EXPECT_EQ(got, 0u);
  // 0xFFFFFFFE is the last position the 32-bit form can report; one more is its failure value.
  EXPECT_EQ(SetFilePointer(file, 0x7FFFFFFF, nullptr, FILE_BEGIN), 0x7FFFFFFFu);
  // 0x7FFFFFFF is the largest step a signed LONG holds, so it takes two of them to reach
  // 0xFFFFFFFE.
  EXPECT_EQ(SetFilePointer(file, 0x7FFFFFFF, nullptr, FILE_CURRENT), 0xFFFFFFFEu);
  EXPECT_EQ(SetFilePointer(file, 1, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(SetFilePointer(file, 0, nullptr, FILE_CURRENT), 0xFFFFFFFEu);
  EXPECT_NE(CloseHandle(file), FALSE);
}

TEST(StandIn, RefusesWhatTheModuleNeverAsksFor) {
  support::TempDir dir;
  dir.Write("f", std::string("abc"));
  const std::string path = dir.Path("f");
  const long handles = StandInOpenHandles();
  int security = 0;
  HANDLE other = reinterpret_cast<HANDLE>(&security);
  EXPECT_EQ(CreateFileA(nullptr, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(CreateFileA(path.c_str(), 0x40000000u, 0, nullptr, OPEN_EXISTING, 0, nullptr),
            INVALID_HANDLE_VALUE); // GENERIC_WRITE
  EXPECT_EQ(CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, 4u, 0, nullptr),
            INVALID_HANDLE_VALUE); // OPEN_ALWAYS
  EXPECT_EQ(CreateFileA(path.c_str(), GENERIC_READ, 0, &security, OPEN_EXISTING, 0, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, other),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(StandInOpenHandles(), handles);

  // Without the sequential hint the file opens all the same.
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  LONG high = 0;
  // A pointer to the upper half of the distance asks for the 64-bit form, which is refused even
  // though the half is 0.
  EXPECT_EQ(SetFilePointer(file, 1, &high, FILE_BEGIN), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(SetFilePointer(file, 0, nullptr, 2u), INVALID_SET_FILE_POINTER); // FILE_END
  char buffer[4];
  DWORD got = 9;
  // Without an overlapped argument the byte count has nowhere else to go, so a null count pointer
  // is refused.
  EXPECT_EQ(ReadFile(file, buffer, 1, nullptr, nullptr), FALSE);
  EXPECT_EQ(ReadFile(file, buffer, 1, &got, &security), FALSE);
  EXPECT_EQ(ReadFile(file, nullptr, 1, &got, nullptr), FALSE);
  // The count went from 9 to 0, so a caller that looks only at the count after a failure sees no
  // stale number.
  EXPECT_EQ(got, 0u);
  got = 9;
  // A null buffer is accepted when 0 bytes are asked for, since nothing is stored through it.
  EXPECT_NE(ReadFile(file, nullptr, 0, &got, nullptr), FALSE);
  EXPECT_EQ(got, 0u);
  // None of the refused calls moved the position.
  EXPECT_NE(ReadFile(file, buffer, 1, &got, nullptr), FALSE);
  EXPECT_EQ(buffer[0], 'a');
  EXPECT_NE(CloseHandle(file), FALSE);

  EXPECT_EQ(lstrcpyA(nullptr, "x"), nullptr);
  EXPECT_EQ(lstrcpyA(buffer, nullptr), nullptr);
}

TEST(StandIn, HandlesThatNameNoOpenFileFail) {
  support::TempDir dir;
  dir.Write("f", std::string("abc"));
  HANDLE closed = OpenForReading(dir.Path("f"));
  ASSERT_NE(closed, INVALID_HANDLE_VALUE);
  ASSERT_NE(CloseHandle(closed), FALSE);
  // Taken after the close, so the loop below must leave the count exactly here, with no second
  // decrement for the closed handle.
  const long handles = StandInOpenHandles();
  std::vector<HANDLE> handles_of_nothing = {nullptr, INVALID_HANDLE_VALUE, (HANDLE)(intptr_t)-2,
                                            closed};
  // The low 32 bits of this value are all zero, so code that narrowed a handle to 32 bits would
  // mistake it for 0. The size test keeps it to platforms whose pointers can hold it.
  if (sizeof(intptr_t) > 4) handles_of_nothing.push_back((HANDLE)((intptr_t)1 << 32));
  for (HANDLE handle : handles_of_nothing) {
    SCOPED_TRACE((intptr_t)handle);
    DWORD high = 7;
    EXPECT_EQ(GetFileSize(handle, &high), INVALID_FILE_SIZE);
    EXPECT_EQ(SetFilePointer(handle, 0, nullptr, FILE_BEGIN), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(SetFilePointer(handle, 0, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);
    char buffer[4];
    DWORD got = 9;
    EXPECT_EQ(ReadFile(handle, buffer, 1, &got, nullptr), FALSE);
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(CloseHandle(handle), FALSE);
  }
  EXPECT_EQ(StandInOpenHandles(), handles);
}

// An armed failure counts down over calls of its own kind, strikes once and is then spent, so
// nothing is left armed for later tests.
TEST(StandIn, FaultControlsFailOneCall) {
  support::TempDir dir;
  dir.Write("f", std::string("abcdef"));
  HANDLE file = OpenForReading(dir.Path("f"));
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  char buffer[4];
  DWORD got = 9;
  // Counting starts at 0, so 1 lets the first read through and fails the second.
  StandInFailReadAt(1);
  EXPECT_NE(ReadFile(file, buffer, 1, &got, nullptr), FALSE);
  EXPECT_EQ(ReadFile(file, buffer, 1, &got, nullptr), FALSE);
  EXPECT_EQ(got, 0u);
  EXPECT_NE(ReadFile(file, buffer, 1, &got, nullptr), FALSE);
  // The first read took 'a' and the failed one did not move the position, so the third gets 'b'.
  EXPECT_EQ(buffer[0], 'b');
  StandInFailSeekAt(0);
  EXPECT_EQ(SetFilePointer(file, 0, nullptr, FILE_BEGIN), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(SetFilePointer(file, 0, nullptr, FILE_BEGIN), 0u);
  EXPECT_NE(CloseHandle(file), FALSE);
}

TEST(StandIn, CopiesTextWithItsZero) {
  // Filled with 'x' so that a byte written past the terminating zero would show.
  char buffer[8] = {'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x'};
  EXPECT_EQ(lstrcpyA(buffer, "YAT"), buffer);
  // The explicit length of 5 carries the comparison past the embedded zero to the untouched 'x'
  // after it.
  EXPECT_EQ(std::string(buffer, 5), std::string("YAT\0x", 5));
  EXPECT_EQ(lstrcpyA(buffer, ""), buffer);
  EXPECT_EQ(buffer[0], '\0');
  // Copying an empty string writes one zero and nothing more, so the 'A' of the earlier copy
  // survives.
  EXPECT_EQ(buffer[1], 'A');
}

} // namespace

// screen: runs a program on a console, as a user's window is, and tells what the
// console's screen then shows, so that a test sees the letters and the cursor's
// moves that reached the screen rather than the bytes a program wrote.
//
//   screen REPORT [--vt] [--cp N] PROGRAM [ARG...]
//
// Started on a console (Wine makes one for a program on a terminal, of the terminal's
// size), it runs PROGRAM there with the console's standard handles; the console has no
// virtual-terminal processing (as on Windows XP, 7 and 8) unless --vt, and the output
// code page N if given. Then writes to the file REPORT each row of the screen as UTF-8,
// its trailing blanks dropped, down to the last row that holds anything, then each text
// that the cursor's row showed while the program ran as "seen TEXT", then "cursor X Y"
// and "exit STATUS". The arguments come from the wide command line and are
// passed on as they are.
#include <windows.h>

#include <shellapi.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

#include <string>

namespace {

#ifndef ENABLE_VIRTUAL_TERMINAL_PROCESSING
#define ENABLE_VIRTUAL_TERMINAL_PROCESSING 0x0004
#endif

// An argument as CommandLineToArgvW reads it back: as it is when it needs no quotes.
std::wstring Quoted(const wchar_t* word) {
  if (word[0] != L'\0' && wcspbrk(word, L" \t\"") == nullptr) return word;
  std::wstring out = L"\"";
  size_t slashes = 0;
  for (const wchar_t* c = word; *c != L'\0'; ++c) {
    if (*c == L'\\') {
      ++slashes;
      continue;
    }
    out.append(*c == L'"' ? slashes * 2 + 1 : slashes, L'\\');
    slashes = 0;
    out += *c;
  }
  out.append(slashes * 2, L'\\');
  return out + L"\"";
}

const int kRows = 100;
const int kColumns = 512;

// Row y of the screen, its trailing blanks dropped.
std::wstring Row(HANDLE console, const CONSOLE_SCREEN_BUFFER_INFO& screen, SHORT y) {
  wchar_t row[kColumns];
  DWORD read = 0;
  const COORD at = {0, y};
  const DWORD columns = screen.dwSize.X < kColumns ? (DWORD)screen.dwSize.X : kColumns;
  if (!ReadConsoleOutputCharacterW(console, row, columns, at, &read)) return L"";
  while (read > 0 && row[read - 1] == L' ') --read;
  return std::wstring(row, read);
}

// A line of the report: text in UTF-8 and a line end.
void PutUtf8(FILE* report, const std::wstring& text) {
  char bytes[kColumns * 3 + 1];
  const int size = text.empty() ? 0
                                : WideCharToMultiByte(CP_UTF8, 0, text.c_str(), (int)text.size(),
                                                      bytes, sizeof bytes, nullptr, nullptr);
  fwrite(bytes, 1, size > 0 ? (size_t)size : 0, report);
  fputc('\n', report);
}

} // namespace

int main() {
  int count = 0;
  wchar_t** words = CommandLineToArgvW(GetCommandLineW(), &count);
  bool vt = false;
  UINT code_page = 0;
  int first = 2;
  for (; first < count && wcsncmp(words[first], L"--", 2) == 0; ++first) {
    if (wcscmp(words[first], L"--vt") == 0)
      vt = true;
    else if (wcscmp(words[first], L"--cp") == 0 && first + 1 < count)
      code_page = (UINT)_wtoi(words[++first]);
    else
      break;
  }
  if (first >= count) return 2;
  FILE* report = _wfopen(words[1], L"wb");
  if (report == nullptr) return 2;
  const HANDLE console = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  if (!GetConsoleMode(console, &mode)) {
    fputs("no console\n", report);
    return 2;
  }
  mode =
      vt ? mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING : mode & ~ENABLE_VIRTUAL_TERMINAL_PROCESSING;
  SetConsoleMode(console, mode);
  if (code_page != 0) SetConsoleOutputCP(code_page);

  std::wstring line;
  for (int i = first; i < count; ++i) line += (i > first ? L" " : L"") + Quoted(words[i]);
  STARTUPINFOW startup;
  memset(&startup, 0, sizeof startup);
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process;
  if (!CreateProcessW(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &process)) {
    fputs("cannot start the program\n", report);
    return 2;
  }
  // While it runs, the cursor's row each time it shows something new: a line that a
  // program draws in place (a progress line) is seen there, not on the final screen.
  std::wstring seen;
  std::wstring watched;
  while (WaitForSingleObject(process.hProcess, 2) == WAIT_TIMEOUT) {
    CONSOLE_SCREEN_BUFFER_INFO now;
    if (!GetConsoleScreenBufferInfo(console, &now)) continue;
    const std::wstring row = Row(console, now, now.dwCursorPosition.Y);
    if (row.empty() || row == seen) continue;
    seen = row;
    watched += L"seen " + row + L"\n";
  }
  DWORD status = 0;
  GetExitCodeProcess(process.hProcess, &status);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);

  CONSOLE_SCREEN_BUFFER_INFO screen;
  GetConsoleScreenBufferInfo(console, &screen);
  std::wstring rows[kRows];
  int last = 0;
  for (SHORT y = 0; y < screen.dwSize.Y && y < kRows; ++y) {
    rows[y] = Row(console, screen, y);
    if (!rows[y].empty()) last = y + 1;
  }
  for (int y = 0; y < last; ++y) PutUtf8(report, rows[y]);
  for (size_t at = 0, end; (end = watched.find(L'\n', at)) != std::wstring::npos; at = end + 1)
    PutUtf8(report, watched.substr(at, end - at));
  fprintf(report, "cursor %d %d\nexit %lu\n", screen.dwCursorPosition.X, screen.dwCursorPosition.Y,
          (unsigned long)status);
  fclose(report);
  return 0;
}

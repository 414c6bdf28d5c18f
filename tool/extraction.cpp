#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "package/alloc.h"
#include "tool/velkat.h"

namespace {

// Set when the last character taken from standard input was not a line end: the rest
// of that answer's line is still waiting and must not count as the next answer.
bool g_answer_line_open = false;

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
// CON, PRN, AUX, NUL, COM1-COM9, LPT1-LPT9, CONIN$ and CONOUT$, alone or before a dot,
// in any case: Windows opens the device, not a file in the current directory.
bool DeviceName(const char* name) {
  static const char* const kDevices[] = {"con", "prn", "aux", "nul", "conin$", "conout$"};
  size_t stem = 0;
  while (name[stem] != '\0' && name[stem] != '.') ++stem;
  char lower[8];
  if (stem >= sizeof lower) return false;
  for (size_t i = 0; i < stem; ++i) lower[i] = (char)FoldAsciiLetter((unsigned char)name[i]);
  lower[stem] = '\0';
  for (const char* device : kDevices)
    if (strcmp(lower, device) == 0) return true;
  return stem == 4 && (strncmp(lower, "com", 3) == 0 || strncmp(lower, "lpt", 3) == 0) &&
         lower[3] >= '1' && lower[3] <= '9';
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

void DiscardAnswerLine() {
  if (!g_answer_line_open) return;
  int c;
  do c = getchar();
  while (c != '\n' && c != EOF);
  g_answer_line_open = false;
}

// The answer to the overwrite question: 'y', 'a', 'n' or 's'. End of input is 'n'.
char AskOverwrite() {
  for (;;) {
    DiscardAnswerLine();
    Print("File already exists. Overwrite (y/a/n/s)? ");
    const int c = getchar();
    if (c == EOF) return 'n';
    g_answer_line_open = c != '\n';
    const char answer = (char)(c | 0x20);
    if (answer == 'y' || answer == 'a' || answer == 'n' || answer == 's') return answer;
  }
}

// Copies the entry's first-language data to path. Everything is read before the output
// file is opened, so a package that cannot deliver the data leaves an existing file
// exactly as it was.
void CopyEntry(const FileEntry* entry, const char* path) {
  const uint32_t length = entry->data_lengths[0];
  unsigned char* data = static_cast<unsigned char*>(YatAllocLarge(length));
  if (data == nullptr) {
    Say("Error allocationg %d bytes.\n", (int)(int32_t)length);
    return;
  }
  if (!StreamSeek(g_tool.stream, entry->data_offsets[0]) ||
      StreamRead(g_tool.stream, data, length) != length) {
    Say("Error reading archive.\n");
    YatFreeLarge(data);
    return;
  }
  FILE* output = fopen(path, "wb");
  if (output == nullptr) {
    Say("Error opening file for writing.\n");
    YatFreeLarge(data);
    return;
  }
  // Unbuffered, so that a full disk shows in the write itself and not only in the
  // close, whose failure would come too late to be told.
  setvbuf(output, nullptr, _IONBF, 0);
  const bool written = fwrite(data, 1, length, output) == length;
  fclose(output);
  YatFreeLarge(data);
  if (!written) {
    Say("Error writing output file.\n");
    return;
  }
  Say("OK\n");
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
  for (int arg = 3; arg < g_tool.argc; ++arg) {
    const char* name = g_tool.argv[arg];
    const int index = FindFileEntry(name);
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
  return 0;
}

// The e and x commands: the loop over the names, the overwrite question, and the copy
// of an entry's data through the replace unit.
#include <stdarg.h>
#include <stdio.h>

#include "package/alloc.h"
#include "tool/input.h"
#include "tool/names.h"
#include "tool/replace.h"
#include "tool/velkat.h"

namespace {

// The copy buffer: reads this large go from the file straight into it, past the
// stream's blocks, and memory stays the same for any entry.
const size_t kCopyChunk = 256 * 1024;

// Set when the last character taken from standard input was not a line end: the rest
// of that answer's line is still waiting and must not count as the next answer.
bool g_answer_line_open = false;
// Once standard input has ended, every later question is answered n without reading.
bool g_input_ended = false;
// -1 until the first question, then whether standard input is a terminal.
int g_input_is_terminal = -1;

void Say(const char* format, ...) {
  if (SwitchOn('q')) return;
  va_list args;
  va_start(args, format);
  VPrint(format, args);
  va_end(args);
}

// --- Standard input --------------------------------------------------------------------

int ReadAnswerCharacter() {
  if (g_input_ended) return EOF;
  const int c = g_input_is_terminal == 1 ? ReadTypedByte() : getchar();
  if (c == EOF) g_input_ended = true;
  return c;
}

void DiscardAnswerLine() {
  if (!g_answer_line_open) return;
  g_answer_line_open = false;
  if (g_input_is_terminal == 1) {
    // Only what has been typed: after an answer ended by Ctrl+D the rest of its line
    // may never come, and waiting for it would keep the next question off the screen.
    for (;;) {
      const int c = TakeTypedByte();
      if (c == EOF) g_input_ended = true;
      if (c == EOF || c == kNothingTyped || c == '\n') return;
    }
  }
  int c;
  do c = ReadAnswerCharacter();
  while (c != '\n' && c != EOF);
}

// The answer to the overwrite question: 'y', 'a', 'n' or 's'. End of input is 'n'.
char AskOverwrite() {
  if (g_input_is_terminal < 0) g_input_is_terminal = InputIsTerminal() ? 1 : 0;
  for (;;) {
    DiscardAnswerLine();
    Print("File already exists. Overwrite (y/a/n/s)? ");
    const int c = ReadAnswerCharacter();
    if (c == EOF) return 'n';
    g_answer_line_open = c != '\n';
    const char answer = (char)(c | 0x20);
    if (answer == 'y' || answer == 'a' || answer == 'n' || answer == 's') return answer;
  }
}

// The entry's data into the temporary: in the kernel where it can, else through the
// buffer and the stream.
ReplaceStatus CopyData(Replacement* out, uint64_t offset, uint32_t length, unsigned char* buffer,
                       size_t buffer_size) {
  uint64_t done = 0;
  if (CopyIntoReplacement(out, StreamFileDescriptor(g_tool.stream), offset, length, &done)) {
    StreamSeek(g_tool.stream, (int64_t)(offset + done));
    return kReplaceDone;
  }
  if (!StreamSeek(g_tool.stream, (int64_t)(offset + done))) return kReplaceReadFailed;
  while (done < length) {
    const uint64_t left = length - done;
    const size_t part = left < buffer_size ? (size_t)left : buffer_size;
    if (StreamRead(g_tool.stream, buffer, part) != part) return kReplaceReadFailed;
    if (!WriteReplacement(out, buffer, part)) return kReplaceWriteFailed;
    done += part;
  }
  return kReplaceDone;
}

// The message of the step that ended the work on a name.
void Report(ReplaceStatus result) {
  switch (result) {
  case kReplaceDone: Say("OK\n"); break;
  case kReplaceReadFailed: Say("Error reading archive.\n"); break;
  case kReplaceWriteFailed: Say("Error writing output file.\n"); break;
  case kReplaceOpenFailed: Say("Error opening file for writing.\n"); break;
  }
}

// Copies the entry's first-language data to a file named path, replacing what stands
// there only when every byte has been written.
void CopyEntry(const FileEntry* entry, const char* path) {
  const uint32_t length = entry->data_lengths[0];
  const uint64_t offset = entry->data_offsets[0];
  const int64_t package_size = StreamSize(g_tool.stream);
  // Data the package does not hold is known before anything is touched; a package that
  // shrinks later shows as a short read below.
  if (length != 0 && package_size >= 0 && offset + length > (uint64_t)package_size) {
    Say("Error reading archive.\n");
    return;
  }
  Replacement out;
  ReplaceStatus result = BeginReplacement(&out, path);
  if (result != kReplaceDone) {
    Report(result);
    return;
  }
  const size_t buffer_size = length < kCopyChunk ? (size_t)length : kCopyChunk;
  unsigned char* buffer = static_cast<unsigned char*>(YatAlloc(buffer_size));
  if (buffer == nullptr) {
    RollbackReplacement(&out);
    Say("Error allocationg %d bytes.\n", (int)buffer_size);
    return;
  }
  result = CopyData(&out, offset, length, buffer, buffer_size);
  if (result == kReplaceDone)
    result = CommitReplacement(&out, path);
  else
    RollbackReplacement(&out);
  YatFree(buffer);
  Report(result);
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
  g_answer_line_open = false;
  g_input_ended = false;
  g_input_is_terminal = -1;
  StartReplacing();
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
    if (!overwrite_all && NameExists(name)) {
      const char answer = AskOverwrite();
      if (answer == 'n' || answer == 's') continue;
      if (answer == 'a') overwrite_all = true;
    }
    CopyEntry(entry, name);
  }
  StopReplacing();
  return 0;
}

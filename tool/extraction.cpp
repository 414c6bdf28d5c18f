// The e and x commands: the loop over the names, the overwrite question, and the copy
// of an entry's data through the replace unit.
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "package/alloc.h"
#include "system/console.h"
#include "system/names.h"
#include "system/replace.h"
#include "system/terminal.h"
#include "tool/name_index.h"
#include "tool/velkat.h"

namespace {

// The copy buffer: reads this large go from the file straight into it, past the
// stream's blocks, and memory stays the same for any entry.
const size_t kCopyChunk = 256 * 1024;
// On a terminal an entry this large shows how far its copy has come, at most this often.
const uint32_t kProgressFrom = 64u << 20;
const uint64_t kProgressEveryMs = 100;
// The kernel copies an entry with progress in pieces of this size, a multiple of the page.
const uint32_t kProgressPiece = 16u << 20;

// What the questions of one run have taken from standard input.
struct Answers {
  // The last character taken was not a line end: the rest of that answer's line is
  // still waiting and must not count as the next answer.
  bool line_open;
  // Once standard input has ended, every later question is answered n without reading.
  bool ended;
  // -1 until the first question, then whether standard input is a terminal.
  int is_terminal;
};

// The percentage shown after "Unpacking NAME ... " while a large entry is copied: four
// characters, rewritten in place with backspaces and erased before the result, so that
// the finished line reads as it does without it.
struct Progress {
  bool on;
  int shown; // the percentage on the screen, -1 for none
  uint64_t shown_at;
};

void ShowProgress(Progress* progress, uint64_t done, uint64_t length) {
  if (!progress->on || length == 0) return;
  const int percent = (int)(done * 100 / length);
  const uint64_t now = ClockMilliseconds();
  if (progress->shown >= 0 &&
      (percent == progress->shown || now - progress->shown_at < kProgressEveryMs))
    return;
  Print("%s%3d%%", progress->shown >= 0 ? "\b\b\b\b" : "", percent);
  progress->shown = percent;
  progress->shown_at = now;
}

void EraseProgress(const Progress* progress) {
  static const char kErase[] = "\b\b\b\b    \b\b\b\b";
  if (progress->on && progress->shown >= 0) Print("%s", kErase);
}

// One run of the command.
struct Run {
  const Package* package;
  PackageStream* stream;
  bool quiet;
  bool on_terminal;
  bool overwrite_all;
  Answers answers;
  // The copy buffer, kept for the whole run and grown when an entry needs more, up to
  // kCopyChunk: a run of many small files allocates it once.
  unsigned char* buffer;
  size_t buffer_size;
};

// A buffer of at least size bytes in run->buffer; false when it cannot be had.
bool GrowBuffer(Run* run, size_t size) {
  if (size <= run->buffer_size && run->buffer != nullptr) return true;
  unsigned char* grown = static_cast<unsigned char*>(YatAlloc(size));
  if (grown == nullptr) return false;
  YatFree(run->buffer);
  run->buffer = grown;
  run->buffer_size = size;
  return true;
}

// A message that ends its line; silent with q.
void Say(const Run* run, const char* format, ...) {
  if (run->quiet) return;
  va_list args;
  va_start(args, format);
  VPrint(format, args);
  va_end(args);
}

// A message holding one name from the package, at its "%s": the name shown as the
// terminal may show it (its control bytes as '?'), as stored anywhere else. It does not
// end its line ("Unpacking NAME ... ") and is not flushed: on a terminal it goes out
// with the rest of the line, the question or the progress, one write per file.
void SayName(const Run* run, const char* format, const char* name) {
  if (run->quiet) return;
  const char* hole = strstr(format, "%s");
  fwrite(format, 1, (size_t)(hole - format), stdout);
  PrintName(name, 0);
  fwrite(hole + 2, 1, strlen(hole + 2), stdout);
}

// --- Standard input --------------------------------------------------------------------

int ReadAnswerCharacter(Answers* answers) {
  if (answers->ended) return EOF;
  const int c = answers->is_terminal == 1 ? ReadTypedByte() : getchar();
  if (c == EOF) answers->ended = true;
  return c;
}

void DiscardAnswerLine(Answers* answers) {
  if (!answers->line_open) return;
  answers->line_open = false;
  if (answers->is_terminal == 1) {
    // Only what has been typed: after an answer ended by Ctrl+D the rest of its line
    // may never come, and waiting for it would keep the next question off the screen.
    for (;;) {
      const int c = TakeTypedByte();
      if (c == EOF) answers->ended = true;
      if (c == EOF || c == kNothingTyped || c == '\n') return;
    }
  }
  int c;
  do c = ReadAnswerCharacter(answers);
  while (c != '\n' && c != EOF);
}

// The answer to the overwrite question: 'y', 'a', 'n' or 's'. End of input is 'n'.
char AskOverwrite(Answers* answers) {
  if (answers->is_terminal < 0) answers->is_terminal = InputIsTerminal() ? 1 : 0;
  for (;;) {
    DiscardAnswerLine(answers);
    Print("File already exists. Overwrite (y/a/n/s)? ");
    const int c = ReadAnswerCharacter(answers);
    if (c == EOF) return 'n';
    answers->line_open = c != '\n';
    const char answer = (char)(c | 0x20);
    if (answer == 'y' || answer == 'a' || answer == 'n' || answer == 's') return answer;
  }
}

// --- The copy --------------------------------------------------------------------------

// The entry's data into the temporary: in the kernel where it can, else through the
// buffer and the stream.
ReplaceStatus CopyData(PackageStream* stream, Replacement* out, uint64_t offset, uint32_t length,
                       unsigned char* buffer, size_t buffer_size, Progress* progress) {
  uint64_t done = 0;
  ShowProgress(progress, 0, length);
  const int source = StreamFileDescriptor(stream);
  bool in_kernel = true;
  do {
    const uint64_t left = length - done;
    const uint32_t piece = progress->on && left > kProgressPiece ? kProgressPiece : (uint32_t)left;
    uint64_t copied = 0;
    in_kernel = CopyIntoReplacement(out, source, offset + done, piece, &copied);
    done += copied;
    ShowProgress(progress, done, length);
  } while (in_kernel && done < length);
  if (in_kernel) {
    StreamSeek(stream, (int64_t)(offset + done));
    return kReplaceDone;
  }
  if (!StreamSeek(stream, (int64_t)(offset + done))) return kReplaceReadFailed;
  while (done < length) {
    const uint64_t left = length - done;
    const size_t part = left < buffer_size ? (size_t)left : buffer_size;
    if (StreamRead(stream, buffer, part) != part) return kReplaceReadFailed;
    if (!WriteReplacement(out, buffer, part)) return kReplaceWriteFailed;
    done += part;
    ShowProgress(progress, done, length);
  }
  return kReplaceDone;
}

// The message of the step that ended the work on a name.
void Report(const Run* run, ReplaceStatus result) {
  switch (result) {
  case kReplaceDone: Say(run, "OK\n"); break;
  case kReplaceReadFailed: Say(run, "Error reading archive.\n"); break;
  case kReplaceWriteFailed: Say(run, "Error writing output file.\n"); break;
  case kReplaceOpenFailed: // the name cannot be replaced, or the finished file not named
  case kReplaceRenameFailed: Say(run, "Error opening file for writing.\n"); break;
  }
}

// Copies the entry's first-language data to a file named path, replacing what stands
// there only when every byte has been written.
void CopyEntry(Run* run, const FileEntry* entry, const char* path) {
  const uint32_t length = entry->data_lengths[0];
  const uint64_t offset = entry->data_offsets[0];
  const int64_t package_size = StreamSize(run->stream);
  // Data the package does not hold is known before anything is touched; a package that
  // shrinks later shows as a short read below.
  if (length != 0 && package_size >= 0 && offset + length > (uint64_t)package_size) {
    Say(run, "Error reading archive.\n");
    return;
  }
  Replacement out;
  ReplaceStatus result = BeginReplacement(&out, kCurrentFolder, path);
  if (result != kReplaceDone) {
    Report(run, result);
    return;
  }
  const size_t wanted = length < kCopyChunk ? (size_t)length : kCopyChunk;
  if (!GrowBuffer(run, wanted)) {
    RollbackReplacement(&out);
    Say(run, "Error allocationg %u bytes.\n", (unsigned)wanted);
    return;
  }
  Progress progress = {run->on_terminal && !run->quiet && length >= kProgressFrom, -1, 0};
  result = CopyData(run->stream, &out, offset, length, run->buffer, wanted, &progress);
  if (result == kReplaceDone)
    result = CommitReplacement(&out, kCurrentFolder, path);
  else
    RollbackReplacement(&out);
  EraseProgress(&progress);
  Report(run, result);
}

} // namespace

int ExtractNames(const Package* package, PackageStream* stream, int name_count,
                 const char* const* names, ExtractSwitches switches) {
  Run run = {package,
             stream,
             switches.quiet,
             switches.on_terminal,
             switches.quiet || switches.yes,
             {false, false, -1},
             nullptr,
             0};
  NameIndex lookup;
  InitNameIndex(&lookup);
  StartReplacing("velkat");
  for (int n = 0; n < name_count; ++n) {
    const char* name = names[n];
    const int index = FindFileEntry(package, &lookup, name);
    if (index < 0) {
      Say(&run, "Cannot find file %s\n", name);
      continue;
    }
    if (!PlainFileName(name)) {
      Say(&run, "Cannot extract %s: not a plain file name.\n", name);
      continue;
    }
    const FileEntry* entry = &package->files[index];
    SayName(&run, "Unpacking %s ... ", BaseName(entry->dest_name));
    if (!run.overwrite_all && NameExists(kCurrentFolder, name)) {
      const char answer = AskOverwrite(&run.answers);
      if (answer == 'n' || answer == 's') continue;
      if (answer == 'a') run.overwrite_all = true;
    }
    CopyEntry(&run, entry, name);
  }
  StopReplacing();
  FreeNameIndex(&lookup);
  YatFree(run.buffer);
  return 0;
}

int ExtractFiles() {
  const ExtractSwitches switches = {SwitchOn('q'), SwitchOn('y'), OutputIsTerminal()};
  return ExtractNames(g_tool.package, g_tool.stream, g_tool.argc > 3 ? g_tool.argc - 3 : 0,
                      g_tool.argv + 3, switches);
}

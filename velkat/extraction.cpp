// The e and x commands: the loop over the names, the overwrite question, and each
// entry's data copied into a replacement of the file it names.
#include <stdarg.h>
#include <stdio.h>

#include "package/name_index.h"
#include "system/copy.h"
#include "system/folders.h"
#include "system/names.h"
#include "system/replace.h"
#include "system/terminal.h"
#include "velkat/edge.h"
#include "velkat/velkat.h"

namespace {

// What the questions of one run have taken from standard input.
struct Answers {
  // The last character taken was not a line end: the rest of that answer's line is
  // still waiting and must not count as the next answer.
  bool line_open;
  // Once standard input has ended, every later question is answered n without reading.
  bool ended;
  // -1 until the first question, then whether standard input is read as it is typed.
  int as_typed;
};

// One run of the command.
struct Run {
  const Package* package;
  PackageStream* stream;
  ReplaceFolder folder; // the current folder, held for the run
  bool quiet;
  bool on_terminal;
  bool overwrite_all;
  Answers answers;
  CopyBuffer buffer;
};

// A message that ends its line; silent with q.
void Say(const Run* run, const char* format, ...) {
  if (run->quiet) return;
  va_list args;
  va_start(args, format);
  VPrint(format, args);
  va_end(args);
}

// "Unpacking NAME ... ", the entry's own name shown as the terminal may show it (its
// control bytes as '?'), as stored anywhere else. It does not end its line and is not
// flushed: on a terminal it goes out with the rest of the line, the question or the
// progress, one write per file.
void SayUnpacking(const Run* run, const char* name) {
  if (run->quiet) return;
  PrintText("Unpacking ", 10);
  PrintName(name, 0);
  PrintText(" ... ", 5);
}

// --- Standard input --------------------------------------------------------------------

int ReadAnswerCharacter(Answers* answers) {
  if (answers->ended) return EOF;
  const int c = answers->as_typed == 1 ? ReadTypedByte() : getchar();
  if (c == EOF) answers->ended = true;
  return c;
}

void DiscardAnswerLine(Answers* answers) {
  if (!answers->line_open) return;
  answers->line_open = false;
  if (answers->as_typed == 1) {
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
  if (answers->as_typed < 0) answers->as_typed = InputReadAsTyped() ? 1 : 0;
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

// The message of the step that ended the work on a name.
void Report(const Run* run, ReplaceStatus result) {
  switch (result) {
  case kReplaceDone: Say(run, "OK\n"); break;
  case kReplaceReadFailed: Say(run, "Error reading archive.\n"); break;
  case kReplaceWriteFailed: Say(run, "Error writing output file.\n"); break;
  case kReplaceOpenFailed: // the name cannot be replaced, or the finished file not named
  case kReplaceExists:     // not asked for here: velkat replaces what stands at a name
  case kReplaceRenameFailed: Say(run, "Error opening file for writing.\n"); break;
  }
}

// Copies the entry's first-language data to a file named path in the run's folder,
// replacing what stands there only when every byte has been written.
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
  ReplaceStatus result = BeginReplacement(&out, run->folder, path);
  if (result != kReplaceDone) {
    Report(run, result);
    return;
  }
  const size_t wanted = length < kCopyChunk ? (size_t)length : kCopyChunk;
  if (!GrowCopyBuffer(&run->buffer, wanted)) {
    RollbackReplacement(&out);
    Say(run, "Error allocationg %u bytes.\n", (unsigned)wanted);
    return;
  }
  CopyProgress progress = ProgressFor(run->on_terminal && !run->quiet, length);
  result = CopyPackageData(run->stream, &out, offset, length, run->buffer.bytes, wanted, &progress);
  if (result == kReplaceDone)
    result = CommitReplacement(&out, run->folder, path);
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
             HoldCurrentFolder(),
             switches.quiet,
             switches.on_terminal,
             switches.quiet || switches.yes,
             {false, false, -1},
             {nullptr, 0}};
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
    SayUnpacking(&run, BaseName(entry->dest_name));
    // The name as the command line gave it, in the door's form (on Windows from the ANSI
    // code page to UTF-8), once; one that cannot be is no name the door can make.
    char door_name[kDoorNameSize];
    if (!DoorName(name, door_name, sizeof door_name)) door_name[0] = '\0';
    if (!run.overwrite_all && door_name[0] != '\0' && NameExists(run.folder, door_name)) {
      const char answer = AskOverwrite(&run.answers);
      if (answer == 'n' || answer == 's') continue;
      if (answer == 'a') run.overwrite_all = true;
    }
    CopyEntry(&run, entry, door_name);
  }
  StopReplacing();
  CloseFolder(run.folder);
  FreeNameIndex(&lookup);
  FreeCopyBuffer(&run.buffer);
  return 0;
}

int ExtractFiles() {
  const ExtractSwitches switches = {SwitchOn('q'), SwitchOn('y'), OutputIsTerminal()};
  return ExtractNames(g_velkat.package, g_velkat.stream, g_velkat.argc > 3 ? g_velkat.argc - 3 : 0,
                      g_velkat.argv + 3, switches);
}

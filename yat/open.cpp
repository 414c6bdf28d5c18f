// Opening and loading a package, and the loader's reason for refusing one in words.
#include "yat/open.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>

#include "package/alloc.h"
#include "yat/messages.h"

namespace {

// What the loader was reading, as the subject of a sentence; plural when it is.
struct StepWords {
  const char* text; // may hold one %u, the record or requisite from 1
  bool plural;
};

// The texts here serve as printf formats in DescribeLoadFailure, so a percent sign in a new one
// must belong to its single %u or be doubled. A step outside the enumerators falls through to the
// plain "the package".
StepWords WordsOfStep(LoadStep step) {
  switch (step) {
  case kLoadStepPackage: return {"the package's model", false};
  case kLoadStepHeader: return {"the header", false};
  case kLoadStepLanguages: return {"the language table", false};
  case kLoadStepFileSection: return {"the file records", true};
  case kLoadStepFileRecord: return {"file record %u", false};
  case kLoadStepSourceName: return {"the source name of file record %u", false};
  case kLoadStepDestName: return {"the destination name of file record %u", false};
  case kLoadStepDataTables: return {"the data lengths and offsets of file record %u", true};
  case kLoadStepRequisiteSection: return {"the requisite records", true};
  case kLoadStepRequisiteRecord: return {"requisite %u", false};
  case kLoadStepRequisiteNames: return {"the name of requisite %u", false};
  case kLoadStepComponentNames: return {"the component name", false};
  }
  return {"the package", false};
}

// A failed read outranks the problem the loader recorded, since a count of missing bytes says
// nothing about the file when the system could not deliver them. That wording fits singular and
// plural subjects alike, as do the ones below that ignore plural.
const char* WordsOfProblem(LoadProblem problem, bool plural, bool read_failed) {
  if (read_failed) return "could not be read: a read of the file failed";
  switch (problem) {
  case kLoadProblemNone: return plural ? "are sound" : "is sound";
  case kLoadProblemPastEnd:
    return plural ? "lie past the end of the file" : "lies past the end of the file";
  case kLoadProblemShortRead:
    return plural ? "are cut short: the file ends inside them"
                  : "is cut short: the file ends inside it";
  case kLoadProblemEmptyRead:
    return plural ? "are empty" : "is empty: the header gives 0 languages";
  case kLoadProblemOverBudget: return "would take more memory than a package of this size may";
  case kLoadProblemNoMemory: return "could not be held: out of memory";
  case kLoadProblemTell: return "could not be located: telling the position failed";
  case kLoadProblemSeek: return "could not be reached: seeking failed";
  }
  return "could not be read";
}

} // namespace

// Builds the sentence in two parts, subject then predicate, both agreeing through step.plural. For
// kLoadStepDataTables with index 0 and kLoadProblemPastEnd it gives "the data lengths and offsets
// of file record 1 lie past the end of the file".
void DescribeLoadFailure(const LoadFailure* failure, bool read_failed, char* text, size_t size) {
  const StepWords step = WordsOfStep(failure->step);
  char subject[96];
  // The number is passed for every step; printf ignores it where the text has no %u. The longest
  // subject, with a ten-digit number, takes 54 characters of the 96.
  snprintf(subject, sizeof subject, step.text, (unsigned)failure->index + 1u);
  snprintf(text, size, "%s %s", subject,
           WordsOfProblem(failure->problem, step.plural, read_failed));
}

namespace {

const char* WordsOfNotAFile(NotAPackageFile kind) {
  switch (kind) {
  case kIsAFifo:
    return "it is a FIFO (a named pipe), which yat does not wait on; give - to read a package "
           "from standard input, or save it to a file first";
  case kIsASocket: return "it is a socket, not a file";
  case kIsACharacterDevice: return "it is a character device, not a file";
  case kIsAFile: break;
  }
  return "it is not a file";
}

void DescribeOpenTrouble(const PackageTrouble* trouble, char* text, size_t size) {
  // The order decides which reason wins: words about standard input first, joined by the system's
  // reason if there is one, then the kind of thing at the path, and errno's text alone last.
  if (trouble->input != nullptr && trouble->error != 0)
    snprintf(text, size, "cannot be opened: %s: %s", trouble->input, strerror(trouble->error));
  else if (trouble->input != nullptr)
    snprintf(text, size, "cannot be opened: %s", trouble->input);
  else if (trouble->not_file != kIsAFile)
    snprintf(text, size, "cannot be opened: %s", WordsOfNotAFile(trouble->not_file));
  else
    snprintf(text, size, "cannot be opened: %s", strerror(trouble->error));
}

// The farthest that a package's offsets reach: what standard input may bring.
const uint64_t kStandardInputMost = (uint64_t)1 << 32;

// Standard input as a package: the file it is, or what it delivers, copied into a file
// without a name, so that it is read as any package is. Null with *trouble saying why.
FILE* OpenStandardInput(PackageTrouble* trouble) {
  // Relies on trouble having been cleared by OpenPackage: a non-null input is what marks failure
  // throughout this function.
  bool terminal = false;
  FILE* file = StandardInputAsFile(&terminal);
  if (file != nullptr) return file;
  if (terminal) {
    trouble->input = "standard input is a terminal; send a package in through a pipe";
    return nullptr;
  }
  FILE* spool = OpenUnnamedFile(&trouble->error);
  enum { kPiece = 64 * 1024 };
  // A null buffer stands for either failure, no spool or no memory; the check of spool below tells
  // them apart.
  char* buffer = spool != nullptr ? static_cast<char*>(YatAlloc(kPiece)) : nullptr;
  if (buffer == nullptr) {
    trouble->input = "standard input cannot be held: no file for it";
    if (spool != nullptr) {
      trouble->input = "standard input cannot be held: out of memory";
      fclose(spool);
    }
    return nullptr;
  }
  uint64_t held = 0;
  for (;;) {
    // A short count is still copied; the end or an error shows as a count of 0 on a later turn,
    // where ferror separates the two. Empty input thus yields an empty spool, left for the loader
    // to judge.
    const size_t got = fread(buffer, 1, kPiece, stdin);
    if (got == 0) {
      if (ferror(stdin)) {
        trouble->error = errno;
        trouble->input = "standard input could not be read";
      }
      break;
    }
    // Tested before the write, so the spool never outgrows the limit. Exactly 4 GiB passes: with 4
    // GiB - 65536 held, a piece of 65536 is taken, and one byte more is refused.
    if (held + got > kStandardInputMost) {
      trouble->input =
          "standard input holds more than 4 GiB, farther than a package's offsets reach";
      break;
    }
    if (fwrite(buffer, 1, got, spool) != got) {
      trouble->error = errno;
      trouble->input = "standard input cannot be held: writing its copy failed";
      break;
    }
    held += got;
  }
  YatFree(buffer);
  // fwrite may leave bytes in stdio's buffer, so a full disk can show up only at this flush. It is
  // skipped after an earlier trouble, whose reason then stands.
  if (trouble->input == nullptr && fflush(spool) != 0) {
    trouble->error = errno;
    trouble->input = "standard input cannot be held: writing its copy failed";
  }
  if (trouble->input != nullptr) {
    fclose(spool);
    return nullptr;
  }
  // Writing left the position at the end, and the package is to be read from its first byte.
  rewind(spool);
  return spool;
}

} // namespace

void DescribeTrouble(const PackageTrouble* trouble, char* text, size_t size) {
  switch (trouble->kind) {
  case kTroubleNone: snprintf(text, size, "is sound"); return;
  case kTroubleOpen: DescribeOpenTrouble(trouble, text, size); return;
  case kTroubleLoad: {
    // The 16 bytes held back are the length of "cannot be read: ", so words of up to 239
    // characters fit text whole when size is kTroubleTextSize.
    char words[kTroubleTextSize - 16];
    DescribeLoadFailure(&trouble->failure, trouble->read_failed, words, sizeof words);
    snprintf(text, size, "cannot be read: %s", words);
    return;
  }
  case kTroubleNotPackage: {
    // The prefix here is 28 characters, within the 32 held back.
    char words[kTroubleTextSize - 32];
    DescribeDetection(&trouble->detection, words, sizeof words);
    snprintf(text, size, "is no EPOC install package: %s", words);
    return;
  }
  }
}

bool OpenPackage(const char* path, OpenedPackage* opened, PackageTrouble* trouble, bool outline) {
  // Clearing first lets ClosePackage be called after any failure, and gives trouble its starting
  // state of no kind, no error and no input.
  memset(opened, 0, sizeof *opened);
  memset(trouble, 0, sizeof *trouble);
  opened->path = path;
  FILE* file = strcmp(path, "-") == 0 ? OpenStandardInput(trouble)
                                      : OpenPackageFile(path, &trouble->error, &trouble->not_file);
  PackageStream* stream = file != nullptr ? OpenStreamOnFile(file) : nullptr;
  if (stream == nullptr) {
    trouble->kind = kTroubleOpen;
    // With a file in hand, the missing stream is the failure, and it is reported as lack of
    // memory.
    if (file != nullptr) trouble->error = ENOMEM;
    // Windows refuses a name with a wildcard as invalid: here a pattern that matched
    // no file, which is what the user needs to hear.
    if (trouble->error == EINVAL && strpbrk(path, "*?") != nullptr) trouble->error = ENOENT;
    return false;
  }
  Package* package = outline ? LoadPackageOutline(stream, &trouble->failure)
                             : LoadPackageTellingWhy(stream, &trouble->failure);
  if (package == nullptr) {
    trouble->kind = kTroubleLoad;
    // Taken before the detection below uses the stream, so it tells of the load alone.
    trouble->read_failed = StreamError(stream) != 0;
    // Asked after the load, so that a stream is read from its start once.
    if (!trouble->read_failed) DetectFromStream(stream, &trouble->detection);
    // After a failed read the detection is still all zero, so known is false and the trouble stays
    // kTroubleLoad: an unreadable file is not called a foreign one. A file the detection would
    // take but the loader refused stays kTroubleLoad too.
    if (trouble->detection.known && !trouble->detection.detected)
      trouble->kind = kTroubleNotPackage;
    CloseStream(stream);
    return false;
  }
  // Only here does opened take over the stream and model; on the failures above its pointers stay
  // null.
  opened->stream = stream;
  opened->package = package;
  opened->size = StreamSize(stream);
  DetectFromHeader(package->header, &opened->detection);
  return true;
}

// The result tells only whether the package loaded. A caller getting true must still look at
// trouble->kind, and must close opened in either case of it.
bool OpenLoadableOrSay(const char* path, OpenedPackage* opened, PackageTrouble* trouble,
                       bool outline) {
  const bool loaded = OpenPackage(path, opened, trouble, outline);
  if (loaded && !opened->detection.detected) {
    trouble->kind = kTroubleNotPackage;
    trouble->detection = opened->detection;
  }
  if (trouble->kind != kTroubleNone) {
    char text[kTroubleTextSize];
    DescribeTrouble(trouble, text, sizeof text);
    // The text goes in as an argument, not as the format, so a percent sign in it is printed as it
    // is.
    SayAbout(path, "%s", text);
  }
  return loaded;
}

bool OpenPackageOrSay(const char* path, OpenedPackage* opened, PackageTrouble* trouble,
                      bool outline) {
  // Both conditions are needed: a file that loads but is not detected returns true with
  // kTroubleNotPackage. ClosePackage then releases what was loaded, and after a failed load finds
  // null pointers.
  if (OpenLoadableOrSay(path, opened, trouble, outline) && trouble->kind == kTroubleNone)
    return true;
  ClosePackage(opened);
  return false;
}

void ClosePackage(OpenedPackage* opened) {
  FreePackage(opened->package);
  if (opened->stream != nullptr) CloseStream(opened->stream);
  // Cleared so that a second close does not release the same model and stream again; path, size
  // and detection keep their values.
  opened->package = nullptr;
  opened->stream = nullptr;
}

// Opening and loading a package, and the loader's reason for refusing one in words.
#include "yat/open.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include "yat/messages.h"

namespace {

// What the loader was reading, as the subject of a sentence; plural when it is.
struct StepWords {
  const char* text; // may hold one %u, the record or requisite from 1
  bool plural;
};

// The text becomes a printf format in DescribeLoadFailure, which supplies one unsigned number, so
// it may hold no conversion but a single %u.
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
  // Outside the switch, so that a step without a case still gets a subject.
  return {"the package", false};
}

// Gives the rest of the sentence, with its verb matching the subject's number. A failed read comes
// before the problem: it may look to the loader like a short file, and the message would then
// blame the package for a fault of the disk.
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

void DescribeLoadFailure(const LoadFailure* failure, bool read_failed, char* text, size_t size) {
  const StepWords step = WordsOfStep(failure->step);
  char subject[96];
  // The index counts from 0 and is shown from 1. It is passed for every step; printf ignores it
  // where the text has no %u. Index 2 at the destination name gives "the destination name of file
  // record 3".
  snprintf(subject, sizeof subject, step.text, (unsigned)failure->index + 1u);
  snprintf(text, size, "%s %s", subject,
           WordsOfProblem(failure->problem, step.plural, read_failed));
}

void DescribeTrouble(const PackageTrouble* trouble, char* text, size_t size) {
  switch (trouble->kind) {
  case kTroubleNone: snprintf(text, size, "is sound"); return;
  case kTroubleOpen: snprintf(text, size, "cannot be opened: %s", strerror(trouble->error)); return;
  case kTroubleLoad: {
    // The 16 bytes held back are the length of "cannot be read: ", so the prefix and the longest
    // words still fit in kTroubleTextSize.
    char words[kTroubleTextSize - 16];
    DescribeLoadFailure(&trouble->failure, trouble->read_failed, words, sizeof words);
    snprintf(text, size, "cannot be read: %s", words);
    return;
  }
  }
}

// On success the stream and the model belong to *opened until ClosePackage. The path is borrowed,
// not copied, so it must outlive *opened.
bool OpenPackage(const char* path, OpenedPackage* opened, PackageTrouble* trouble) {
  // Cleared before anything can fail, so each false return leaves null pointers behind.
  memset(opened, 0, sizeof *opened);
  memset(trouble, 0, sizeof *trouble);
  opened->path = path;
  // A directory opens for reading on some systems, and then fails its first read.
  struct stat info;
  // A stat that fails is passed over: the open below then meets the same path and supplies the
  // reason.
  if (stat(path, &info) == 0 && (info.st_mode & S_IFMT) == S_IFDIR) {
    trouble->kind = kTroubleOpen;
    trouble->error = EISDIR;
    return false;
  }
  // Cleared so that a value found after a failed open comes from that open and not from an earlier
  // call. If none was set, the failure is reported as lack of memory.
  errno = 0;
  PackageStream* stream = OpenFileStream(path);
  if (stream == nullptr) {
    trouble->kind = kTroubleOpen;
    trouble->error = errno != 0 ? errno : ENOMEM;
    // Windows refuses a name with a wildcard as invalid: here a pattern that matched
    // no file, which is what the user needs to hear.
    if (trouble->error == EINVAL && strpbrk(path, "*?") != nullptr) trouble->error = ENOENT;
    return false;
  }
  Package* package = LoadPackageTellingWhy(stream, &trouble->failure);
  if (package == nullptr) {
    trouble->kind = kTroubleLoad;
    // Has to be asked before CloseStream, after which the stream can no longer be used.
    trouble->read_failed = StreamError(stream) != 0;
    CloseStream(stream);
    return false;
  }
  // Handed over only once the load has succeeded; until then this function closes the stream
  // itself.
  opened->stream = stream;
  opened->package = package;
  opened->size = StreamSize(stream);
  return true;
}

// The trouble stays filled in after the message, so a caller can report it again in another form,
// as ListOne does for JSON.
bool OpenPackageOrSay(const char* path, OpenedPackage* opened, PackageTrouble* trouble) {
  if (OpenPackage(path, opened, trouble)) return true;
  char text[kTroubleTextSize];
  DescribeTrouble(trouble, text, sizeof text);
  SayAbout(path, "%s", text);
  return false;
}

void ClosePackage(OpenedPackage* opened) {
  FreePackage(opened->package);
  if (opened->stream != nullptr) CloseStream(opened->stream);
  // Nulling both pointers keeps a second call from closing the stream or freeing the model twice.
  opened->package = nullptr;
  opened->stream = nullptr;
}

// Replacing one file of the current directory so that a failure never damages it.
//
// The data goes to a temporary beside the target, which takes the target's name only
// once every byte is written. A Replacement is in one of three states:
//   inactive  before BeginReplacement, or after it failed: no file exists for it;
//   active    BeginReplacement made the temporary and put it on the list of live
//             temporaries, which the handler of a signal (a console event on Windows)
//             that ends the run removes;
//   gone      CommitReplacement or RollbackReplacement took it off the list: the
//             temporary has the target's name, or is removed.
// WriteReplacement and CopyIntoReplacement need an active one and leave it active;
// Commit and Rollback need an active one and leave it gone, whatever they report.
// StartReplacing comes once before the first Begin of a run, StopReplacing after the
// last Commit or Rollback. One file per system holds the calls below.
#ifndef YAT_TOOL_REPLACE_H
#define YAT_TOOL_REPLACE_H

#include <stddef.h>
#include <stdint.h>

enum ReplaceStatus { kReplaceDone, kReplaceReadFailed, kReplaceWriteFailed, kReplaceOpenFailed };

struct Replacement {
  intptr_t handle; // the temporary's descriptor or handle while active
  bool keep_mode;  // a file whose permission bits the new one takes over
  unsigned mode;
};

// Guards the temporaries of a run against the signals (console events) that end it.
void StartReplacing();
void StopReplacing();

// Whether anything stands at the name, for the overwrite question. Opens nothing; a
// dangling link counts as nothing.
bool NameExists(const char* name);

// Checks what stands at the name and creates the temporary: kReplaceDone and active,
// or kReplaceOpenFailed and inactive.
ReplaceStatus BeginReplacement(Replacement* replacement, const char* name);
// Appends the bytes; false when a write failed.
bool WriteReplacement(Replacement* replacement, const unsigned char* bytes, size_t size);
// Copies in the kernel from the file open as source, starting at offset, where the
// system can; true when all length bytes went. Leaves in *done how much it copied: a
// stop hands the rest to WriteReplacement, which tells a short read from a failed write.
bool CopyIntoReplacement(Replacement* replacement, int source, uint64_t offset, uint32_t length,
                         uint64_t* done);
// The temporary takes the name: kReplaceDone, or the step that failed.
ReplaceStatus CommitReplacement(Replacement* replacement, const char* name);
// Removes the temporary; the target stays as it was.
void RollbackReplacement(Replacement* replacement);

#endif

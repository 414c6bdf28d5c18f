// Replacing one file of the current directory so that a failure never damages it.
//
// The data goes to a temporary beside the target, which takes the target's name only
// once every byte is written. A Replacement is in one of three states:
//   inactive  before BeginReplacement, or after it failed: no file exists for it;
//   active    BeginReplacement made the temporary and put it on the list of live
//             temporaries, which the handler of a signal (a console event on Windows)
//             that ends the run removes; a new file on Linux is a file without a name
//             until the commit, which needs no list: it goes with the process;
//   gone      CommitReplacement or RollbackReplacement took it off the list: the
//             temporary has the target's name, or is removed.
// WriteReplacement and CopyIntoReplacement need an active one and leave it active;
// Commit and Rollback need an active one and leave it gone, whatever they report.
// StartReplacing comes once before the first Begin of a run, StopReplacing after the
// last Commit or Rollback. One file per system holds the calls below.
#ifndef YAT_SYSTEM_REPLACE_H
#define YAT_SYSTEM_REPLACE_H

#include <stddef.h>
#include <stdint.h>

enum ReplaceStatus { kReplaceDone, kReplaceReadFailed, kReplaceWriteFailed, kReplaceOpenFailed };

struct Replacement {
  intptr_t handle; // the temporary's descriptor or handle while active
  bool unnamed;    // a file without a name yet (Linux), which no signal leaves behind
  bool replacing;  // something stands at the name: flushed before it is replaced
  bool keep_owner; // a file whose owner and group (on Windows: security descriptor,
                   // attributes and short name) the new one takes over
  unsigned mode;   // the permission bits the new file gets at the commit
  unsigned owner;
  unsigned group;
  unsigned attributes; // Windows: the old file's attributes, set on the new one
};

// Guards the temporaries of a run against the signals (console events) that end it.
void StartReplacing();
void StopReplacing();

// Whether anything stands at the name, for the overwrite question. Opens nothing; a
// dangling link counts as nothing.
bool NameExists(const char* name);

// Checks what stands at the name (nothing, a regular file the user may write, or a
// symbolic link; anything else is refused) and creates the temporary, readable and
// writable by its owner alone: kReplaceDone and active, or kReplaceOpenFailed and
// inactive.
ReplaceStatus BeginReplacement(Replacement* replacement, const char* name);
// Appends the bytes; false when a write failed.
bool WriteReplacement(Replacement* replacement, const unsigned char* bytes, size_t size);
// Copies in the kernel from the file open as source, starting at offset, where the
// system can; true when all length bytes went. Leaves in *done how much it copied: a
// stop hands the rest to WriteReplacement, which tells a short read from a failed write.
bool CopyIntoReplacement(Replacement* replacement, int source, uint64_t offset, uint32_t length,
                         uint64_t* done);
// Gives the temporary its final permission bits (and owner, attributes), flushes it when
// it replaces an existing entry, and lets it take the name: kReplaceDone, or the step
// that failed, after which the temporary is removed and the target is as it was.
ReplaceStatus CommitReplacement(Replacement* replacement, const char* name);
// Removes the temporary; the target stays as it was.
void RollbackReplacement(Replacement* replacement);

#endif

// Replacing a file so that a failure never damages it.
//
// The data goes to a temporary in the target's folder, which takes the target's name
// only once every byte is written. A Replacement is in one of three states:
//   inactive  before BeginReplacement, or after it failed: no file exists for it;
//   active    BeginReplacement made the temporary and entered the record in the
//             registry of live temporaries; the handler of a signal (a console event on
//             Windows) that ends the run removes every named temporary found there;
//   gone      CommitReplacement or RollbackReplacement took it out of the registry: the
//             temporary has the target's name, or is removed.
// BeginReplacement needs a record that is not active and leaves it active or inactive;
// WriteReplacement, CopyIntoReplacement, FlushReplacements and
// FlushFileSystemOfReplacements need active ones and leave them active; Commit and
// Rollback need an active one and leave it gone, whatever they report (Rollback of one
// that is not active does nothing). A record stays where it is while active: the
// registry holds its address.
//
// Many may be active at once. A program that writes a tree stages a batch: Begin each
// file in its folder (the folders' descriptors kept open), write each, FlushReplacements
// over those that replace a file, then Commit each (Rollback the rest after a failure).
// Each active one holds one descriptor, its temporary's, so a batch stays well below the
// process's limit. StartReplacing comes once before the
// first Begin of a run, StopReplacing after the last Commit or Rollback. One file per
// system holds the calls below; what both share (the registry, the temporaries' names
// and their 100 tries) is temporaries.cpp.
#ifndef YAT_SYSTEM_REPLACE_H
#define YAT_SYSTEM_REPLACE_H

#include <signal.h>
#include <stddef.h>
#include <stdint.h>

enum ReplaceStatus {
  kReplaceDone,
  kReplaceReadFailed,   // left for the caller's copy: the data could not be read
  kReplaceWriteFailed,  // a write, the flush or the close of the temporary failed
  kReplaceOpenFailed,   // what stands at the name cannot be replaced, no temporary could
                        // be made, the record was not in the state the call needs, or
                        // the old file's permission bits could not be set on the new one
  kReplaceRenameFailed, // the finished temporary could not take the name (the rename or
                        // the link failed, or a file appeared at a name that was free)
  kReplaceExists,       // a new file's name is taken: at BeginNewFile (holder says what
                        // stands there), or by a file that appeared there before the commit
};

// What stands at a name, as a failed call found it.
enum NameHolder {
  kHoldsNothing,
  kHoldsFile,
  kHoldsLink,
  kHoldsFolder,
  kHoldsFifo,
  kHoldsSocket,
  kHoldsDevice,
  kHoldsAlias, // Windows: a file or folder of another name (an 8.3 alias)
};

// The step that a failure came from, for a caller that says more than which of the
// statuses it was: with the system's error code (errno, GetLastError) in error.
enum ReplaceStep {
  kStepNone,
  kStepLook,      // asking what stands at the name
  kStepOldFile,   // the file at the name cannot be opened for writing
  kStepTemporary, // no new file could be made in the folder
  kStepWrite,     // a write of the data
  kStepFlush,     // making the data durable
  kStepName,      // the new file taking the name
};

enum ReplacementState { kReplacementInactive, kReplacementActive, kReplacementGone };

// The folder that a name lives in, and every step on it is relative to: a held folder
// of folders.h (a directory descriptor on POSIX, a folder handle and its path on
// Windows), which stays held while a replacement in it is active: the handler removes a
// temporary by its folder and its name, whichever folder that is.
typedef intptr_t ReplaceFolder;
const ReplaceFolder kNoFolder = -1;

// ".TAG-PROCESS-COUNTER.tmp" with a tag of up to 15 bytes, or the name of a new file
// made under its own name (BeginNewFile): one component, as long as a file system takes.
const size_t kTemporaryNameSize = 1024;

struct Replacement {
  ReplacementState state = kReplacementInactive;
  intptr_t handle = -1;                    // the temporary's descriptor or handle while active
  ReplaceFolder folder = 0;                // where the temporary is, from BeginReplacement
  char temp_name[kTemporaryNameSize] = {}; // the temporary's name in folder, if it has one
  // Set while temp_name is a file of this run that a signal must remove; the name is
  // written before, so the handler reads a whole one.
  volatile sig_atomic_t named = 0;
  bool unnamed = false;   // a file without a name yet, which nothing can leave behind
  bool in_place = false;  // a new file made under its own name (temp_name), written once
  bool replacing = false; // something stands at the name: flushed before it is replaced
  // A file that is its own entry at the name (not a link to one), whose place the new
  // one takes with what it had: on POSIX a regular file, whose owner and group (where
  // the user may), extended attributes and permission bits the commit sets on the
  // temporary, which is created 0600 meanwhile; on Windows a disk file that
  // ReplaceFileW replaces, keeping its security descriptor, attributes and short name,
  // the temporary private to its owner meanwhile. False for a new file and for a link
  // at the name: the temporary is then created as fopen would create a file there.
  bool keep_owner = false;
  bool flushed = false; // FlushReplacements made the data durable since the last write
  unsigned mode = 0;    // POSIX, with keep_owner: the old file's permission bits (no
                        // set-ID or sticky bit), set on the new one at the commit
  unsigned owner = 0;   // POSIX, with keep_owner: the old file's owner and group
  unsigned group = 0;
  uint64_t device = 0;     // POSIX, with replacing: the file system of the entry at the name
  unsigned attributes = 0; // Windows: the old file's attributes, set on the new one
  // What the last call that failed found: what stands at the name, the step, and the
  // system's error code (0 when the system gave none).
  NameHolder holder = kHoldsNothing;
  ReplaceStep failed_step = kStepNone;
  int error = 0;
  // The registry's links, while active.
  Replacement* volatile next = nullptr;
  Replacement* previous = nullptr;
};

// Guards the temporaries of a run against the signals (console events) that end it.
// tag names the program in the temporaries' names.
void StartReplacing(const char* tag);
void StopReplacing();

// Whether anything stands at the name in folder, for the overwrite question. Opens
// nothing; a dangling link counts as nothing.
bool NameExists(ReplaceFolder folder, const char* name);

// Checks what stands at the name in folder (nothing, a regular file the user may write
// or a running program's file, or a symbolic link; anything else is refused) and
// creates the temporary there: kReplaceDone and active, or kReplaceOpenFailed and
// inactive. Where the system can make a file without a name (Linux O_TMPFILE), the
// temporary is one until the commit, so not even SIGKILL or a power cut leaves it
// behind. One that will replace a file (keep_owner) is readable and writable by its
// owner alone until the commit; a new file, or one that replaces a link, is created as
// fopen would create it (0666, the umask or the folder's default ACL deciding; on
// Windows the folder's inherited settings), and keeps that.
// looked, when the caller has just looked at the name (LookAtName), is that look: the
// check takes what it found and does not look again.
struct NameLook;
ReplaceStatus BeginReplacement(Replacement* replacement, ReplaceFolder folder, const char* name,
                               const NameLook* looked = nullptr);
// Checks what BeginReplacement checks and makes nothing: kReplaceDone where Begin would
// go on to make the temporary, else kReplaceOpenFailed with holder, failed_step and
// error set as Begin sets them. For a run that only says what it would do.
ReplaceStatus ProbeReplacement(Replacement* replacement, ReplaceFolder folder, const char* name);
// A new file at a name that must be free: kReplaceExists (holder says what stands there)
// when anything stands at it, a dangling link included, and it is left alone. A file
// written in one call (one_write) is made under its own name, exclusively, and is on the
// registry from the instant it exists until its commit, so a signal that ends the run
// removes it; only SIGKILL between the create and the one write can leave it short. Any
// other is a temporary (a file without a name where the system can make one) that takes
// the name at the commit without replacing anything, so that no file shorter than its
// data ever stands under the name. It gets what a new file of the folder gets by
// default, as fopen would give it. In a folder that the caller made (new_folder) the name
// of a temporary is not looked at first on POSIX: the commit's link is the test.
ReplaceStatus BeginNewFile(Replacement* replacement, ReplaceFolder folder, const char* name,
                           bool one_write, bool new_folder = false);
// Appends the bytes; false when a write failed.
bool WriteReplacement(Replacement* replacement, const unsigned char* bytes, size_t size);
// Copies in the kernel from the file open as source, starting at offset, where the
// system can; true when all length bytes went. Leaves in *done how much it copied: a
// stop hands the rest to WriteReplacement, which tells a short read from a failed write.
bool CopyIntoReplacement(Replacement* replacement, int source, uint64_t offset, uint32_t length,
                         uint64_t* done);
// Reads size bytes of the file open as source at offset, without moving a position that
// anyone else uses: the count read (short only at its end), or -1 when the read failed.
int64_t ReadSourceAt(int source, uint64_t offset, void* buffer, size_t size);
// Makes the data of a batch of active replacements durable together, cheaper than a
// flush of each at its commit (the writes of all are started before the first is waited
// for): a Commit that follows with no write in between flushes nothing more. False when
// a flush failed; those are not marked and flush again at their commit.
bool FlushReplacements(Replacement* const* batch, size_t count);
// FlushReplacements for a batch that lies on one file system, by one flush of that whole
// file system where the system has one (syncfs): one wait for the batch, where a flush of
// each waits for each, though it also writes back what other programs left unwritten
// there. Elsewhere, or when it fails, FlushReplacements.
bool FlushFileSystemOfReplacements(Replacement* const* batch, size_t count);
// For a replaced file (keep_owner), gives the temporary the old one's owner and group
// (or the group alone, or neither: whatever the user may), extended attributes (its ACL
// among them) and permission bits, each ignored where it cannot be set but the bits (on
// Windows ReplaceFileW keeps the old file's security descriptor, attributes and short
// name); flushes it when it replaces an existing entry (unless FlushReplacements did),
// and lets it take the name in folder (the one given to Begin): a rename over what
// stands there, or for a new file a step that replaces nothing, so a file that appeared
// at the name meanwhile stays (kReplaceRenameFailed). kReplaceDone, or the step that
// failed, after which the temporary is removed and the target is as it was.
ReplaceStatus CommitReplacement(Replacement* replacement, ReplaceFolder folder, const char* name);
// Removes the temporary; the target stays as it was.
void RollbackReplacement(Replacement* replacement);

// Whether an error code says that the disk, or the user's quota on it, is full.
bool DiskIsFull(int error);
// How many descriptors (handles) the process may hold open, after raising the soft limit
// towards the hard one as far as a run that writes a tree can use.
unsigned DescriptorsAtMost();

#endif

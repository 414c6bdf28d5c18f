// The tree writer of yat extract: folders, new files, what stands at a name, batches of
// replacements, identities, and the dry run's decisions.
#include "yat/tree.h"

#include <stdio.h>
#include <string.h>

#include "package/alloc.h"
#include "system/names.h"
#include "system/terminal.h"
#include "yat/identities.h"
#include "yat/languages.h"
#include "yat/messages.h"
#include "yat/paths.h"
#include "yat/platform.h"

namespace {

// A batch of replacements is made durable and committed at most this many bytes in.
const uint64_t kBatchBytes = 64u << 20;
// At most this many files in a batch and folders open at once, fewer where the process
// may hold fewer descriptors.
const uint32_t kBatchFilesAtMost = 128;
const uint32_t kOpenFoldersAtMost = 128;
// Descriptors kept for the rest: the standard streams, the package, the top folder and
// a language's, a new file, what the system itself opens on the way.
const unsigned kDescriptorsKept = 12;
const size_t kWindowSize = 256 * 1024;
// An entry larger than the window goes out in writes of this size: across entries of
// 256 MiB to 2 GiB the steadiest, where 256 KiB ran fast or slow by how the kernel found
// pages for the file (docs/performance.md).
const size_t kPieceSize = 128 * 1024;

const char kAliasWords[] = "its name stands for a file or folder of another name (an 8.3 alias)";

// kNodeMade: a folder that this run made, where nothing stands at a name but what appears
// while a file is written, which the commit refuses.
enum NodeState : uint8_t { kNodeUnknown, kNodeBlocked, kNodeMissing, kNodeMade };

// One language's tree.
struct Tree {
  ExtractRun* run;
  uint16_t position;
  const char* prefix;
  ReplaceFolder top;      // kNoFolder: missing (a dry run's)
  ReplaceFolder* folders; // per node: open folder or kNoFolder
  uint8_t* states;        // per node: a NodeState
  uint32_t open_folders;
  Identities identities;
  uint32_t staged_count;
  uint64_t staged_bytes;
  // With -o, the last file's name was taken: the next one is looked at before a create,
  // which over an existing tree would fail at nearly every name.
  bool names_taken;
};

enum Verb { kNotWritten, kNotReplaced };

// A node's own spelling as a zero-terminated name.
void NodeName(const Plan* plan, uint32_t node, char* name) {
  const PlanNode& n = plan->nodes[node];
  memcpy(name, plan->text + n.name, n.name_length);
  name[n.name_length] = '\0';
}

// The entry's destination as stored, for a message.
const char* Dest(const Tree* t, uint32_t entry) { return t->run->package->files[entry].dest_name; }

// A refusal: said on standard error by the run, on standard output by the dry run
// ("refuse DEST (entry N): REASON"). stop: the run stops there.
void Refuse(Tree* t, uint32_t entry, Verb verb, bool stop, const char* reason) {
  ExtractRun* run = t->run;
  run->failed = true;
  if (stop) run->stopped = true;
  if (run->dry_run) {
    const char* dest = Dest(t, entry);
    PutText(run->out, "refuse ");
    PutName(run->out, dest, strlen(dest));
    PutFormat(run->out, " (entry %u): ", (unsigned)entry + 1);
    PutText(run->out, reason);
    PutText(run->out, stop ? "; the run stops there\n" : "\n");
    return;
  }
  if (run->observer != nullptr) {
    char text[kMaxPathBytes * 2 + 640];
    snprintf(text, sizeof text, "%s%s", reason, stop ? "; the run stops there" : "");
    run->observer->refused(run->observer->context, entry, text);
    return;
  }
  EraseProgress(&run->progress);
  SayAbout(run->path, "%s: %s%s: %s", Dest(t, entry),
           verb == kNotWritten ? "not written" : "not replaced", stop ? ", and the run stops" : "",
           reason);
}

// A refusal with the system's words for error after what (what may be empty), and
// after them tail; a full disk stops the run.
void RefuseWithError(Tree* t, uint32_t entry, Verb verb, const char* what, int error,
                     const char* tail = "") {
  char words[256];
  DescribeError(error, words, sizeof words);
  char text[kMaxPathBytes * 2 + 512];
  snprintf(text, sizeof text, "%s%s%s%s", what, what[0] != '\0' ? ": " : "", words, tail);
  Refuse(t, entry, verb, DiskIsFull(error), text);
}

const char* HolderWords(NameHolder holder) {
  switch (holder) {
  case kHoldsFile: return "a file";
  case kHoldsLink: return "a link";
  case kHoldsFolder: return "a folder";
  case kHoldsFifo: return "a FIFO";
  case kHoldsSocket: return "a socket";
  case kHoldsDevice: return "a device";
  case kHoldsAlias: return "a file of another name";
  case kHoldsNothing: break;
  }
  return "nothing";
}

// The dry run's line for a file it would write, replace or skip.
void Decide(Tree* t, uint32_t node, const char* decision, const char* why) {
  ExtractRun* run = t->run;
  char path[kMaxPathBytes * 2 + 64];
  const size_t length = PlanNodePath(run->plan, node, path, sizeof path);
  const uint32_t entry = run->plan->nodes[node].entry;
  const FileEntry& file = run->package->files[entry];
  PutText(run->out, decision);
  PutChar(run->out, ' ');
  PutText(run->out, t->prefix);
  PutPath(run->out, path, length);
  if (why != nullptr)
    PutFormat(run->out, " (entry %u): %s\n", (unsigned)entry + 1, why);
  else {
    const uint32_t bytes = file.data_lengths[VariantForLanguage(&file, t->position)];
    PutFormat(run->out, " (entry %u, %u byte%s)\n", (unsigned)entry + 1, (unsigned)bytes,
              bytes == 1 ? "" : "s");
  }
}

// The path of node under the tree's prefix, for an observer.
void ObservedPath(Tree* t, uint32_t node, char* path, size_t size) {
  const size_t prefix = strlen(t->prefix);
  memcpy(path, t->prefix, prefix);
  PlanNodePath(t->run->plan, node, path + prefix, size - prefix);
}

void PrintWritten(Tree* t, uint32_t node) {
  ExtractRun* run = t->run;
  run->progress.done++;
  if (run->observer != nullptr) {
    char path[kMaxPathBytes * 2 + 64];
    ObservedPath(t, node, path, sizeof path);
    const uint32_t entry = run->plan->nodes[node].entry;
    const FileEntry& file = run->package->files[entry];
    run->observer->written(run->observer->context, entry, path,
                           file.data_lengths[VariantForLanguage(&file, t->position)]);
    return;
  }
  if (run->verbose) {
    char path[kMaxPathBytes * 2 + 64];
    const size_t length = PlanNodePath(run->plan, node, path, sizeof path);
    EraseProgress(&run->progress);
    PutText(run->out, t->prefix);
    PutPath(run->out, path, length);
    PutChar(run->out, '\n');
    FlushOutput(run->out);
  }
  ShowProgress(&run->progress, false);
}

// Closes every open folder but those above node (kNoNode: all of them). The folders
// above stay: on Windows their handles keep the path what it is.
void CloseFoldersBut(Tree* t, uint32_t node) {
  const Plan* plan = t->run->plan;
  uint32_t above[kMaxComponents];
  uint32_t levels = 0;
  for (uint32_t n = node; n != kNoNode && levels < kMaxComponents; n = plan->nodes[n].parent)
    above[levels++] = n;
  for (uint32_t n = 0; n < plan->node_count; ++n) {
    bool keep = false;
    for (uint32_t i = 0; i < levels && !keep; ++i) keep = above[i] == n;
    if (t->folders[n] != kNoFolder && !keep) {
      CloseFolder(t->folders[n]);
      t->folders[n] = kNoFolder;
      --t->open_folders;
    }
  }
}

void CommitStaged(Tree* t);

// Opens (or, in a run, makes) the folder of node in its parent's open folder: true with
// the folder, or with kNoFolder when a dry run finds it missing; false when it cannot be
// had, which is said for the entry.
bool OpenNodeFolder(Tree* t, uint32_t node, ReplaceFolder parent, uint32_t entry,
                    ReplaceFolder* opened) {
  ExtractRun* run = t->run;
  *opened = kNoFolder;
  if (t->open_folders >= run->folders_at_most) {
    // Staged replacements hold their folders: they take their names first.
    CommitStaged(t);
    CloseFoldersBut(t, run->plan->nodes[node].parent);
  }
  char name[kMaxComponentBytes + 1];
  NodeName(run->plan, node, name);
  ReplaceFolder folder = kNoFolder;
  bool made = false;
  int error = 0;
  const FolderResult result = OpenChildFolder(parent, name, !run->dry_run, &folder, &made, &error);
  if (result == kFolderMissing) {
    t->states[node] = kNodeMissing;
    return true;
  }
  char text[kMaxPathBytes * 2 + 128];
  char path[kMaxPathBytes * 2];
  if (result != kFolderDone) {
    t->states[node] = kNodeBlocked;
    PlanNodePath(run->plan, node, path, sizeof path);
    if (result == kFolderAlias) {
      snprintf(text, sizeof text, "%s%s stands for a folder of another name (an 8.3 alias)",
               t->prefix, path);
      Refuse(t, entry, kNotWritten, false, text);
    } else if (result == kFolderNotFolder) {
      snprintf(text, sizeof text, "%s%s is not a folder (a link, junction or file stands there)",
               t->prefix, path);
      Refuse(t, entry, kNotWritten, false, text);
    } else {
      snprintf(text, sizeof text, "the folder %s%s cannot be made", t->prefix, path);
      RefuseWithError(t, entry, kNotWritten, DiskIsFull(error) ? "" : text, error);
    }
    return false;
  }
  // A folder is ours when this run made it, or when it is no other folder this run made.
  FileIdentity id;
  if (FolderIdentity(folder, &id)) {
    const uint32_t owner = FindIdentity(&t->identities, id);
    if (owner != kNoNode && owner != node) {
      CloseFolder(folder);
      t->states[node] = kNodeBlocked;
      PlanNodePath(run->plan, owner, path, sizeof path);
      snprintf(text, sizeof text, "the system takes its folder for %s%s, which this run made",
               t->prefix, path);
      Refuse(t, entry, kNotWritten, false, text);
      return false;
    }
    if (owner == kNoNode && !AddIdentity(&t->identities, id, node)) {
      CloseFolder(folder);
      t->states[node] = kNodeBlocked;
      Refuse(t, entry, kNotWritten, false, "out of memory");
      return false;
    }
  }
  if (made) t->states[node] = kNodeMade;
  t->folders[node] = folder;
  ++t->open_folders;
  *opened = folder;
  return true;
}

// The open folder of a node (kNoNode: the top), opening or making it and those above it,
// from the highest one not open down: true with the folder (kNoFolder below a folder
// that a dry run found missing), false when it cannot be had, which was said.
bool FolderOf(Tree* t, uint32_t node, uint32_t entry, ReplaceFolder* folder) {
  const Plan* plan = t->run->plan;
  uint32_t chain[kMaxComponents + 1];
  uint32_t count = 0;
  *folder = kNoFolder;
  uint32_t n = node;
  for (; n != kNoNode && t->folders[n] == kNoFolder && count <= kMaxComponents;
       n = plan->nodes[n].parent) {
    if (t->states[n] == kNodeMissing) return true;
    if (t->states[n] == kNodeBlocked) {
      Refuse(t, entry, kNotWritten, false, "a folder on its path could not be made");
      for (uint32_t i = 0; i < count; ++i) t->states[chain[i]] = kNodeBlocked;
      return false;
    }
    chain[count++] = n;
  }
  ReplaceFolder at = n == kNoNode ? t->top : t->folders[n];
  if (at == kNoFolder) return true; // the top folder is missing
  while (count > 0) {
    const uint32_t c = chain[--count];
    const uint32_t parent = plan->nodes[c].parent;
    const bool had =
        OpenNodeFolder(t, c, parent == kNoNode ? t->top : t->folders[parent], entry, &at);
    if (!had) {
      for (uint32_t i = 0; i < count; ++i) t->states[chain[i]] = kNodeBlocked;
      return false;
    }
    if (at == kNoFolder) {
      for (uint32_t i = 0; i < count; ++i) t->states[chain[i]] = kNodeMissing;
      return true;
    }
  }
  *folder = at;
  return true;
}

// The bytes of the entry's data at offset, from the window when they lie in it.
const unsigned char* Window(ExtractRun* run, uint64_t offset, size_t length) {
  if (offset >= run->window_at && offset + length <= run->window_at + run->window_length)
    return run->window + (offset - run->window_at);
  int64_t got;
  if (run->source >= 0) {
    got = ReadSourceAt(run->source, offset, run->window, run->window_size);
  } else {
    got = -1;
    if (StreamSeek(run->stream, (int64_t)offset))
      got = (int64_t)StreamRead(run->stream, run->window, run->window_size);
  }
  if (got < 0) got = 0;
  run->window_at = offset;
  run->window_length = (size_t)got;
  return length <= (size_t)got ? run->window : nullptr;
}

enum CopyResult { kCopyDone, kCopyReadFailed, kCopyWriteFailed };

// Copies the data into a new file or a staged replacement; a failed write leaves the
// system's error in the record.
CopyResult CopyData(ExtractRun* run, Replacement* out, uint64_t offset, uint32_t length) {
  uint64_t done = 0;
  if (length > kWindowSize && CopyIntoReplacement(out, run->source, offset, length, &done))
    return kCopyDone;
  const size_t piece = length > kWindowSize ? kPieceSize : kWindowSize;
  while (done < length) {
    const uint64_t left = length - done;
    const size_t part = left < piece ? (size_t)left : piece;
    const unsigned char* bytes = Window(run, offset + done, part);
    if (bytes == nullptr) return kCopyReadFailed;
    if (!WriteReplacement(out, bytes, part)) return kCopyWriteFailed;
    done += part;
  }
  return kCopyDone;
}

// Commits the staged replacements in order, after making their data durable together.
// A rename that fails leaves that file as it was and is said; the others go on.
void CommitStaged(Tree* t) {
  ExtractRun* run = t->run;
  if (t->staged_count == 0) return;
  Replacement* batch[kBatchFilesAtMost];
  for (uint32_t i = 0; i < t->staged_count; ++i) batch[i] = &run->staged[i].replacement;
  // One flush of the file system writes back every staged file at once and waits once,
  // where a flush of each waits for each in turn (docs/performance.md has the figures).
  // The ones whose flush failed flush again, alone, at their commit.
  FlushFileSystemOfReplacements(batch, t->staged_count);
  for (uint32_t i = 0; i < t->staged_count; ++i) {
    Staged& s = run->staged[i];
    const PlanNode& node = run->plan->nodes[s.node];
    char name[kMaxComponentBytes + 1];
    NodeName(run->plan, s.node, name);
    FileIdentity id;
    const bool known = FileIdentityOf(s.replacement.handle, &id);
    // Staged replacements keep their folders open until they are committed.
    const ReplaceFolder folder = node.parent == kNoNode ? t->top : t->folders[node.parent];
    const ReplaceStatus status = CommitReplacement(&s.replacement, folder, name);
    if (status == kReplaceDone) {
      if (known) AddIdentity(&t->identities, id, s.node);
      MarkFile(folder, name, run->mark, run->mark_size);
      PrintWritten(t, s.node);
    } else if (DiskIsFull(s.replacement.error)) {
      RefuseWithError(t, node.entry, kNotReplaced, "", s.replacement.error);
    } else if (status == kReplaceRenameFailed) {
      Refuse(t, node.entry, kNotReplaced, false,
             "the new file could not take the name; the old one stays");
    } else {
      Refuse(t, node.entry, kNotReplaced, false,
             "the new file could not be made durable; the old one stays");
    }
  }
  t->staged_count = 0;
  t->staged_bytes = 0;
}

// Why the replace unit would not begin a replacement, in words.
void RefuseReplacement(Tree* t, uint32_t entry, const Replacement* r) {
  char text[320];
  if (r->failed_step == kStepLook && r->holder == kHoldsAlias) {
    Refuse(t, entry, kNotReplaced, false, kAliasWords);
  } else if (r->failed_step == kStepLook && r->holder != kHoldsNothing && r->holder != kHoldsFile &&
             r->holder != kHoldsLink) {
    snprintf(text, sizeof text, "%s stands at its name", HolderWords(r->holder));
    Refuse(t, entry, kNotReplaced, false, text);
  } else if (r->failed_step == kStepOldFile) {
    RefuseWithError(t, entry, kNotReplaced, "the file at its name cannot be written", r->error);
  } else if (r->failed_step == kStepTemporary) {
    RefuseWithError(t, entry, kNotReplaced,
                    DiskIsFull(r->error) ? "" : "no new file can be made in its folder", r->error);
  } else {
    RefuseWithError(t, entry, kNotReplaced, "what stands at its name cannot be told", r->error);
  }
}

// Stages the replacement of the existing file of node (in a dry run, asks whether the
// replace unit would take it). The file replaced is known to the run from here on, so
// that another name of it later in the run is refused whether or not it has taken its
// new data yet.
void StageReplacement(Tree* t, ReplaceFolder folder, const char* name, uint32_t node,
                      uint64_t offset, uint32_t length, const NameLook* looked) {
  ExtractRun* run = t->run;
  const uint32_t entry = run->plan->nodes[node].entry;
  Staged& s = run->staged[t->staged_count];
  s.replacement = Replacement();
  s.node = node;
  if (run->dry_run) {
    if (ProbeReplacement(&s.replacement, folder, name) != kReplaceDone) {
      RefuseReplacement(t, entry, &s.replacement);
      return;
    }
    run->written += length;
    Decide(t, node, "replace", nullptr);
    return;
  }
  if (looked != nullptr && looked->identified &&
      !AddIdentity(&t->identities, looked->identity, node)) {
    Refuse(t, entry, kNotReplaced, false, "out of memory");
    return;
  }
  if (BeginReplacement(&s.replacement, folder, name, looked) != kReplaceDone) {
    RefuseReplacement(t, entry, &s.replacement);
    return;
  }
  run->written += length;
  const CopyResult copied = CopyData(run, &s.replacement, offset, length);
  if (copied != kCopyDone) {
    const int error = s.replacement.error;
    RollbackReplacement(&s.replacement);
    if (copied == kCopyReadFailed)
      Refuse(t, entry, kNotReplaced, false, "its data could not be read");
    else if (DiskIsFull(error))
      RefuseWithError(t, entry, kNotReplaced, "", error);
    else
      RefuseWithError(t, entry, kNotReplaced, "writing the new file failed", error,
                      "; the old one stays");
    return;
  }
  ++t->staged_count;
  t->staged_bytes += length;
  run->progress.bytes += length;
  if (t->staged_count == run->batch_files || t->staged_bytes >= kBatchBytes) CommitStaged(t);
}

// Whether a name found taken is asked which file it is: to check it against the files the
// run has written or staged, and to record the one it is about to stage.
bool IdentifiesTaken(const Tree* t) {
  return !t->run->dry_run &&
         (t->identities.table.count > 0 || t->run->existing == kOverwriteExisting);
}

// Something stands at the name of node's file: refused, skipped (-n) or replaced (-o).
// looked is the look that found it, when it was one (else the name is looked at here
// when IdentifiesTaken), and the replacement takes it.
void TakeExisting(Tree* t, uint32_t node, ReplaceFolder folder, const char* name, NameHolder holder,
                  const NameLook* looked, uint64_t offset, uint32_t length) {
  ExtractRun* run = t->run;
  const uint32_t entry = run->plan->nodes[node].entry;
  const bool replaceable = holder == kHoldsFile || holder == kHoldsLink;
  // A name that reaches another file than its own, whatever -n or -o say: an alias, or
  // a file this run wrote or staged under another name (a file system that folds more
  // than A to Z, an 8.3 name, a hard link).
  if (holder == kHoldsAlias) {
    Refuse(t, entry, kNotWritten, false, kAliasWords);
    return;
  }
  // One look at the name: its identity checked against the files the run has written or
  // staged, recorded for the one it is about to stage, and the replacement's check.
  NameLook look;
  if (looked == nullptr && IdentifiesTaken(t)) {
    LookAtName(folder, name, true, &look);
    looked = &look;
  }
  const bool identified = IdentifiesTaken(t) && looked->identified;
  if (identified && t->identities.table.count > 0) {
    const uint32_t owner = FindIdentity(&t->identities, looked->identity);
    if (owner != kNoNode) {
      char path[kMaxPathBytes * 2];
      PlanNodePath(run->plan, owner, path, sizeof path);
      char said[kMaxPathBytes * 2 + 128];
      snprintf(said, sizeof said, "the system takes its name for %s%s, which this run wrote",
               t->prefix, path);
      Refuse(t, entry, kNotWritten, false, said);
      return;
    }
  }
  char text[160];
  if (run->existing == kSkipExisting) {
    if (run->dry_run) {
      snprintf(text, sizeof text, "%s stands at its name", HolderWords(holder));
      Decide(t, node, "skip", text);
    }
    if (run->observer != nullptr) {
      char path[kMaxPathBytes * 2 + 64];
      ObservedPath(t, node, path, sizeof path);
      run->observer->skipped(run->observer->context, entry, path);
    }
    run->progress.done++;
    return;
  }
  if (run->existing == kRefuseExisting) {
    if (replaceable)
      snprintf(text, sizeof text, "%s exists at its name (-o replaces it, -n leaves it)",
               HolderWords(holder));
    else
      snprintf(text, sizeof text, "%s stands at its name (-n leaves it)", HolderWords(holder));
    Refuse(t, entry, kNotWritten, false, text);
    return;
  }
  StageReplacement(t, folder, name, node, offset, length, looked);
}

void WriteFileNode(Tree* t, uint32_t node) {
  ExtractRun* run = t->run;
  const PlanNode& n = run->plan->nodes[node];
  const uint32_t entry = n.entry;
  const FileEntry& file = run->package->files[entry];
  const uint16_t variant = VariantForLanguage(&file, t->position);
  const uint32_t length = file.data_lengths[variant];
  const uint64_t offset = file.data_offsets[variant];
  if (length != 0 && run->package_size >= 0 && offset + length > (uint64_t)run->package_size) {
    Refuse(t, entry, kNotWritten, false, "its data lies past the end of the package");
    return;
  }
  if (run->written + length > run->cap) {
    char text[160];
    snprintf(text, sizeof text, "it would take the output past %llu bytes (--max-output)",
             (unsigned long long)run->cap);
    Refuse(t, entry, kNotWritten, true, text);
    return;
  }
  ReplaceFolder folder = kNoFolder;
  if (!FolderOf(t, n.parent, entry, &folder)) return;
  char name[kMaxComponentBytes + 1];
  NodeName(run->plan, node, name);
  if (run->dry_run) {
    const NameHolder holder = folder == kNoFolder ? kHoldsNothing : WhatStandsAt(folder, name);
    if (holder != kHoldsNothing) {
      TakeExisting(t, node, folder, name, holder, nullptr, offset, length);
      return;
    }
    run->written += length;
    Decide(t, node, "write", nullptr);
    return;
  }
  if (t->names_taken) {
    NameLook look;
    LookAtName(folder, name, IdentifiesTaken(t), &look);
    if (look.holder != kHoldsNothing) {
      TakeExisting(t, node, folder, name, look.holder, &look, offset, length);
      return;
    }
  }
  Replacement out;
  const bool one_write =
      length <= kWindowSize && (run->observer == nullptr || !run->observer->whole_names);
  const bool new_folder = n.parent != kNoNode && t->states[n.parent] == kNodeMade;
  const ReplaceStatus created = BeginNewFile(&out, folder, name, one_write, new_folder);
  t->names_taken = created == kReplaceExists && run->existing == kOverwriteExisting;
  if (created == kReplaceExists) {
    TakeExisting(t, node, folder, name, out.holder, nullptr, offset, length);
    return;
  }
  if (created != kReplaceDone) {
    RefuseWithError(t, entry, kNotWritten, "", out.error);
    return;
  }
  run->written += length;
  const CopyResult copied = CopyData(run, &out, offset, length);
  if (copied != kCopyDone) {
    const int error = out.error;
    RollbackReplacement(&out);
    if (copied == kCopyReadFailed)
      Refuse(t, entry, kNotWritten, false, "its data could not be read");
    else
      RefuseWithError(t, entry, kNotWritten, DiskIsFull(error) ? "" : "a write failed", error);
    return;
  }
  FileIdentity id;
  const bool known = run->record_identities && FileIdentityOf(out.handle, &id);
  const ReplaceStatus finished = CommitReplacement(&out, folder, name);
  if (finished == kReplaceExists) {
    Refuse(t, entry, kNotWritten, false, "a file appeared at its name while it was written");
    return;
  }
  if (finished != kReplaceDone) {
    RefuseWithError(t, entry, kNotWritten, DiskIsFull(out.error) ? "" : "a write failed",
                    out.error);
    return;
  }
  if (known && !AddIdentity(&t->identities, id, node)) {
    if (run->observer != nullptr)
      run->observer->refused(run->observer->context, kNoNode, "out of memory");
    else {
      EraseProgress(&run->progress);
      SayAbout(run->path, "%s: written, but out of memory for the rest of the run", Dest(t, entry));
    }
    run->failed = true;
    run->stopped = true;
  }
  MarkFile(folder, name, run->mark, run->mark_size);
  run->progress.bytes += length;
  PrintWritten(t, node);
}

} // namespace

bool StartExtractRun(ExtractRun* run, const char* path, const Package* package,
                     PackageStream* stream, const Plan* plan, Output* out, Existing existing,
                     bool dry_run, bool verbose, uint64_t cap, uint32_t files_in_all) {
  memset(run, 0, sizeof *run);
  run->path = path;
  run->package = package;
  run->stream = stream;
  run->source = StreamFileDescriptor(stream);
  run->package_size = StreamSize(stream);
  run->plan = plan;
  run->out = out;
  run->existing = existing;
  run->dry_run = dry_run;
  run->verbose = verbose;
  run->cap = cap;
  // Where the file system may take two names for one file (-o over what stands, or a
  // system that folds names), the files written are remembered by their identity.
  run->record_identities = existing == kOverwriteExisting || SystemMayFoldNames();
  // Two descriptors for each staged replacement and one for each open folder.
  const unsigned most = DescriptorsAtMost();
  const unsigned spare = most > kDescriptorsKept + 6 ? most - kDescriptorsKept : 6;
  run->batch_files = spare / 4 < kBatchFilesAtMost ? spare / 4 : kBatchFilesAtMost;
  if (run->batch_files == 0) run->batch_files = 1;
  const unsigned folders = spare - 2 * run->batch_files - 1;
  run->folders_at_most = folders < kOpenFoldersAtMost ? folders : kOpenFoldersAtMost;
  if (run->folders_at_most < 2) run->folders_at_most = 2;
  run->progress = {!dry_run && StandardErrorIsTerminal(), false, 0, files_in_all, 0, 0};
  // The window and the batch for a run; a dry run probes one replacement at a time.
  const bool replaces = existing == kOverwriteExisting;
  run->window_size = run->package_size > 0 && (uint64_t)run->package_size < kWindowSize
                         ? (size_t)run->package_size
                         : kWindowSize;
  if (!dry_run) run->window = static_cast<unsigned char*>(YatAlloc(run->window_size));
  // A tree stages no more files than the plan has: a batch is committed when it is full
  // and at the end of each tree.
  uint32_t staged_room = dry_run ? 1 : run->batch_files;
  if (plan->file_count < staged_room) staged_room = plan->file_count > 0 ? plan->file_count : 1;
  if (replaces) run->staged = static_cast<Staged*>(YatAlloc(sizeof(Staged) * staged_room));
  if ((!dry_run && run->window == nullptr) || (replaces && run->staged == nullptr)) {
    SayAbout(path, "out of memory");
    run->failed = true;
    run->stopped = true;
    return false;
  }
  if (!dry_run) run->mark = ReadMarkOfTheWeb(path, &run->mark_size);
  return true;
}

void EndExtractRun(ExtractRun* run) {
  EraseProgress(&run->progress);
  YatFree(run->window);
  YatFree(run->staged);
  YatFree(const_cast<void*>(run->mark));
  run->window = nullptr;
  run->staged = nullptr;
  run->mark = nullptr;
}

void WriteTree(ExtractRun* run, uint16_t position, const char* prefix, ReplaceFolder top) {
  Tree t;
  memset(&t, 0, sizeof t);
  t.run = run;
  t.position = position;
  t.prefix = prefix;
  t.top = top;
  const uint32_t nodes = run->plan->node_count;
  t.folders = static_cast<ReplaceFolder*>(YatAlloc(sizeof(ReplaceFolder) * (nodes + 1)));
  t.states = static_cast<uint8_t*>(YatAlloc(nodes + 1));
  if (t.folders == nullptr || t.states == nullptr) {
    if (run->observer != nullptr)
      run->observer->refused(run->observer->context, kNoNode, "out of memory");
    else
      SayAbout(run->path, "out of memory");
    run->failed = true;
    run->stopped = true;
  } else {
    for (uint32_t i = 0; i < nodes; ++i) t.folders[i] = kNoFolder;
    memset(t.states, kNodeUnknown, nodes + 1);
    const ExtractObserver* observer = run->observer;
    for (uint32_t node = 0; node < nodes && !run->stopped; ++node) {
      if (run->plan->nodes[node].folder) continue;
      if (observer != nullptr && observer->stop != nullptr && observer->stop(observer->context)) {
        run->cancelled = run->stopped = true;
        break;
      }
      WriteFileNode(&t, node);
    }
    // What is staged is whole and within the cap: it takes its names even after a stop.
    CommitStaged(&t);
    CloseFoldersBut(&t, kNoNode);
  }
  FreeIdentities(&t.identities);
  YatFree(t.folders);
  YatFree(t.states);
}

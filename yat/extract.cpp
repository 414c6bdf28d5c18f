// The extract command: every file of a package written below a folder as the device
// would install it, or the plan of it (--dry-run), or the data to standard output (-O).
//
// The order of a run: the options; the package opened and loaded; the language; the
// plan of every entry (yat/plan.h), whose refusals are said first; then the files in
// the plan's order, each folder opened from its parent's descriptor, each new file
// created where nothing stands (the create is the test), each existing one replaced
// through the replace unit in batches whose data is made durable together.
#include <getopt.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "package/alloc.h"
#include "package/stream.h"
#include "system/names.h"
#include "system/replace.h"
#include "system/terminal.h"
#include "yat/languages.h"
#include "yat/messages.h"
#include "yat/open.h"
#include "yat/output.h"
#include "yat/paths.h"
#include "yat/plan.h"
#include "yat/platform.h"
#include "yat/write.h"
#include "yat/yat.h"

namespace {

const char kHelp[] =
    "Usage: yat extract [OPTION...] PACKAGE [NAME-OR-GLOB...]\n"
    "Write the files of PACKAGE below a folder, with their paths, as the device would\n"
    "install them. Names and globs (*, ?, [set]) pick entries by destination path or base\n"
    "name, A to Z matched without regard to case.\n"
    "\n"
    "  -C, --directory DIR     write below DIR (made when missing; default: .)\n"
    "      --language L        the language L (a code or a name, such as french), or\n"
    "                          'all': one folder of files for each language\n"
    "      --language-index N  the N-th language of the package, from 1\n"
    "      --flat              every file by its base name, directly in DIR\n"
    "      --keep-drive        the drive as the first folder (c/...)\n"
    "      --install-drive X   the drive that '!' stands for with --keep-drive (default c)\n"
    "  -o, --overwrite         replace files that exist\n"
    "  -n, --skip-existing     leave files that exist as they are\n"
    "      --dry-run           say what would be written and what is refused; write nothing\n"
    "  -O, --to-stdout         the entries' data to standard output, nothing to disk\n"
    "      --exclude GLOB      leave out the entries that GLOB picks (repeatable)\n"
    "      --max-output SIZE   write at most SIZE bytes in all (K, M, G, T: binary units;\n"
    "                          default 16 times the package's size plus 1G)\n"
    "      --raw-names         names as their stored bytes, not decoded as windows-1252\n"
    "  -v, --verbose           print each path written, relative to DIR\n"
    "      --help              this help\n"
    "\n"
    "A file that exists is refused unless -o or -n says otherwise. Exit status: 0 when\n"
    "every entry asked for was written (or skipped by -n), 1 otherwise, 2 for a usage\n"
    "error.\n";

enum {
  kOptionLanguage = 256,
  kOptionLanguageIndex,
  kOptionFlat,
  kOptionKeepDrive,
  kOptionInstallDrive,
  kOptionDryRun,
  kOptionExclude,
  kOptionMaxOutput,
  kOptionRawNames,
  kOptionHelp
};

const struct option kLongOptions[] = {
    {"directory", required_argument, nullptr, 'C'},
    {"language", required_argument, nullptr, kOptionLanguage},
    {"language-index", required_argument, nullptr, kOptionLanguageIndex},
    {"flat", no_argument, nullptr, kOptionFlat},
    {"keep-drive", no_argument, nullptr, kOptionKeepDrive},
    {"install-drive", required_argument, nullptr, kOptionInstallDrive},
    {"overwrite", no_argument, nullptr, 'o'},
    {"skip-existing", no_argument, nullptr, 'n'},
    {"dry-run", no_argument, nullptr, kOptionDryRun},
    {"to-stdout", no_argument, nullptr, 'O'},
    {"exclude", required_argument, nullptr, kOptionExclude},
    {"max-output", required_argument, nullptr, kOptionMaxOutput},
    {"raw-names", no_argument, nullptr, kOptionRawNames},
    {"verbose", no_argument, nullptr, 'v'},
    {"help", no_argument, nullptr, kOptionHelp},
    {nullptr, 0, nullptr, 0}};

// Reads of the package: one window serves the data of many small entries, which lie
// one after the other in a package.
const size_t kWindowSize = 256 * 1024;
// A batch of replacements: at most this many files or bytes staged before their data is
// made durable together and they take their names, so that descriptors and the work a
// crash could lose stay bounded.
const uint32_t kBatchFiles = 128;
const uint64_t kBatchBytes = 64u << 20;
// Folders kept open at once; past it they are closed and opened again when needed.
const uint32_t kOpenFoldersAtMost = 128;
const uint64_t kProgressEveryMs = 100;

enum Existing { kRefuseExisting, kOverwriteExisting, kSkipExisting };

struct Options {
  const char* folder;
  LanguageChoice language;
  NamePolicy policy;
  bool install_drive_given;
  Existing existing;
  bool dry_run;
  bool to_stdout;
  bool verbose;
  bool max_output_given;
  uint64_t max_output;
  int exclude_count;
  const char** excludes;
};

// A size with an optional binary unit: 10M is 10 MiB.
bool ParseSize(const char* text, uint64_t* size) {
  if (text[0] < '0' || text[0] > '9') return false;
  uint64_t value = 0;
  const char* at = text;
  for (; *at >= '0' && *at <= '9'; ++at) {
    if (value > (UINT64_MAX - 9) / 10) return false;
    value = value * 10 + (uint64_t)(*at - '0');
  }
  int shift = 0;
  switch (FoldAsciiLetter((unsigned char)*at)) {
  case 'k': shift = 10; break;
  case 'm': shift = 20; break;
  case 'g': shift = 30; break;
  case 't': shift = 40; break;
  case 'b': ++at; break; // bytes: 500B
  case '\0': break;
  default: return false;
  }
  if (shift != 0) {
    ++at;
    if (strcmp(at, "iB") == 0 || strcmp(at, "B") == 0) at += strlen(at);
  }
  if (*at != '\0') return false;
  if (shift != 0 && value > (UINT64_MAX >> shift)) return false;
  *size = value << shift;
  return true;
}

// The shown form of a path as written (UTF-8, or with --raw-names the stored bytes): on
// a terminal no byte that a terminal takes as a control, as a C1 control in UTF-8 or as
// a raw 8-bit one. Stored bytes are shown as any name of the package is.
void PutWrittenPath(Output* out, const char* path, size_t length, bool raw) {
  if (out->names == kNamesRaw || raw) {
    PutName(out, path, length);
    return;
  }
  for (size_t i = 0; i < length; ++i) {
    const unsigned char c = (unsigned char)path[i];
    if (c == 0xC2 && i + 1 < length && (unsigned char)path[i + 1] >= 0x80 &&
        (unsigned char)path[i + 1] < 0xA0) {
      PutChar(out, '?');
      ++i;
    } else if (c < 0x20 || c == 0x7F ||
               (out->names == kNamesTerminal8Bit && c >= 0x80 && c < 0xA0)) {
      PutChar(out, '?');
    } else {
      PutChar(out, (char)c);
    }
  }
}

// One line of progress on standard error for the whole package, when it is a terminal.
struct Progress {
  bool on;
  bool shown;
  uint64_t shown_at;
  uint32_t total;
  uint32_t done;
  uint64_t bytes;
};

void EraseProgress(Progress* progress) {
  if (!progress->on || !progress->shown) return;
  fputs("\r\033[K", stderr);
  fflush(stderr);
  progress->shown = false;
}

void ShowProgress(Progress* progress, bool force) {
  if (!progress->on) return;
  const uint64_t now = ClockMilliseconds();
  if (!force && progress->shown_at != 0 && now - progress->shown_at < kProgressEveryMs) return;
  progress->shown_at = now;
  fprintf(stderr, "\r\033[Kyat: %u of %u files, %llu bytes", (unsigned)progress->done,
          (unsigned)progress->total, (unsigned long long)progress->bytes);
  fflush(stderr);
  progress->shown = true;
}

// The identities of the files and folders this run made, each with its node: a name that
// turns out to be one of them under another path (a file system that folds more than A
// to Z, an 8.3 name, a hard link planted meanwhile) is refused.
struct Identities {
  FileIdentity* keys;
  uint32_t* nodes;
  uint32_t count;
  uint32_t mask; // slots - 1, 0 before the first
};

uint32_t IdentitySlot(const Identities* set, const FileIdentity& id) {
  uint64_t h = id.device * 0x9E3779B97F4A7C15ull ^ id.file;
  h ^= h >> 29;
  h *= 0xBF58476D1CE4E5B9ull;
  h ^= h >> 32;
  uint32_t slot = (uint32_t)h & set->mask;
  while (set->nodes[slot] != kNoNode &&
         (set->keys[slot].device != id.device || set->keys[slot].file != id.file))
    slot = (slot + 1) & set->mask;
  return slot;
}

// The node that made the file of this identity, or kNoNode.
uint32_t FindIdentity(const Identities* set, const FileIdentity& id) {
  if (set->mask == 0) return kNoNode;
  return set->nodes[IdentitySlot(set, id)];
}

bool AddIdentity(Identities* set, const FileIdentity& id, uint32_t node) {
  if ((uint64_t)(set->count + 1) * 2 > (uint64_t)set->mask + 1) {
    const uint32_t slots = set->mask == 0 ? 64 : (set->mask + 1) * 2;
    FileIdentity* keys = static_cast<FileIdentity*>(YatAlloc(sizeof(FileIdentity) * slots));
    uint32_t* nodes = static_cast<uint32_t*>(YatAlloc(sizeof(uint32_t) * slots));
    if (keys == nullptr || nodes == nullptr) {
      YatFree(keys);
      YatFree(nodes);
      return false;
    }
    memset(nodes, 0xFF, sizeof(uint32_t) * slots);
    Identities grown = {keys, nodes, 0, slots - 1};
    for (uint32_t i = 0; set->mask != 0 && i <= set->mask; ++i)
      if (set->nodes[i] != kNoNode) {
        const uint32_t slot = IdentitySlot(&grown, set->keys[i]);
        grown.keys[slot] = set->keys[i];
        grown.nodes[slot] = set->nodes[i];
        ++grown.count;
      }
    YatFree(set->keys);
    YatFree(set->nodes);
    *set = grown;
  }
  const uint32_t slot = IdentitySlot(set, id);
  if (set->nodes[slot] == kNoNode) ++set->count;
  set->keys[slot] = id;
  set->nodes[slot] = node;
  return true;
}

// A staged replacement of an existing file.
struct Staged {
  Replacement replacement;
  uint32_t node;
};

// Everything one tree of the run needs (one language's).
struct Writer {
  const char* path; // the package, for the messages
  const Package* package;
  PackageStream* stream;
  int source; // the package's descriptor, -1 when it has none
  int64_t package_size;
  const Options* options;
  const Plan* plan;
  uint16_t position;  // in the language table
  const char* prefix; // the language's folder, for the printed paths ("" for none)
  Output* out;
  OutFolder top;
  OutFolder* folders; // per node: open descriptor or kNoHandle
  bool* blocked;      // per node: a folder that could not be made or opened
  uint32_t open_folders;
  unsigned char* window;
  uint64_t window_at;
  size_t window_length;
  Identities identities;
  bool record_identities;
  Staged* staged;
  uint32_t staged_count;
  uint64_t staged_bytes;
  uint64_t* written; // over the whole run
  uint64_t cap;
  bool* stopped;
  bool failed;
  Progress* progress;
  const void* mark; // the package's mark of the web, or null
  size_t mark_size;
};

// A node's own spelling as a zero-terminated name.
void NodeName(const Plan* plan, uint32_t node, char* name) {
  const PlanNode& n = plan->nodes[node];
  memcpy(name, plan->text + n.name, n.name_length);
  name[n.name_length] = '\0';
}

// The entry's destination as stored, for a message.
const char* Dest(const Writer* w, uint32_t entry) { return w->package->files[entry].dest_name; }

void Fail(Writer* w, uint32_t entry, const char* what) {
  EraseProgress(w->progress);
  SayAbout(w->path, "%s: %s", Dest(w, entry), what);
  w->failed = true;
}

void FailWithError(Writer* w, uint32_t entry, const char* what, int error) {
  char words[256];
  DescribeError(error, words, sizeof words);
  char text[512];
  snprintf(text, sizeof text, "%s: %s", what, words);
  Fail(w, entry, text);
}

void StopFull(Writer* w, uint32_t entry, int error) {
  FailWithError(w, entry, "not written, and the run stops", error);
  *w->stopped = true;
}

void PrintWritten(Writer* w, uint32_t node) {
  w->progress->done++;
  if (w->options->verbose) {
    char path[kMaxPathBytes * 2 + 64];
    const size_t length = PlanNodePath(w->plan, node, path, sizeof path);
    EraseProgress(w->progress);
    PutText(w->out, w->prefix);
    PutWrittenPath(w->out, path, length, w->options->policy.raw_names);
    PutChar(w->out, '\n');
    FlushOutput(w->out);
  }
  ShowProgress(w->progress, false);
}

void CloseFolders(Writer* w) {
  for (uint32_t node = 0; node < w->plan->node_count; ++node)
    if (w->folders[node] != kNoHandle) {
      CloseFolder(w->folders[node]);
      w->folders[node] = kNoHandle;
    }
  w->open_folders = 0;
}

void CommitStaged(Writer* w);

// Opens or makes the folder of node in its parent's open folder: the folder, or kNoHandle
// when it cannot be had, which is said for the entry.
OutFolder OpenNodeFolder(Writer* w, uint32_t node, OutFolder parent, uint32_t entry) {
  if (w->open_folders >= kOpenFoldersAtMost) {
    // Staged replacements hold their folders: they take their names first. The folders
    // above this one stay open (on Windows their handles keep the path what it is).
    CommitStaged(w);
    uint32_t above[kMaxComponents];
    uint32_t levels = 0;
    for (uint32_t n = w->plan->nodes[node].parent; n != kNoNode && levels < kMaxComponents;
         n = w->plan->nodes[n].parent)
      above[levels++] = n;
    for (uint32_t n = 0; n < w->plan->node_count; ++n) {
      bool keep = false;
      for (uint32_t i = 0; i < levels && !keep; ++i) keep = above[i] == n;
      if (w->folders[n] != kNoHandle && !keep) {
        CloseFolder(w->folders[n]);
        w->folders[n] = kNoHandle;
        --w->open_folders;
      }
    }
  }
  char name[kMaxComponentBytes + 1];
  NodeName(w->plan, node, name);
  OutFolder folder = kNoHandle;
  bool made = false;
  int error = 0;
  const OutResult result = OpenChildFolder(parent, name, &folder, &made, &error);
  char text[kMaxPathBytes * 2 + 128];
  char path[kMaxPathBytes * 2];
  if (result != kOutDone) {
    w->blocked[node] = true;
    PlanNodePath(w->plan, node, path, sizeof path);
    if (result == kOutNotFolder) {
      snprintf(text, sizeof text,
               "not written: %s%s is not a folder (a link, junction or file stands there)",
               w->prefix, path);
      Fail(w, entry, text);
    } else if (result == kOutFull) {
      StopFull(w, entry, error);
    } else {
      snprintf(text, sizeof text, "not written: the folder %s%s cannot be made", w->prefix, path);
      FailWithError(w, entry, text, error);
    }
    return kNoHandle;
  }
  // A folder is ours when this run made it, or when it is no other folder this run made.
  FileIdentity id;
  if (FolderIdentity(folder, &id)) {
    const uint32_t owner = FindIdentity(&w->identities, id);
    if (owner != kNoNode && owner != node) {
      CloseFolder(folder);
      w->blocked[node] = true;
      PlanNodePath(w->plan, owner, path, sizeof path);
      snprintf(text, sizeof text,
               "not written: the system takes its folder for %s%s, which this run made", w->prefix,
               path);
      Fail(w, entry, text);
      return kNoHandle;
    }
    if (owner == kNoNode && !AddIdentity(&w->identities, id, node)) {
      CloseFolder(folder);
      w->blocked[node] = true;
      Fail(w, entry, "not written: out of memory");
      return kNoHandle;
    }
  }
  (void)made;
  w->folders[node] = folder;
  ++w->open_folders;
  return folder;
}

// The open folder of a node (kNoNode: the top), opening or making it and those above it,
// from the highest one not open down; kNoHandle when it cannot be had, which was said for
// the entry.
OutFolder FolderOf(Writer* w, uint32_t node, uint32_t entry) {
  uint32_t chain[kMaxComponents + 1];
  uint32_t count = 0;
  for (uint32_t n = node; n != kNoNode && w->folders[n] == kNoHandle && count <= kMaxComponents;
       n = w->plan->nodes[n].parent) {
    if (w->blocked[n]) {
      Fail(w, entry, "not written: a folder on its path could not be made");
      for (uint32_t i = 0; i < count; ++i) w->blocked[chain[i]] = true;
      return kNoHandle;
    }
    chain[count++] = n;
  }
  OutFolder folder = node == kNoNode ? w->top : w->folders[node];
  while (count > 0) {
    const uint32_t n = chain[--count];
    const uint32_t parent = w->plan->nodes[n].parent;
    folder = OpenNodeFolder(w, n, parent == kNoNode ? w->top : w->folders[parent], entry);
    if (folder == kNoHandle) {
      for (uint32_t i = 0; i < count; ++i) w->blocked[chain[i]] = true;
      return kNoHandle;
    }
  }
  return folder;
}

// The bytes of the entry's data at offset, from the window when they lie in it.
const unsigned char* Window(Writer* w, uint64_t offset, size_t length) {
  if (offset >= w->window_at && offset + length <= w->window_at + w->window_length)
    return w->window + (offset - w->window_at);
  int64_t got;
  if (w->source >= 0) {
    got = ReadPackageAt(w->source, offset, w->window, kWindowSize);
  } else {
    got = -1;
    if (StreamSeek(w->stream, (int64_t)offset))
      got = (int64_t)StreamRead(w->stream, w->window, kWindowSize);
  }
  if (got < 0) got = 0;
  w->window_at = offset;
  w->window_length = (size_t)got;
  return length <= (size_t)got ? w->window : nullptr;
}

enum CopyResult { kCopyDone, kCopyReadFailed, kCopyWriteFailed, kCopyFull };

// Copies the data into a new file or into a staged replacement (exactly one non-null).
CopyResult CopyData(Writer* w, OutFile file, Replacement* replacement, uint64_t offset,
                    uint32_t length, int* error) {
  uint64_t done = 0;
  if (length > kWindowSize) {
    const bool all = file != kNoHandle
                         ? CopyIntoNewFile(file, w->source, offset, length, &done)
                         : CopyIntoReplacement(replacement, w->source, offset, length, &done);
    if (all) return kCopyDone;
  }
  while (done < length) {
    const uint64_t left = length - done;
    const size_t part = left < kWindowSize ? (size_t)left : kWindowSize;
    const unsigned char* bytes = Window(w, offset + done, part);
    if (bytes == nullptr) return kCopyReadFailed;
    if (file != kNoHandle) {
      const OutResult result = WriteNewFile(file, bytes, part, error);
      if (result == kOutFull) return kCopyFull;
      if (result != kOutDone) return kCopyWriteFailed;
    } else if (!WriteReplacement(replacement, bytes, part)) {
      return kCopyWriteFailed;
    }
    done += part;
  }
  return kCopyDone;
}

// Commits the staged replacements in order, after making their data durable together.
// A rename that fails leaves that file as it was and is said; the others go on.
void CommitStaged(Writer* w) {
  if (w->staged_count == 0) return;
  Replacement* batch[kBatchFiles];
  for (uint32_t i = 0; i < w->staged_count; ++i) batch[i] = &w->staged[i].replacement;
  // One flush of the file system writes back every staged file at once and waits once,
  // where a flush of each waits for each in turn: replacing 16,384 small files took 1.3
  // times tar's time so, and 4.3 times with the flushes of each issued together. The
  // ones whose flush failed flush again, alone, at their commit.
  FlushFileSystemOfReplacements(batch, w->staged_count);
  for (uint32_t i = 0; i < w->staged_count; ++i) {
    Staged& s = w->staged[i];
    const PlanNode& node = w->plan->nodes[s.node];
    char name[kMaxComponentBytes + 1];
    NodeName(w->plan, s.node, name);
    FileIdentity id;
    const bool known = FileIdentityOf(s.replacement.handle, &id);
    // Staged replacements keep their folders open until they are committed.
    const OutFolder folder = node.parent == kNoNode ? w->top : w->folders[node.parent];
    ReplaceFolder replace_folder;
    char replace_name[kMaxComponentBytes * 3 + 1];
    ReplaceStatus status = kReplaceRenameFailed;
    if (ReplaceFolderOf(folder, name, &replace_folder, replace_name, sizeof replace_name))
      status = CommitReplacement(&s.replacement, replace_folder, replace_name);
    else
      RollbackReplacement(&s.replacement);
    if (status == kReplaceDone) {
      if (known) AddIdentity(&w->identities, id, s.node);
      MarkFile(folder, name, w->mark, w->mark_size);
      PrintWritten(w, s.node);
    } else if (status == kReplaceRenameFailed) {
      Fail(w, node.entry, "not replaced: the new file could not take the name; the old one stays");
    } else {
      Fail(w, node.entry,
           "not replaced: the new file could not be made durable; the old one stays");
    }
  }
  w->staged_count = 0;
  w->staged_bytes = 0;
}

// Stages the replacement of the existing file of node.
void StageReplacement(Writer* w, OutFolder folder, const char* name, uint32_t node, uint64_t offset,
                      uint32_t length) {
  const uint32_t entry = w->plan->nodes[node].entry;
  FileIdentity id;
  if (NameIdentity(folder, name, &id)) {
    const uint32_t owner = FindIdentity(&w->identities, id);
    if (owner != kNoNode) {
      char path[kMaxPathBytes * 2];
      PlanNodePath(w->plan, owner, path, sizeof path);
      char text[kMaxPathBytes * 2 + 128];
      snprintf(text, sizeof text,
               "not written: the system takes its name for %s%s, which this run wrote", w->prefix,
               path);
      Fail(w, entry, text);
      return;
    }
  }
  Staged& s = w->staged[w->staged_count];
  s.replacement = Replacement();
  s.node = node;
  ReplaceFolder replace_folder;
  char replace_name[kMaxComponentBytes * 3 + 1];
  if (!ReplaceFolderOf(folder, name, &replace_folder, replace_name, sizeof replace_name)) {
    Fail(w, entry, "not replaced: this system cannot replace a file of that name there");
    return;
  }
  if (BeginReplacement(&s.replacement, replace_folder, replace_name) != kReplaceDone) {
    Fail(w, entry, "not replaced: what stands at its name is not a file this user may replace");
    return;
  }
  int error = 0;
  const CopyResult copied = CopyData(w, kNoHandle, &s.replacement, offset, length, &error);
  if (copied != kCopyDone) {
    RollbackReplacement(&s.replacement);
    Fail(w, entry,
         copied == kCopyReadFailed
             ? "not replaced: its data could not be read"
             : "not replaced: writing the new file failed; the old one stays");
    return;
  }
  ++w->staged_count;
  w->staged_bytes += length;
  w->progress->bytes += length;
  if (w->staged_count == kBatchFiles || w->staged_bytes >= kBatchBytes) CommitStaged(w);
}

void WriteFileNode(Writer* w, uint32_t node) {
  const PlanNode& n = w->plan->nodes[node];
  const uint32_t entry = n.entry;
  const FileEntry& file = w->package->files[entry];
  const uint16_t variant = VariantForLanguage(&file, w->position);
  const uint32_t length = file.data_lengths[variant];
  const uint64_t offset = file.data_offsets[variant];
  if (length != 0 && w->package_size >= 0 && offset + length > (uint64_t)w->package_size) {
    Fail(w, entry, "not written: its data lies past the end of the package");
    return;
  }
  if (*w->written + length > w->cap) {
    char text[160];
    snprintf(text, sizeof text,
             "not written, and the run stops: it would take the output past %llu bytes "
             "(--max-output)",
             (unsigned long long)w->cap);
    Fail(w, entry, text);
    *w->stopped = true;
    return;
  }
  const OutFolder folder = FolderOf(w, n.parent, entry);
  if (folder == kNoHandle) return;
  char name[kMaxComponentBytes + 1];
  NodeName(w->plan, node, name);
  OutFile out = kNoHandle;
  int error = 0;
  const OutResult created = CreateNewFile(folder, name, &out, &error);
  if (created == kOutExists) {
    if (w->options->existing == kSkipExisting) {
      w->progress->done++;
      return;
    }
    if (w->options->existing == kRefuseExisting) {
      Fail(w, entry, "not written: a file exists at its name (-o replaces it, -n leaves it)");
      return;
    }
    *w->written += length;
    StageReplacement(w, folder, name, node, offset, length);
    return;
  }
  if (created == kOutFull) {
    StopFull(w, entry, error);
    return;
  }
  if (created != kOutDone) {
    FailWithError(w, entry, "not written", error);
    return;
  }
  *w->written += length;
  CopyResult copied = CopyData(w, out, nullptr, offset, length, &error);
  FileIdentity id;
  const bool known = w->record_identities && FileIdentityOf(out, &id);
  const OutResult closed = CloseNewFile(out, &error);
  if (copied == kCopyDone && closed != kOutDone)
    copied = closed == kOutFull ? kCopyFull : kCopyWriteFailed;
  if (copied != kCopyDone) {
    RemoveNewFile(folder, name);
    if (copied == kCopyFull)
      StopFull(w, entry, error);
    else if (copied == kCopyReadFailed)
      Fail(w, entry, "not written: its data could not be read");
    else
      FailWithError(w, entry, "not written: a write failed", error);
    return;
  }
  if (known && !AddIdentity(&w->identities, id, node)) {
    Fail(w, entry, "written, but out of memory for the rest of the run");
    *w->stopped = true;
  }
  MarkFile(folder, name, w->mark, w->mark_size);
  w->progress->bytes += length;
  PrintWritten(w, node);
}

// Says what the plan refuses, warns about drives that meet, and with -v what it skips.
void SayPlan(const char* path, const Package* package, const Plan* plan, const Options& options,
             int pattern_count, char* const* patterns, bool* failed) {
  for (uint32_t i = 0; i < plan->entry_count && !options.to_stdout; ++i) {
    const PlanEntry& e = plan->entries[i];
    const char* dest = package->files[i].dest_name;
    switch (e.fate) {
    case kFateRefused:
      SayAbout(path, "%s: refused: the name %s", dest, NameVerdictText((NameVerdict)e.verdict));
      *failed = true;
      break;
    case kFateConflict:
      SayAbout(
          path,
          e.needs_folder
              ? "%s: refused: it needs as a folder the path that entry %u (%s) writes as a file"
              : "%s: refused: it needs as a file the path that entry %u (%s) needs as a folder",
          dest, (unsigned)e.other + 1, package->files[e.other].dest_name);
      *failed = true;
      break;
    case kFateEmptyName:
      if (options.verbose) SayAbout(path, "entry %u names no file; skipped", (unsigned)i + 1);
      break;
    case kFateSuperseded:
      if (options.verbose)
        SayAbout(path, "%s: entry %u; the later entry %u (%s) writes its file", dest,
                 (unsigned)i + 1, (unsigned)e.other + 1, package->files[e.other].dest_name);
      break;
    case kFateWritten:
      if (e.drives_meet)
        SayAbout(path,
                 "warning: %s meets an entry of another drive at the same path (the drives "
                 "are dropped; --keep-drive keeps them apart)",
                 dest);
      break;
    default: break;
    }
  }
  for (int p = 0; p < pattern_count; ++p)
    if (!plan->pattern_matched[p]) {
      SayAbout(path, "%s: no entry matches", patterns[p]);
      *failed = true;
    }
}

// --dry-run: the files the plan writes for one language, on standard output.
void PrintWrites(Output* out, const Package* package, const Plan* plan, uint16_t position,
                 const char* prefix, bool raw) {
  char text[kMaxPathBytes * 2];
  for (uint32_t node = 0; node < plan->node_count; ++node) {
    const PlanNode& n = plan->nodes[node];
    if (n.folder) continue;
    const FileEntry& file = package->files[n.entry];
    const size_t length = PlanNodePath(plan, node, text, sizeof text);
    PutText(out, "write ");
    PutText(out, prefix);
    PutWrittenPath(out, text, length, raw);
    PutFormat(out, " (entry %u, %u bytes)\n", (unsigned)n.entry + 1,
              (unsigned)file.data_lengths[VariantForLanguage(&file, position)]);
  }
}

// --dry-run: what the plan refuses, leaves to a later entry or skips.
void PrintRefusals(Output* out, const Package* package, const Plan* plan) {
  for (uint32_t i = 0; i < plan->entry_count; ++i) {
    const PlanEntry& e = plan->entries[i];
    const FileEntry& file = package->files[i];
    if (e.fate == kFateRefused || e.fate == kFateConflict || e.fate == kFateSuperseded) {
      PutText(out, e.fate == kFateSuperseded ? "replaced " : "refuse ");
      PutName(out, file.dest_name, strlen(file.dest_name));
      PutFormat(out, " (entry %u): ", (unsigned)i + 1);
      if (e.fate == kFateRefused) {
        PutText(out, "the name ");
        PutText(out, NameVerdictText((NameVerdict)e.verdict));
      } else if (e.fate == kFateConflict) {
        PutFormat(out, "its path meets entry %u as a file and a folder", (unsigned)e.other + 1);
      } else {
        PutFormat(out, "the later entry %u writes its file", (unsigned)e.other + 1);
      }
      PutChar(out, '\n');
    } else if (e.fate == kFateEmptyName) {
      PutFormat(out, "skip entry %u: it names no file\n", (unsigned)i + 1);
    }
  }
}

// The folder of one language under --language all: its name as --language takes it.
void LanguageFolder(const Package* package, uint16_t position, char* name, size_t size) {
  const uint16_t code = package->languages[position];
  const char* known = LanguageName(code);
  if (known == nullptr)
    snprintf(name, size, "%u", (unsigned)code);
  else
    snprintf(name, size, "%s", known);
  for (char* c = name; *c != '\0'; ++c) *c = *c == ' ' ? '-' : (char)FoldAsciiLetter(*c);
  // A code the table lists twice gets the folder of its position from then on.
  for (uint16_t i = 0; i < position; ++i)
    if (package->languages[i] == code) {
      const size_t used = strlen(name);
      snprintf(name + used, size - used, "-%u", (unsigned)position + 1);
      break;
    }
}

// Writes the plan's files for one language into top.
bool WriteTree(Writer* w) {
  const uint32_t nodes = w->plan->node_count;
  w->folders = static_cast<OutFolder*>(YatAlloc(sizeof(OutFolder) * (nodes + 1)));
  w->blocked = static_cast<bool*>(YatAlloc(nodes + 1));
  if (w->folders == nullptr || w->blocked == nullptr) {
    YatFree(w->folders);
    YatFree(w->blocked);
    return false;
  }
  for (uint32_t i = 0; i < nodes; ++i) w->folders[i] = kNoHandle;
  memset(w->blocked, 0, nodes + 1);
  for (uint32_t node = 0; node < nodes && !*w->stopped; ++node)
    if (!w->plan->nodes[node].folder) WriteFileNode(w, node);
  // What is staged is whole and within the cap: it takes its names even after a stop.
  CommitStaged(w);
  CloseFolders(w);
  YatFree(w->folders);
  YatFree(w->blocked);
  w->folders = nullptr;
  w->blocked = nullptr;
  return true;
}

// -O: the data of every selected entry, in the package's order, to standard output.
bool WriteToStdout(const char* path, const Package* package, PackageStream* stream,
                   const Plan* plan, uint16_t position, uint64_t cap) {
  unsigned char* buffer = static_cast<unsigned char*>(YatAlloc(kWindowSize));
  if (buffer == nullptr) {
    SayAbout(path, "out of memory");
    return false;
  }
  bool ok = true;
  uint64_t total = 0;
  const int64_t size = StreamSize(stream);
  const int source = StreamFileDescriptor(stream);
  for (uint32_t i = 0; i < plan->entry_count && ok; ++i) {
    const uint8_t fate = plan->entries[i].fate;
    if (fate == kFateNotSelected || fate == kFateExcluded || fate == kFateEmptyName) continue;
    const FileEntry& file = package->files[i];
    const uint16_t variant = VariantForLanguage(&file, position);
    const uint64_t offset = file.data_offsets[variant];
    const uint32_t length = file.data_lengths[variant];
    if (length != 0 && size >= 0 && offset + length > (uint64_t)size) {
      SayAbout(path, "%s: its data lies past the end of the package", file.dest_name);
      ok = false;
      break;
    }
    if (total + length > cap) {
      SayAbout(path, "%s: it would take the output past %llu bytes (--max-output); stopped",
               file.dest_name, (unsigned long long)cap);
      ok = false;
      break;
    }
    total += length;
    for (uint64_t done = 0; done < length && ok;) {
      const size_t part = length - done < kWindowSize ? (size_t)(length - done) : kWindowSize;
      int64_t got = -1;
      if (source >= 0)
        got = ReadPackageAt(source, offset + done, buffer, part);
      else if (StreamSeek(stream, (int64_t)(offset + done)))
        got = (int64_t)StreamRead(stream, buffer, part);
      if (got != (int64_t)part) {
        SayAbout(path, "%s: its data could not be read", file.dest_name);
        ok = false;
        break;
      }
      // Nothing more can reach standard output: its failure is said at the end.
      if (!WriteToStandardOutput(reinterpret_cast<const char*>(buffer), part)) ok = false;
      done += part;
    }
  }
  YatFree(buffer);
  return ok;
}

// One package: its plan for each language asked for, then the files.
int ExtractPackage(const Options& options, const char* path, int pattern_count,
                   char* const* patterns) {
  OpenedPackage opened;
  PackageTrouble trouble;
  if (!OpenPackageOrSay(path, &opened, &trouble)) return kYatFailed;
  const Package* package = opened.package;
  char why[kLanguageWhySize];
  uint16_t first = 0;
  uint16_t last = 0;
  if (options.language.ask == kLanguageAll) {
    last = (uint16_t)(package->language_count - 1);
  } else if (!ResolveLanguage(package, &options.language, &first, why, sizeof why)) {
    SayAbout(path, "%s", why);
    ClosePackage(&opened);
    return kYatFailed;
  } else {
    last = first;
  }
  if (options.verbose && options.language.ask != kLanguageAll) {
    char name[kLanguageTextSize];
    FormatLanguage(package->languages[first], name, sizeof name);
    SayAbout(path, "language %s", name);
  }
  const uint64_t package_size = opened.size > 0 ? (uint64_t)opened.size : 0;
  const uint64_t cap =
      options.max_output_given ? options.max_output : 16 * package_size + (uint64_t(1) << 30);

  const PlanRequest request = {options.policy, pattern_count, patterns, options.exclude_count,
                               options.excludes};
  Plan plan;
  if (!MakePlan(package, request, &plan)) {
    SayAbout(path, "out of memory");
    ClosePackage(&opened);
    return kYatFailed;
  }
  bool failed = false;
  if (!options.dry_run) SayPlan(path, package, &plan, options, pattern_count, patterns, &failed);

  Output out;
  InitStandardOutput(&out);
  if (options.to_stdout) {
    if (!WriteToStdout(path, package, opened.stream, &plan, first, cap)) failed = true;
    FreePlan(&plan);
    ClosePackage(&opened);
    return failed ? kYatFailed : kYatDone;
  }
  if (options.dry_run) {
    for (uint32_t p = first; p <= last; ++p) {
      char folder[kLanguageTextSize + 16] = "";
      if (options.language.ask == kLanguageAll) {
        LanguageFolder(package, (uint16_t)p, folder, sizeof folder - 1);
        strcat(folder, "/");
      }
      PrintWrites(&out, package, &plan, (uint16_t)p, folder, options.policy.raw_names);
    }
    PrintRefusals(&out, package, &plan);
    bool unused = false;
    for (uint32_t i = 0; i < plan.entry_count; ++i)
      if (plan.entries[i].fate == kFateRefused || plan.entries[i].fate == kFateConflict)
        unused = true;
    for (int p = 0; p < pattern_count; ++p)
      if (!plan.pattern_matched[p]) {
        PutText(&out, "no entry matches ");
        PutName(&out, patterns[p], strlen(patterns[p]));
        PutChar(&out, '\n');
        unused = true;
      }
    FlushOutput(&out);
    FreePlan(&plan);
    ClosePackage(&opened);
    return unused ? kYatFailed : kYatDone;
  }

  OutFolder top = kNoHandle;
  int error = 0;
  if (OpenTopFolder(options.folder, &top, &error) != kOutDone) {
    char words[256];
    DescribeError(error, words, sizeof words);
    SayAbout(path, "the folder %s cannot be opened: %s", options.folder, words);
    FreePlan(&plan);
    ClosePackage(&opened);
    return kYatFailed;
  }
  unsigned char* window = static_cast<unsigned char*>(YatAlloc(kWindowSize));
  Staged* staged = options.existing == kOverwriteExisting
                       ? static_cast<Staged*>(YatAlloc(sizeof(Staged) * kBatchFiles))
                       : nullptr;
  uint64_t written = 0;
  bool stopped = false;
  Progress progress = {StandardErrorIsTerminal(), false, 0, 0, 0, 0};
  progress.total = plan.file_count * (uint32_t)(last - first + 1);
  if (window == nullptr || (options.existing == kOverwriteExisting && staged == nullptr)) {
    SayAbout(path, "out of memory");
    failed = true;
    stopped = true;
  }
  size_t mark_size = 0;
  void* mark = ReadMarkOfTheWeb(path, &mark_size);
  StartReplacing("yat");
  ShowProgress(&progress, true);
  for (uint32_t p = first; p <= last && !stopped; ++p) {
    Writer w;
    memset(&w, 0, sizeof w);
    w.path = path;
    w.package = package;
    w.stream = opened.stream;
    w.source = StreamFileDescriptor(opened.stream);
    w.package_size = StreamSize(opened.stream);
    w.options = &options;
    w.plan = &plan;
    w.position = (uint16_t)p;
    w.out = &out;
    w.window = window;
    w.window_at = 0;
    w.window_length = 0;
    w.identities = {nullptr, nullptr, 0, 0};
    w.record_identities = options.existing == kOverwriteExisting;
    w.staged = staged;
    w.written = &written;
    w.cap = cap;
    w.stopped = &stopped;
    w.progress = &progress;
    w.mark = mark;
    w.mark_size = mark_size;
    char folder[kLanguageTextSize + 16] = "";
    w.prefix = folder;
    w.top = top;
    OutFolder language_top = kNoHandle;
    if (options.language.ask == kLanguageAll) {
      LanguageFolder(package, (uint16_t)p, folder, sizeof folder - 1);
      bool made = false;
      if (OpenChildFolder(top, folder, &language_top, &made, &error) != kOutDone) {
        char words[256];
        DescribeError(error, words, sizeof words);
        SayAbout(path, "the folder %s cannot be made: %s", folder, words);
        failed = true;
        continue;
      }
      strcat(folder, "/");
      w.top = language_top;
    }
    if (!WriteTree(&w)) {
      SayAbout(path, "out of memory");
      w.failed = true;
    }
    if (w.failed) failed = true;
    YatFree(w.identities.keys);
    YatFree(w.identities.nodes);
    if (language_top != kNoHandle) CloseFolder(language_top);
  }
  StopReplacing();
  EraseProgress(&progress);
  FlushOutput(&out);
  YatFree(window);
  YatFree(staged);
  YatFree(mark);
  CloseFolder(top);
  FreePlan(&plan);
  ClosePackage(&opened);
  return failed ? kYatFailed : kYatDone;
}

} // namespace

int ExtractCommand(int argc, char** argv) {
  static const char kCommand[] = "extract";
  Options options;
  memset(&options, 0, sizeof options);
  options.folder = ".";
  options.language = FirstLanguage();
  options.policy = {false, 'c', false, false};
  options.existing = kRefuseExisting;
  // The --exclude globs: at most one for every word of the command line.
  const char** excludes = static_cast<const char**>(YatAlloc(sizeof(char*) * (size_t)argc));
  if (excludes == nullptr) {
    Say("out of memory");
    return kYatFailed;
  }
  options.excludes = excludes;
  bool by_code = false;
  bool by_index = false;
  char why[kLanguageWhySize];
  opterr = 0;
  optind = 0;
  int status = -1;
  for (;;) {
    const int c = getopt_long(argc, argv, ":C:onOv", kLongOptions, nullptr);
    if (c == -1) break;
    switch (c) {
    case 'C': options.folder = optarg; break;
    case kOptionLanguage:
      if (!ParseLanguageOption(optarg, true, &options.language, why, sizeof why))
        status = UsageError(kCommand, "%s", why);
      by_code = true;
      break;
    case kOptionLanguageIndex:
      if (!ParseLanguageIndexOption(optarg, &options.language, why, sizeof why))
        status = UsageError(kCommand, "%s", why);
      by_index = true;
      break;
    case kOptionFlat: options.policy.flat = true; break;
    case kOptionKeepDrive: options.policy.keep_drive = true; break;
    case kOptionInstallDrive: {
      const unsigned char d = (unsigned char)FoldAsciiLetter((unsigned char)optarg[0]);
      if (d < 'a' || d > 'z' || (optarg[1] != '\0' && strcmp(optarg + 1, ":") != 0))
        status = UsageError(kCommand, "'%.64s' is no drive letter", optarg);
      options.policy.install_drive = (char)d;
      options.install_drive_given = true;
      break;
    }
    case 'o':
      if (options.existing == kSkipExisting)
        status = UsageError(kCommand, "-o and -n cannot go together");
      options.existing = kOverwriteExisting;
      break;
    case 'n':
      if (options.existing == kOverwriteExisting)
        status = UsageError(kCommand, "-o and -n cannot go together");
      options.existing = kSkipExisting;
      break;
    case kOptionDryRun: options.dry_run = true; break;
    case 'O': options.to_stdout = true; break;
    case kOptionExclude: excludes[options.exclude_count++] = optarg; break;
    case kOptionMaxOutput:
      if (!ParseSize(optarg, &options.max_output))
        status = UsageError(kCommand, "'%.64s' is no size (such as 500M or 2G)", optarg);
      options.max_output_given = true;
      break;
    case kOptionRawNames: options.policy.raw_names = SystemTakesRawNames(); break;
    case 'v': options.verbose = true; break;
    case kOptionHelp:
      WriteTextToStandardOutput(kHelp);
      YatFree(excludes);
      return kYatDone;
    default: status = OptionError(kCommand, c, argv, kLongOptions); break;
    }
    if (status >= 0) break;
  }
  if (status < 0) {
    if (by_code && by_index)
      status = UsageError(kCommand, "--language and --language-index cannot go together");
    else if (options.install_drive_given && !options.policy.keep_drive)
      status = UsageError(kCommand, "--install-drive goes with --keep-drive");
    else if (options.to_stdout && options.language.ask == kLanguageAll)
      status = UsageError(kCommand, "-O writes one language, not all");
    else if (options.to_stdout && options.dry_run)
      status = UsageError(kCommand, "-O and --dry-run cannot go together");
    else if (optind >= argc)
      status = UsageError(kCommand, "no package given");
  }
  if (status < 0)
    status = ExtractPackage(options, argv[optind], argc - optind - 1, argv + optind + 1);
  YatFree(excludes);
  return status;
}

// yat extract's tree writer: the files of a plan written below a folder, or, for a dry
// run, the same decisions said on standard output with nothing written.
//
// Each folder is opened from its parent's (made when missing), each new file is made
// where nothing stands (the create is the test), and what stands at a name is refused,
// skipped (-n) or replaced (-o) through the replace unit, in batches whose data is made
// durable together. A dry run opens the folders that exist, asks what stands at each
// name and whether the replace unit would take it, and counts the output against the
// cap as the run does, so that it says write, replace, skip or refuse (with the reason)
// where the run would, and ends with the run's status.
#ifndef YAT_YAT_TREE_H
#define YAT_YAT_TREE_H

#include <stddef.h>
#include <stdint.h>

#include "package/loader.h"
#include "package/stream.h"
#include "system/folders.h"
#include "system/replace.h"
#include "yat/output.h"
#include "yat/plan.h"
#include "yat/progress.h"

enum Existing { kRefuseExisting, kOverwriteExisting, kSkipExisting };

// A staged replacement of an existing file.
struct Staged {
  Replacement replacement;
  uint32_t node;
};

// A program that drives the writer itself (the library) hears of each entry here, in
// place of the messages and the progress line, and may stop the run before any file.
struct ExtractObserver {
  void* context;
  void (*written)(void* context, uint32_t entry, const char* path, uint64_t bytes);
  void (*skipped)(void* context, uint32_t entry, const char* path);
  void (*refused)(void* context, uint32_t entry, const char* reason); // kNoNode: the run's
  bool (*stop)(void* context);
  // Every new file named only once whole, also one written at once: the program that
  // embeds the writer has no signal handler to remove one that a signal left short.
  bool whole_names;
};

// What a run needs across the trees of all its languages.
struct ExtractRun {
  const char* path; // the package, for the messages
  const Package* package;
  PackageStream* stream;
  int source;           // the package's descriptor, -1 when it has none
  int64_t package_size; // -1 when unknown
  const Plan* plan;
  Output* out;
  Existing existing;
  bool dry_run;
  bool verbose;
  bool record_identities; // of every new file, not only of the folders
  uint64_t cap;           // of the bytes written in all
  uint64_t written;       // so far, over every tree
  bool stopped;           // the run stops: the cap, a full disk, memory
  bool failed;
  // The package read a window at a time: one read serves many small entries, which lie
  // one after the other in a package. No larger than the package: no read of its data
  // goes past its end.
  unsigned char* window;
  size_t window_size;
  uint64_t window_at;
  size_t window_length;
  // The batch of replacements, and the folders kept open, sized from the descriptors
  // the process may hold.
  Staged* staged;
  uint32_t batch_files;
  uint32_t folders_at_most;
  Progress progress;
  const void* mark; // the package's mark of the web, or null
  size_t mark_size;
  const ExtractObserver* observer; // null: messages on standard error
  bool cancelled;                  // the observer stopped the run
};

// The run's state before its first tree: false when memory ran out (the run is then
// stopped and may still be ended).
bool StartExtractRun(ExtractRun* run, const char* path, const Package* package,
                     PackageStream* stream, const Plan* plan, Output* out, Existing existing,
                     bool dry_run, bool verbose, uint64_t cap, uint32_t files_in_all);
void EndExtractRun(ExtractRun* run);

// Writes the plan's files for the language at position below top, their paths shown
// under prefix ("" or "french/"). top is kNoFolder for a folder that a dry run found
// missing: every file below it would be new.
void WriteTree(ExtractRun* run, uint16_t position, const char* prefix, ReplaceFolder top);

#endif

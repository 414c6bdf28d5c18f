// Extraction through yat extract's own writer: the plan of every entry (yat/plan.h), then
// the tree writer (yat/tree.h) with an observer in place of its messages, which hands
// each entry's outcome to the caller and asks before each file whether to go on.
#include <stdio.h>
#include <string.h>

#include "library/handle.h"
#include "package/alloc.h"
#include "system/folders.h"
#include "yat/languages.h"
#include "yat/output.h"
#include "yat/paths.h"
#include "yat/plan.h"
#include "yat/tree.h"

namespace {

// The record of one yat_extract call, handed to the writer's callbacks as their context.
// yat_extract zeroes it whole, so false, 0 and an empty run_failure are the starting state, and
// reads refused and run_failure at the end to choose the status.
struct Observed {
  const yat_extract_options* options;
  // Counts files that are finished with, whether written, skipped or refused by the writer;
  // refusals that the plan decides do not move it.
  uint64_t files_done;
  uint64_t files_total;
  uint64_t bytes_done;
  // Only ever goes to true. One refusal, from the plan, a language's folder or the writer, is
  // enough to end the call with YAT_ERROR_EXTRACT.
  bool refused;
  char run_failure[256];
};

// Passes path and reason on without copying. Several callers build the reason in a buffer on their
// stack, so a callback that wants to keep it must copy it.
void Tell(Observed* o, uint32_t entry, yat_outcome outcome, const char* path, const char* reason) {
  if (o->options->result == nullptr) return;
  const yat_entry_result result = {entry, outcome, path, reason};
  o->options->result(o->options->context, &result);
}

void Progress(Observed* o) {
  if (o->options->progress != nullptr)
    o->options->progress(o->options->context, o->files_done, o->files_total, o->bytes_done);
}

// The counts move first, then the result is told, then the progress, so the progress that follows
// a result already includes that entry.
void Written(void* context, uint32_t entry, const char* path, uint64_t bytes) {
  Observed* o = static_cast<Observed*>(context);
  ++o->files_done;
  o->bytes_done += bytes;
  Tell(o, entry, YAT_OUTCOME_WRITTEN, path, nullptr);
  Progress(o);
}

void Skipped(void* context, uint32_t entry, const char* path) {
  Observed* o = static_cast<Observed*>(context);
  ++o->files_done;
  Tell(o, entry, YAT_OUTCOME_SKIPPED, path, "a file stands at its name");
  Progress(o);
}

void Refused(void* context, uint32_t entry, const char* reason) {
  Observed* o = static_cast<Observed*>(context);
  o->refused = true;
  // kNoNode marks a failure of the run and not of one entry: no result is told and no file
  // counted. The words are copied, cut to 255 bytes if longer, and returned once everything is
  // released.
  if (entry == kNoNode) {
    snprintf(o->run_failure, sizeof o->run_failure, "%s", reason);
    return;
  }
  ++o->files_done;
  Tell(o, entry, YAT_OUTCOME_REFUSED, nullptr, reason);
  Progress(o);
}

bool Stop(void* context) {
  const yat_extract_options* options = static_cast<Observed*>(context)->options;
  return options->cancel != nullptr && options->cancel(options->context) != 0;
}

// Claims success for all text the writer prints and drops it; the outcomes travel through the
// observer instead.
bool Discard(void*, const char*, size_t) { return true; }

// The outcomes that the plan decides before anything is written.
// chosen: the entries asked for by index, or null for all.
void TellPlan(Observed* o, const Package* package, const Plan& plan, const bool* chosen) {
  // One buffer serves every entry in turn, so each text holds only until its Tell returns.
  char text[kMaxPathBytes + 160];
  for (uint32_t i = 0; i < plan.entry_count; ++i) {
    const PlanEntry& e = plan.entries[i];
    switch (e.fate) {
    case kFateRefused:
      snprintf(text, sizeof text, "the name %s", NameVerdictText((NameVerdict)e.verdict));
      o->refused = true;
      Tell(o, i, YAT_OUTCOME_REFUSED, nullptr, text);
      break;
    case kFateConflict:
      // The words count entries from 1 while the result's entry field counts from 0: an other of 4
      // reads "entry 5". The precision bounds how much of the name is put in the text.
      snprintf(text, sizeof text,
               e.needs_folder
                   ? "it needs as a folder the path that entry %u (%.1024s) writes as a file"
                   : "it needs as a file the path that entry %u (%.1024s) needs as a folder",
               (unsigned)e.other + 1, package->files[e.other].dest_name);
      o->refused = true;
      Tell(o, i, YAT_OUTCOME_REFUSED, nullptr, text);
      break;
    // Does not set refused: a superseded entry alone still lets the call return YAT_OK.
    case kFateSuperseded:
      snprintf(text, sizeof text, "the later entry %u writes its file", (unsigned)e.other + 1);
      Tell(o, i, YAT_OUTCOME_SUPERSEDED, nullptr, text);
      break;
    case kFateEmptyName:
      // Only an entry asked for by index is told that it names no file.
      if (chosen != nullptr && chosen[i]) {
        o->refused = true;
        Tell(o, i, YAT_OUTCOME_NO_NAME, nullptr, "it names no file");
      }
      break;
    // kFateWritten also lands here, as its outcome is not known until the writer or
    // TellFolderRefused reports it.
    default: break;
    }
  }
}

// A language's folder that cannot be made: each file of the plan is refused in it, and the
// other languages are written.
void TellFolderRefused(Observed* o, const Plan& plan, const char* folder, int system_error) {
  char words[256];
  DescribeError(system_error, words, sizeof words);
  char text[kLanguageTextSize + 300];
  snprintf(text, sizeof text, "the folder %s cannot be made: %s", folder, words);
  o->refused = true;
  for (uint32_t i = 0; i < plan.entry_count; ++i)
    if (plan.entries[i].fate == kFateWritten) {
      // files_total counts the plan's files once per language, so those of a lost language must
      // count as done too. With 10 files in 3 languages the total is 30, and a folder that fails
      // adds its 10.
      ++o->files_done;
      Tell(o, i, YAT_OUTCOME_REFUSED, nullptr, text);
      Progress(o);
    }
}

// Everything here is checked before the model is made or a folder touched. yat_extract then uses
// the language and the entry indexes without checking them again.
yat_status Check(const yat_package* package, const yat_extract_options* options, NamePolicy* policy,
                 yat_error* error) {
  // Comes first because the fields read below exist only in a structure at least this large; a
  // larger one is accepted.
  if (options->size < sizeof(yat_extract_options))
    return Fail(error, YAT_ERROR_ARGUMENT, 0, "the options are of an unknown size");
  // YAT_LANGUAGE_ALL is the one value let past the range: a package of 3 languages takes 0, 1, 2
  // or that.
  if (options->language != YAT_LANGUAGE_ALL &&
      options->language >= package->outline->language_count)
    return Fail(error, YAT_ERROR_ARGUMENT, 0, "the package has no language %u (it has %u)",
                (unsigned)options->language, (unsigned)package->outline->language_count);
  // A C caller may store any int in the enumeration; read as one, it is no value of ours
  // until it is checked.
  static_assert(sizeof(yat_existing) == sizeof(int), "yat_existing is stored as an int");
  int existing;
  memcpy(&existing, &options->existing, sizeof existing);
  if (existing != YAT_EXISTING_REFUSE && existing != YAT_EXISTING_OVERWRITE &&
      existing != YAT_EXISTING_SKIP)
    return Fail(error, YAT_ERROR_ARGUMENT, 0, "no such choice for existing files");
  if (options->entries == nullptr && options->entry_count != 0)
    return Fail(error, YAT_ERROR_ARGUMENT, 0, "entries counted but not given");
  // An index given twice passes, since it later only sets the same flag again. The null test keeps
  // a missing list from being read.
  for (uint32_t k = 0; options->entries != nullptr && k < options->entry_count; ++k)
    if (options->entries[k] >= package->outline->file_count)
      return Fail(error, YAT_ERROR_ARGUMENT, 0, "no entry %u", (unsigned)options->entries[k]);
  if (options->names.size < sizeof(yat_name_options))
    return Fail(error, YAT_ERROR_ARGUMENT, 0, "the name options are of an unknown size");
  return PolicyOf(package, &options->names, policy, error);
}

} // namespace

extern "C" {

void yat_extract_defaults(yat_extract_options* options) {
  if (options == nullptr) return;
  // Zero is a working default for the rest: the first language, the default output limit, all
  // entries and no callbacks. Both size members must then be set, or Check refuses the options.
  memset(options, 0, sizeof *options);
  options->size = sizeof *options;
  options->existing = YAT_EXISTING_REFUSE;
  options->names.size = sizeof options->names;
}

yat_status yat_extract(const yat_package* package, const char* folder,
                       const yat_extract_options* given, yat_error* error) {
  if (package == nullptr || folder == nullptr)
    return Fail(error, YAT_ERROR_ARGUMENT, 0, "no package or no folder");
  yat_extract_options defaults;
  yat_extract_defaults(&defaults);
  const yat_extract_options* options = given != nullptr ? given : &defaults;
  NamePolicy policy;
  const yat_status checked = Check(package, options, &policy, error);
  if (checked != YAT_OK) return checked;
  const Package* model = Model(package, error);
  // Model leaves its status in *error; a caller that gave none gets YAT_ERROR_NO_MEMORY, whatever
  // the cause.
  if (model == nullptr) return error != nullptr ? error->status : YAT_ERROR_NO_MEMORY;

  bool* chosen = nullptr;
  // A list that is given but has a count of 0 leaves every flag false and so chooses nothing,
  // unlike a null list, which means all entries.
  if (options->entries != nullptr) {
    chosen = static_cast<bool*>(YatAlloc((size_t)model->file_count + 1));
    if (chosen == nullptr) return Fail(error, YAT_ERROR_NO_MEMORY, 0, "out of memory");
    memset(chosen, 0, (size_t)model->file_count + 1);
    for (uint32_t k = 0; k < options->entry_count; ++k) chosen[options->entries[k]] = true;
  }
  PlanRequest request = {policy, 0, nullptr, 0, nullptr, chosen};
  Plan plan;
  if (!MakePlan(model, request, &plan)) {
    YatFree(chosen);
    return Fail(error, YAT_ERROR_NO_MEMORY, 0, "out of memory");
  }

  Observed observed;
  memset(&observed, 0, sizeof observed);
  observed.options = options;
  // Every language in a folder of its own, named as yat extract --language all names it.
  const bool all = options->language == YAT_LANGUAGE_ALL;
  // The languages run from first up to but not including end: language 2 alone gives 2 and 3, all
  // of 5 give 0 and 5.
  const uint32_t first = all ? 0 : options->language;
  const uint32_t end = all ? model->language_count : options->language + 1;
  observed.files_total = (uint64_t)plan.file_count * (end - first);
  // Told before the folder is opened, so the caller learns of the plan's refusals even when the
  // folder then fails.
  TellPlan(&observed, model, plan, chosen);
  YatFree(chosen);

  ReplaceFolder top = kNoFolder;
  int system_error = 0;
  if (OpenTopFolder(folder, true, &top, &system_error) != kFolderDone) {
    FreePlan(&plan);
    char words[256];
    DescribeError(system_error, words, sizeof words);
    return Fail(error, YAT_ERROR_FOLDER, system_error, "the folder cannot be opened: %s", words);
  }
  // A package of 100 MiB gets 1600 MiB plus 1024 MiB, 2624 MiB in all. As 0 selects this default,
  // it cannot ask for no output.
  const uint64_t cap = options->max_output != 0 ? options->max_output
                                                : 16 * package->source.size + (uint64_t(1) << 30);
  const ExtractObserver observer = {&observed, Written, Skipped, Refused, Stop, true};
  Output* out = static_cast<Output*>(YatAlloc(sizeof(Output)));
  ExtractRun* run = static_cast<ExtractRun*>(YatAlloc(sizeof(ExtractRun)));
  // The writer reads through a stream of its own where the source has no descriptor.
  PackageStream* stream = OpenStreamOver(&package->source);
  bool cancelled = false;
  // Starts as true so that only a run that was started and reports no failure can end in YAT_OK.
  bool failed = true;
  if (out != nullptr && run != nullptr && stream != nullptr) {
    InitOutput(out, Discard, nullptr, kNamesRaw);
    const Existing existing = options->existing == YAT_EXISTING_OVERWRITE ? kOverwriteExisting
                              : options->existing == YAT_EXISTING_SKIP    ? kSkipExisting
                                                                          : kRefuseExisting;
    // The replace unit keeps its live files on one registry of the process, which one run
    // at a time walks: runs of several threads take turns.
    TakeRunLock();
    if (StartExtractRun(run, "", model, stream, &plan, out, existing, false, false, cap,
                        (uint32_t)observed.files_total)) {
      run->progress.on = false;
      // Must be set before the first WriteTree, or the outcomes of its files would reach nobody.
      run->observer = &observer;
      // A refused language folder only skips to the next language; a stopped or cancelled run ends
      // the loop.
      for (uint32_t p = first; p < end && !run->stopped && !run->cancelled; ++p) {
        if (!all) {
          WriteTree(run, (uint16_t)p, "", top);
          continue;
        }
        char prefix[kLanguageTextSize + 16];
        // The size is given one short to keep room for the "/" added below. The folder is opened
        // by the bare name, while WriteTree takes it with the slash as the prefix of its paths.
        LanguageFolder(model, (uint16_t)p, prefix, sizeof prefix - 1);
        ReplaceFolder language_top = kNoFolder;
        bool made = false;
        int folder_error = 0;
        if (OpenChildFolder(top, prefix, true, &language_top, &made, &folder_error) !=
            kFolderDone) {
          TellFolderRefused(&observed, plan, prefix, folder_error);
          continue;
        }
        strcat(prefix, "/");
        WriteTree(run, (uint16_t)p, prefix, language_top);
        CloseFolder(language_top);
      }
      // Copied out here because run is ended and freed before the status is chosen.
      cancelled = run->cancelled;
      failed = run->failed;
    } else {
      snprintf(observed.run_failure, sizeof observed.run_failure, "out of memory");
    }
    // Also reached when the start failed, and done while the run lock is still held.
    EndExtractRun(run);
    GiveRunLock();
    FinishOutput(out);
  } else {
    snprintf(observed.run_failure, sizeof observed.run_failure, "out of memory");
  }
  if (stream != nullptr) CloseStream(stream);
  YatFree(run);
  YatFree(out);
  CloseFolder(top);
  FreePlan(&plan);
  // The order ranks the causes: a failure of the whole run, then cancellation, then refused
  // entries. A cancelled run that also had refusals returns YAT_ERROR_CANCELLED.
  if (observed.run_failure[0] != '\0')
    return Fail(error, YAT_ERROR_NO_MEMORY, 0, "%s", observed.run_failure);
  if (cancelled) return Fail(error, YAT_ERROR_CANCELLED, 0, "cancelled");
  // Both are needed: refusals by the plan or of a language's folder are recorded in observed
  // alone.
  if (failed || observed.refused)
    return Fail(error, YAT_ERROR_EXTRACT, 0, "some entries were not written");
  return Succeed(error);
}

} // extern "C"

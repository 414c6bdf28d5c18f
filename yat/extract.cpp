// The extract command: every file of a package written below a folder as the device
// would install it, or the plan of it (--dry-run), or the data to standard output (-O).
//
// The order of a run: the options; the package opened and loaded; the language; the
// plan of every entry (yat/plan.h), whose refusals are said first; then each language's
// tree in the plan's order through the tree writer (yat/tree.h), which a dry run takes
// through the same decisions without writing.
#include <getopt.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "package/alloc.h"
#include "package/stream.h"
#include "system/folders.h"
#include "system/names.h"
#include "system/replace.h"
#include "yat/code_pages.h"
#include "yat/detection.h"
#include "yat/each.h"
#include "yat/languages.h"
#include "yat/messages.h"
#include "yat/open.h"
#include "yat/output.h"
#include "yat/paths.h"
#include "yat/plan.h"
#include "yat/tree.h"
#include "yat/yat.h"

namespace {

const char kHelp[] =
    "Usage: yat extract [OPTION...] PACKAGE [NAME-OR-GLOB...]\n"
    "       yat extract --each [OPTION...] PACKAGE...\n"
    "Write the files of PACKAGE below a folder, with their paths, as the device would\n"
    "install them. Names and globs (*, ?, [set]) pick entries by destination path or base\n"
    "name, A to Z matched without regard to case.\n"
    "\n"
    "  -C, --directory DIR     write below DIR (made when missing; default: .)\n"
    "      --each              every word a package, each written into DIR/NAME, NAME its\n"
    "                          file name without .yat\n"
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
    "      --no-wildcards      names and --exclude as they are: * ? [ are no globs\n"
    "      --max-output SIZE   write at most SIZE bytes in all (K, M, G, T: binary units;\n"
    "                          default 16 times the package's size plus 1G)\n"
    "      --charset CP        names decoded from code page CP (windows-1251, cp932, ...;\n"
    "                          auto: from the package's first language); default\n"
    "                          windows-1252\n"
    "      --raw-names         names as their stored bytes, not decoded to UTF-8\n"
    "  -v, --verbose           print each path written, relative to DIR\n"
    "      --help              this help\n"
    "\n"
    "A file that exists is refused unless -o or -n says otherwise. Exit status: 0 when\n"
    "every entry asked for was written (or skipped by -n), 1 otherwise, 2 for a usage\n"
    "error.\n";

enum {
  kOptionLanguage = kFirstLongOption,
  kOptionLanguageIndex,
  kOptionFlat,
  kOptionKeepDrive,
  kOptionInstallDrive,
  kOptionDryRun,
  kOptionExclude,
  kOptionMaxOutput,
  kOptionRawNames,
  kOptionCharset,
  kOptionEach,
  kOptionNoWildcards,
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
    {"charset", required_argument, nullptr, kOptionCharset},
    {"each", no_argument, nullptr, kOptionEach},
    {"no-wildcards", no_argument, nullptr, kOptionNoWildcards},
    {"verbose", no_argument, nullptr, 'v'},
    {"help", no_argument, nullptr, kOptionHelp},
    {nullptr, 0, nullptr, 0}};

// -O reads the package this much at a time.
const size_t kWindowSize = 256 * 1024;

struct Options {
  const char* folder;
  LanguageChoice language;
  NamePolicy policy;
  CharsetChoice charset;
  bool raw_names; // asked, whether or not the system writes them
  bool install_drive_given;
  Existing existing;
  bool dry_run;
  bool to_stdout;
  bool verbose;
  bool max_output_given;
  uint64_t max_output;
  int exclude_count;
  const char** excludes;
  bool no_wildcards;       // names and --exclude taken as they are, not as globs
  bool each;               // --each: every word a package
  const char* each_folder; // its folder below DIR under --each, else null
};

// The start of the paths printed for a package's files: its --each folder and a '/'
// ("" without --each), into folder; returns its length.
enum { kFolderPrefixSize = kMaxPathBytes + kLanguageTextSize + 16 };
size_t EachPrefix(const Options& options, char* folder) {
  folder[0] = '\0';
  if (options.each_folder == nullptr) return 0;
  snprintf(folder, kFolderPrefixSize - kLanguageTextSize - 8, "%s/", options.each_folder);
  return strlen(folder);
}

// A name or glob that picks no entry; one that is itself a package file was meant as a
// package, which takes --each.
void SayNoEntryMatches(const char* path, const char* pattern) {
  if (IsPackageFile(pattern))
    SayAbout(path,
             "%s: no entry matches; it is a package file: to extract several packages, give "
             "--each",
             pattern);
  else
    SayAbout(path, "%s: no entry matches", pattern);
}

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

// Says what the plan refuses, warns about drives that meet, and with -v what it skips.
void SayPlan(const char* path, const Package* package, const Plan* plan, const Options& options,
             int pattern_count, char* const* patterns, bool* failed) {
  for (uint32_t i = 0; i < plan->entry_count && !options.to_stdout; ++i) {
    const PlanEntry& e = plan->entries[i];
    const char* dest = package->files[i].dest_name;
    switch (e.fate) {
    case kFateRefused:
      // Only the name is refused: the data is there for -O.
      SayAbout(path, "%s: refused: the name %s; its data is still had with -O (--to-stdout)", dest,
               NameVerdictText((NameVerdict)e.verdict));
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
      SayNoEntryMatches(path, patterns[p]);
      *failed = true;
    }
}

// --dry-run: what the plan refuses, leaves to a later entry or skips.
// True when the plan refuses any entry.
bool PrintRefusals(Output* out, const Package* package, const Plan* plan) {
  bool refused = false;
  for (uint32_t i = 0; i < plan->entry_count; ++i) {
    const PlanEntry& e = plan->entries[i];
    const FileEntry& file = package->files[i];
    if (e.fate == kFateRefused || e.fate == kFateConflict || e.fate == kFateSuperseded) {
      refused = refused || e.fate != kFateSuperseded;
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
  return refused;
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
    // An entry whose file a later one writes gives way to it, as on disk.
    if (fate == kFateNotSelected || fate == kFateExcluded || fate == kFateEmptyName ||
        fate == kFateSuperseded)
      continue;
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
        got = ReadSourceAt(source, offset + done, buffer, part);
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

// The languages asked for, as positions in the package's table: first to last.
bool ChooseLanguages(const Options& options, const char* path, const Package* package,
                     uint16_t* first, uint16_t* last) {
  char why[kLanguageWhySize];
  *first = 0;
  if (options.language.ask == kLanguageAll) {
    *last = (uint16_t)(package->language_count - 1);
    return true;
  }
  if (!ResolveLanguage(package, &options.language, first, why, sizeof why)) {
    SayAbout(path, "%s", why);
    return false;
  }
  *last = *first;
  if (options.verbose) {
    char name[kLanguageTextSize];
    FormatLanguage(package->languages[*first], name, sizeof name);
    SayAbout(path, "language %s", name);
  }
  return true;
}

// The trees of every language asked for below the folder of -C (with --dry-run, what
// writing them would do); false when anything was not done.
bool WriteTrees(const Options& options, const OpenedPackage& opened, const Plan& plan,
                uint16_t first, uint16_t last, uint64_t cap, int pattern_count,
                char* const* patterns) {
  const char* path = opened.path;
  const Package* package = opened.package;
  bool failed = false;
  if (!options.dry_run) SayPlan(path, package, &plan, options, pattern_count, patterns, &failed);
  if (failed && plan.file_count == 0) return false; // nothing to write, said why: no folder
  ReplaceFolder top = kNoFolder;
  int error = 0;
  const FolderResult top_result = OpenTopFolder(options.folder, !options.dry_run, &top, &error);
  if (top_result != kFolderDone && top_result != kFolderMissing) {
    char words[256];
    DescribeError(error, words, sizeof words);
    SayAbout(path, "the folder %s cannot be opened: %s", options.folder, words);
    return false;
  }
  if (options.each_folder != nullptr) {
    // --each: the package's own folder below DIR, made as a language's folder is.
    ReplaceFolder own = kNoFolder;
    bool made = false;
    const FolderResult result =
        top == kNoFolder
            ? kFolderMissing
            : OpenChildFolder(top, options.each_folder, !options.dry_run, &own, &made, &error);
    CloseFolder(top);
    top = own;
    if (result != kFolderDone && result != kFolderMissing) {
      char words[256];
      DescribeError(error, words, sizeof words);
      SayAbout(path, "the folder %s cannot be made: %s", options.each_folder, words);
      return false;
    }
  }
  Output out;
  InitStandardOutput(&out, options.raw_names);
  out.code_page = ChooseCodePage(&options.charset, package->languages, package->language_count);
  ExtractRun run;
  StartExtractRun(&run, path, package, opened.stream, &plan, &out, options.existing,
                  options.dry_run, options.verbose, cap,
                  plan.file_count * (uint32_t)(last - first + 1));
  if (!options.dry_run) StartReplacing("yat");
  ShowProgress(&run.progress, true);
  for (uint32_t p = first; p <= last && !run.stopped; ++p) {
    char folder[kFolderPrefixSize];
    const size_t lead = EachPrefix(options, folder);
    ReplaceFolder tree_top = top;
    ReplaceFolder language_top = kNoFolder;
    if (options.language.ask == kLanguageAll) {
      LanguageFolder(package, (uint16_t)p, folder + lead, sizeof folder - lead - 1);
      bool made = false;
      const FolderResult result =
          top == kNoFolder
              ? kFolderMissing
              : OpenChildFolder(top, folder + lead, !options.dry_run, &language_top, &made, &error);
      if (result != kFolderDone && result != kFolderMissing) {
        char words[256];
        DescribeError(error, words, sizeof words);
        SayAbout(path, "the folder %s cannot be made: %s", folder, words);
        failed = true;
        continue;
      }
      strcat(folder, "/");
      tree_top = language_top;
    }
    WriteTree(&run, (uint16_t)p, folder, tree_top);
    CloseFolder(language_top);
  }
  if (!options.dry_run) StopReplacing();
  EndExtractRun(&run);
  if (options.dry_run) {
    if (PrintRefusals(&out, package, &plan)) failed = true;
    for (int p = 0; p < pattern_count; ++p)
      if (!plan.pattern_matched[p]) {
        SayNoEntryMatches(path, patterns[p]);
        failed = true;
      }
  }
  FlushOutput(&out);
  CloseFolder(top);
  return !failed && !run.failed;
}

// One package: its plan for each language asked for, then the files, the dry run's
// decisions, or the data on standard output.
int ExtractPackage(const Options& options, const char* path, int pattern_count,
                   char* const* patterns) {
  OpenedPackage opened;
  PackageTrouble trouble;
  if (!OpenPackageOrSay(path, &opened, &trouble)) return kYatFailed;
  const Package* package = opened.package;
  const uint64_t package_size = opened.size > 0 ? (uint64_t)opened.size : 0;
  const uint64_t cap =
      options.max_output_given ? options.max_output : 16 * package_size + (uint64_t(1) << 30);
  uint16_t first = 0;
  uint16_t last = 0;
  Plan plan;
  memset(&plan, 0, sizeof plan);
  bool done = ChooseLanguages(options, path, package, &first, &last);
  if (done) {
    NamePolicy policy = options.policy;
    policy.code_page =
        ChooseCodePage(&options.charset, package->languages, package->language_count);
    if (options.verbose && policy.code_page != DefaultCodePage())
      SayAbout(path, "names decoded from %s", CodePageName(policy.code_page));
    PlanRequest request = {policy, pattern_count, patterns, options.exclude_count,
                           options.excludes};
    request.no_wildcards = options.no_wildcards;
    // On a file system that folds every letter's case, two spellings that it takes for one
    // file meet in the plan, as A to Z do everywhere.
    request.fold_like_the_system = SystemMayFoldNames() && !options.policy.raw_names;
    done = MakePlan(package, request, &plan);
    if (!done) SayAbout(path, "out of memory");
  }
  if (done && options.to_stdout) {
    bool failed = false;
    SayPlan(path, package, &plan, options, pattern_count, patterns, &failed);
    done = WriteToStdout(path, package, opened.stream, &plan, first, cap) && !failed;
  } else if (done) {
    done = WriteTrees(options, opened, plan, first, last, cap, pattern_count, patterns);
  }
  FreePlan(&plan);
  ClosePackage(&opened);
  return done ? kYatDone : kYatFailed;
}

// The options into *options, the --exclude globs into its excludes (room for one for
// every word); the package's word at optind. -1 to go on, else the status to end with.
int ParseOptions(int argc, char** argv, Options* options) {
  static const char kCommand[] = "extract";
  LanguageOptions language = NoLanguageOptions();
  char why[kLanguageWhySize];
  bool bad_language = false; // said once the package is known, with its languages
  opterr = 0;
  optind = 0;
  for (;;) {
    const int c = getopt_long(argc, argv, ":C:onOv", kLongOptions, nullptr);
    if (c == -1) break;
    switch (c) {
    case 'C': options->folder = optarg; break;
    case kOptionLanguage:
    case kOptionLanguageIndex:
      switch (
          TakeLanguageOption(&language, c == kOptionLanguageIndex, optarg, true, why, sizeof why)) {
      case kLanguageTaken: break;
      case kLanguageInvalid: bad_language = true; break;
      case kLanguageBoth: return RefuseCombination(kCommand, "--language", "--language-index");
      }
      break;
    case kOptionFlat: options->policy.flat = true; break;
    case kOptionKeepDrive: options->policy.keep_drive = true; break;
    case kOptionInstallDrive: {
      const unsigned char d = (unsigned char)FoldAsciiLetter((unsigned char)optarg[0]);
      if (d < 'a' || d > 'z' || (optarg[1] != '\0' && strcmp(optarg + 1, ":") != 0))
        return UsageError(kCommand, "invalid drive letter '%.64s' (use a letter from a to z)",
                          optarg);
      options->policy.install_drive = (char)d;
      options->install_drive_given = true;
      break;
    }
    case 'o':
      if (options->existing == kSkipExisting) return RefuseCombination(kCommand, "-o", "-n");
      options->existing = kOverwriteExisting;
      break;
    case 'n':
      if (options->existing == kOverwriteExisting) return RefuseCombination(kCommand, "-o", "-n");
      options->existing = kSkipExisting;
      break;
    case kOptionDryRun: options->dry_run = true; break;
    case 'O': options->to_stdout = true; break;
    case kOptionExclude: options->excludes[options->exclude_count++] = optarg; break;
    case kOptionMaxOutput:
      if (!ParseSize(optarg, &options->max_output))
        return UsageError(kCommand, "invalid size '%.64s' (use a number with K, M, G, T or B)",
                          optarg);
      options->max_output_given = true;
      break;
    case kOptionRawNames:
      options->raw_names = true;
      options->policy.raw_names = SystemTakesRawNames();
      break;
    case kOptionCharset:
      if (!ParseCharset(optarg, &options->charset))
        return UsageError(kCommand, "unknown code page '%.64s' (%s)", optarg, CharsetNames());
      break;
    case kOptionEach: options->each = true; break;
    case kOptionNoWildcards: options->no_wildcards = true; break;
    case 'v': options->verbose = true; break;
    case kOptionHelp: WriteTextToStandardOutput(kHelp); return kYatDone;
    default: return OptionError(kCommand, c, argv, kLongOptions);
    }
  }
  if (bad_language) {
    if (optind < argc) AddLanguagesOfPackage(argv[optind], why, sizeof why);
    return UsageError(kCommand, "%s", why);
  }
  options->language = language.choice;
  if (options->install_drive_given && !options->policy.keep_drive)
    return UsageError(kCommand, "--install-drive needs --keep-drive");
  if (options->to_stdout && options->language.ask == kLanguageAll)
    return RefuseCombination(kCommand, "-O", "--language all");
  if (options->to_stdout && options->dry_run) return RefuseCombination(kCommand, "-O", "--dry-run");
  if (optind >= argc) return UsageError(kCommand, "no package given");
  return -1;
}

// --each: every word a package, each into its own folder below DIR; those that would
// share one are refused before anything is written.
int ExtractEach(Options options, int count, char* const* words) {
  EachList list;
  if (!CollectEachPackages(count, words, &list)) {
    FreeEachPackages(&list);
    Say("out of memory");
    return kYatFailed;
  }
  int status = RefuseSharedFolders(&list) > 0 ? kYatFailed : kYatDone;
  for (uint32_t i = 0; i < list.count; ++i) {
    if (list.items[i].refused) continue;
    options.each_folder = list.items[i].folder;
    const int one = ExtractPackage(options, list.items[i].path, 0, nullptr);
    if (one > status) status = one;
  }
  FreeEachPackages(&list);
  return status;
}

} // namespace

int ExtractCommand(int argc, char** argv) {
  Options options;
  memset(&options, 0, sizeof options);
  options.folder = ".";
  options.language = FirstLanguage();
  options.policy = {false, 'c', false, false, nullptr};
  options.charset.page = DefaultCodePage();
  options.existing = kRefuseExisting;
  // The --exclude globs: at most one for every word of the command line.
  const char** excludes = static_cast<const char**>(YatAlloc(sizeof(char*) * (size_t)argc));
  if (excludes == nullptr) {
    Say("out of memory");
    return kYatFailed;
  }
  options.excludes = excludes;
  int status = ParseOptions(argc, argv, &options);
  if (status < 0 && options.each)
    status = ExtractEach(options, argc - optind, argv + optind);
  else if (status < 0)
    status = ExtractPackage(options, argv[optind], argc - optind - 1, argv + optind + 1);
  YatFree(excludes);
  return status;
}

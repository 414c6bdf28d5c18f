// The list command: the destination path of every file entry, in the package's order.
#include <getopt.h>
#include <stdio.h>
#include <string.h>

#include "package/alloc.h"
#include "package/grow.h"
#include "package/layout.h"
#include "yat/code_pages.h"
#include "yat/json.h"
#include "yat/messages.h"
#include "yat/open.h"
#include "yat/platform.h"
#include "yat/writers.h"
#include "yat/yat.h"

namespace {

// The text of --help; its options are the ones that kOptions and the short letters in ListCommand
// take, so a new option belongs in all three.
const char kListHelp[] =
    "Usage: yat list [-l] [-h] [--json | -0] [--language L | --language-index N]\n"
    "                [--charset CP] [--raw-names] PACKAGE...\n"
    "List the destination path of every file entry, in the package's order. Several\n"
    "packages are each headed by their path.\n"
    "\n"
    "  -l, --long            also the type tag and the language's data length; a total\n"
    "  -h, --human-readable  sizes in K, M, G (powers of 1024); implies -l\n"
    "  -0, --null            end each path with a zero byte, no headings (for xargs -0)\n"
    "      --json            one JSON object per entry, a line each (JSON Lines)\n"
    "      --language L      the language L: a code (2) or a name (french,\n"
    "                        american-english); default: the package's first\n"
    "      --language-index N  the package's N-th language, from 1\n"
    "      --charset CP      names decoded from code page CP (windows-1251, cp932, ...;\n"
    "                        auto: from the package's first language); default\n"
    "                        windows-1252\n"
    "      --raw-names       names as stored, undecoded, to a pipe or file\n"
    "      --help            this text\n";

// The widest value of a 32-bit length takes ten digits, so the lengths line up in one column.
const int kLengthWidth = 10; // 4294967295
const int kHumanWidth = 6;   // "1023K" at most, and a blank

// Right-aligns a length so that the names after it start in one column. The human form pads by
// hand: FormatHumanSize gives at most five characters, so at least one blank always comes before
// it ("1.1K" gets two).
void PutLength(Output* out, uint64_t length, bool human) {
  if (!human) {
    PutUnsignedIn(out, length, kLengthWidth);
    return;
  }
  char text[16];
  FormatHumanSize(length, text);
  PutSpaces(out, kHumanWidth - (int)strlen(text));
  PutText(out, text);
}

// Writes the language as the user can ask for it again: position counts from 0 and index from 1,
// as --language-index does. The position must lie within the package's language table, which
// ResolveLanguage sees to. A code without a name gets a null, so the object has the same keys for
// each language.
void JsonLanguage(JsonWriter* json, const Package* package, uint16_t position) {
  JsonKey(json, "language");
  JsonBeginObject(json);
  JsonKey(json, "index");
  JsonUnsigned(json, (uint64_t)position + 1);
  JsonKey(json, "code");
  JsonUnsigned(json, package->languages[position]);
  JsonKey(json, "name");
  const char* name = LanguageName(package->languages[position]);
  if (name != nullptr)
    JsonAscii(json, name);
  else
    JsonNull(json);
  JsonEndObject(json);
}

// Writes one object per entry from the package's model in memory, without touching the stream;
// that is why ListOne opens a package differently for this form.
void WriteListJson(Output* out, const PackageView* view, uint16_t position) {
  const Package* package = view->package;
  const size_t path_size = strlen(view->path);
  for (uint32_t i = 0; i < package->file_count; ++i) {
    const FileEntry* entry = &package->files[i];
    // The length and offset arrays are indexed by variant, not by language position: a record
    // without the multi bit has only variant 0, whichever language was chosen.
    const uint16_t variant = VariantForLanguage(entry, position);
    JsonWriter json;
    InitJson(&json, out);
    JsonBeginObject(&json);
    JsonKey(&json, "schema");
    JsonUnsigned(&json, 1);
    JsonKey(&json, "package");
    JsonPathText(&json, view->path, path_size);
    // The path goes out a second time as the hex of its bytes, so that a reader can get back the
    // exact path whatever bytes it holds.
    JsonKey(&json, "package_hex");
    JsonHex(&json, reinterpret_cast<const unsigned char*>(view->path), path_size);
    JsonKey(&json, "entry");
    JsonUnsigned(&json, (uint64_t)i + 1);
    JsonCharset(&json);
    JsonTextAndHex(&json, "path", entry->dest_name, entry->dest_name_length);
    JsonTextAndHex(&json, "source", entry->source_name, entry->source_name_length);
    char tag[6];
    FileTypeTag(entry->file_type, entry->detail, tag);
    JsonKey(&json, "type");
    JsonAscii(&json, tag);
    JsonKey(&json, "multi");
    JsonUnsigned(&json, entry->multi);
    JsonLanguage(&json, package, position);
    JsonKey(&json, "length");
    JsonUnsigned(&json, entry->data_lengths[variant]);
    JsonKey(&json, "offset");
    JsonUnsigned(&json, entry->data_offsets[variant]);
    JsonEndObject(&json);
  }
}

// The visible name of an entry (up to its first zero byte), read from the stream into
// a block that grows for a long one.
struct NameScratch {
  // While it points at inline_name the struct must not be copied: the copy would still point into
  // the first one.
  char* data; // inline_name, or a block from the heap
  size_t capacity;
  char inline_name[4096];
};

// Reads the name; *size its bytes. False when a read fell short or no memory was had.
bool ReadWholeName(PackageStream* stream, const FileEntry& entry, NameScratch* scratch,
                   size_t* size) {
  // The bytes of the name read so far; it is also how far the next read starts into the stored
  // name.
  size_t used = 0;
  for (;;) {
    // Grows only when the block is full and the end of the name has not come, so a name that ends
    // within the first 4096 bytes needs no heap.
    if (used == scratch->capacity &&
        !Grow(&scratch->data, &scratch->capacity, used, scratch->capacity, scratch->inline_name))
      return false;
    bool complete = false;
    // Goes on where the last piece ended: the offset moves forward by used and the bytes left
    // shrink by the same. The offset is widened to 64 bits before the sum, which could otherwise
    // wrap near 4 GiB.
    const size_t got = ReadVisibleName(stream, (uint64_t)entry.dest_name_offset + used,
                                       entry.dest_name_length - used, scratch->data + used,
                                       scratch->capacity - used, &complete);
    used += got;
    if (complete) {
      *size = used;
      return true;
    }
    // No bytes and no end means that the read fell short; without this the loop would never
    // finish.
    if (got == 0) return false;
  }
}

} // namespace

// Writes at most five characters and a zero; text needs room for 8 bytes. Sizes are rounded up,
// never down: 1024 gives "1.0K" and 1025 already "1.1K".
void FormatHumanSize(uint64_t size, char* text) {
  static const char kUnits[] = "KMGTPE";
  if (size < 1024) {
    snprintf(text, 8, "%u", (unsigned)size);
    return;
  }
  // In tenths of the unit, rounded up, as ls -h rounds.
  int unit = 0;
  uint64_t scale = 1024;
  // Stops at the unit in which the size is below 1024, or at E, the last letter of kUnits.
  while (size / scale >= 1024 && unit < 5) {
    scale *= 1024;
    ++unit;
  }
  uint64_t tenths = (size * 10 + scale - 1) / scale;
  if (size > UINT64_MAX / 10) tenths = size / (scale / 10) + 1; // far beyond any u32 sum
  // One decimal is shown only below ten units. Rounding up can carry past that: 10189 bytes are
  // 9.95K, which makes 100 tenths, so it falls through and comes out as "10K".
  if (tenths < 100) {
    snprintf(text, 8, "%u.%u%c", (unsigned)(tenths / 10), (unsigned)(tenths % 10), kUnits[unit]);
    return;
  }
  uint64_t whole = (size + scale - 1) / scale;
  // Rounding up can also reach the next unit: 1048575 bytes are just under 1024K, round to 1024,
  // and are shown as "1.0M".
  if (whole >= 1024 && unit < 5) {
    snprintf(text, 8, "1.0%c", kUnits[unit + 1]);
    return;
  }
  snprintf(text, 8, "%u%c", (unsigned)whole, kUnits[unit]);
}

// False means that a read of the stream failed; the entries before it have been put out by then,
// but no total follows. The JSON form reads nothing and always returns true.
bool WriteList(Output* out, const PackageView* view, const ListOptions* options,
               uint16_t position) {
  const Package* package = view->package;
  if (options->form == kListJson) {
    WriteListJson(out, view, position);
    return true;
  }
  uint64_t total = 0;
  NameScratch scratch;
  scratch.data = scratch.inline_name;
  scratch.capacity = sizeof scratch.inline_name;
  // Static, so it takes no stack, but all calls share it: two listings cannot run at once.
  // StartRecordWalk sets it up for each package.
  static RecordWalk walk;
  StartRecordWalk(package, view->stream, position, &walk);
  bool read = true;
  for (uint32_t i = 0; i < package->file_count && read; ++i) {
    const WalkedRecord* record = WalkNextRecord(&walk);
    const char* name = nullptr;
    size_t size = 0;
    read = record != nullptr;
    // A false from WalkDestName has two meanings, told apart by walk.failed: a failed read ends
    // the listing, otherwise the name is read from the stream in pieces. The name pointer is taken
    // only after that, as growing may move the block.
    if (read && !WalkDestName(&walk, record->entry, &name, &size)) {
      read = !walk.failed && ReadWholeName(view->stream, record->entry, &scratch, &size);
      name = scratch.data;
    }
    if (!read) break;
    const FileEntry& entry = record->entry;
    const uint32_t length = record->length;
    if (options->form == kListLong) {
      char tag[6];
      FileTypeTag(entry.file_type, entry.detail, tag);
      total += length;
      // The tag is at most five characters, so the padding is one to five blanks for any tag that
      // is not empty; a tag of three gets three.
      size_t tag_length = 0;
      while (tag_length < 5 && tag[tag_length] != '\0') ++tag_length;
      PutBytes(out, tag, tag_length);
      PutBytes(out, "      ", 6 - tag_length); // to five columns, and a blank
      PutLength(out, length, options->human_sizes);
      PutBytes(out, "  ", 2);
    }
    PutName(out, name, size);
    PutChar(out, options->form == kListNull ? '\0' : '\n');
  }
  // Reached after a failed read too, since the loop breaks instead of returning; only a block from
  // the heap is freed.
  if (scratch.data != scratch.inline_name) YatFree(scratch.data);
  if (read && options->form == kListLong) {
    char language[kLanguageTextSize];
    FormatLanguage(package->languages[position], language, sizeof language);
    PutText(out, "total ");
    PutLength(out, total, options->human_sizes);
    PutFormat(out, "  %u entr%s, language %u: %s\n", (unsigned)package->file_count,
              package->file_count == 1 ? "y" : "ies", (unsigned)position + 1, language);
  }
  return read;
}

namespace {

// What the calls of ListOne share during one command. The pointers are to ListCommand's own
// objects, which outlive the run.
struct ListRun {
  Output* out;
  const ListOptions* options;
  LanguageChoice language;
  CharsetChoice charset;
  bool headed; // several packages: each under its path
  bool first;
};

// Lists one package and returns its status. Once the package is open, every path leads through
// ClosePackage and the flush, so the next one starts with this one's output handed on.
int ListOne(void* context, const char* path) {
  ListRun* run = static_cast<ListRun*>(context);
  OpenedPackage opened;
  PackageTrouble trouble;
  const bool json = run->options->form == kListJson;
  // Only --json takes the entries from a model: the other forms read them again.
  if (!OpenPackageOrSay(path, &opened, &trouble, !json)) {
    if (json) {
      char text[kTroubleTextSize];
      DescribeTrouble(&trouble, text, sizeof text);
      WriteJsonTrouble(run->out, path, text);
    }
    FlushOutput(run->out);
    return kYatFailed;
  }
  int status = kYatDone;
  uint16_t position = 0;
  char why[kLanguageWhySize];
  // Resolved anew for each package, since the same code can stand at another position in another
  // table, or be absent.
  if (!ResolveLanguage(opened.package, &run->language, &position, why, sizeof why)) {
    SayAbout(path, "%s", why);
    // With --json the reason goes to standard output as well, so that a program reading the lines
    // learns of the package that gave none.
    if (json) WriteJsonTrouble(run->out, path, why);
    status = kYatFailed;
  } else {
    if (run->headed) {
      if (!run->first) PutChar(run->out, '\n');
      PutPath(run->out, path, strlen(path));
      PutText(run->out, ":\n");
    }
    run->first = false;
    // Set before any name is written and for each package, because --charset auto depends on that
    // package's languages.
    run->out->code_page =
        ChooseCodePage(&run->charset, opened.package->languages, opened.package->language_count);
    const PackageView view = {path, opened.package, opened.size, opened.stream};
    if (!WriteList(run->out, &view, run->options, position)) {
      SayAbout(path, "cannot be read: a read of the file failed while it was listed");
      status = kYatFailed;
    }
  }
  ClosePackage(&opened);
  if (!FlushOutput(run->out)) status = kYatFailed;
  return status;
}

} // namespace

// Reads the options, settles on one form, then runs ListOne over the packages. argv[0] is the word
// "list", as RunYat passes it.
int ListCommand(int argc, char** argv) {
  enum {
    kOptionJson = kFirstLongOption,
    kOptionLanguage,
    kOptionLanguageIndex,
    kOptionCharset,
    kOptionRawNames,
    kOptionHelp
  };
  static const struct option kOptions[] = {
      {"long", no_argument, nullptr, 'l'},
      {"human-readable", no_argument, nullptr, 'h'},
      {"null", no_argument, nullptr, '0'},
      {"json", no_argument, nullptr, kOptionJson},
      {"language", required_argument, nullptr, kOptionLanguage},
      {"language-index", required_argument, nullptr, kOptionLanguageIndex},
      {"charset", required_argument, nullptr, kOptionCharset},
      {"raw-names", no_argument, nullptr, kOptionRawNames},
      {"help", no_argument, nullptr, kOptionHelp},
      {}};
  ListOptions options = {kListLines, false};
  bool long_form = false, null = false, json = false;
  LanguageOptions language = NoLanguageOptions();
  CharsetChoice charset = {DefaultCodePage()};
  bool raw_names = false;
  bool bad_language = false; // said once the packages are known: with their languages
  char why[kLanguageWhySize];
  // Silences getopt's own messages, as OptionError words them; an optind of 0 makes GNU getopt
  // start afresh on this argv.
  opterr = 0;
  optind = 0;
  for (;;) {
    // The leading colon makes getopt return ':' for a missing value instead of '?', which
    // OptionError needs to tell the two errors apart.
    const int option = getopt_long(argc, argv, ":lh0", kOptions, nullptr);
    if (option == -1) break;
    switch (option) {
    case 'l': long_form = true; break;
    case 'h': options.human_sizes = true; break;
    case '0': null = true; break;
    case kOptionJson: json = true; break;
    case kOptionLanguage:
    case kOptionLanguageIndex:
      // The word "all" is refused here, as a listing shows one language. A bad value does not end
      // the parsing, because the package paths are known only after the loop.
      switch (TakeLanguageOption(&language, option == kOptionLanguageIndex, optarg, false, why,
                                 sizeof why)) {
      case kLanguageTaken: break;
      case kLanguageInvalid: bad_language = true; break;
      case kLanguageBoth: return RefuseCombination("list", "--language", "--language-index");
      }
      break;
    case kOptionCharset:
      if (!ParseCharset(optarg, &charset))
        return UsageError("list", "unknown code page '%s' (%s)", optarg, CharsetNames());
      break;
    case kOptionRawNames: raw_names = true; break;
    case kOptionHelp: WriteTextToStandardOutput(kListHelp); return kYatDone;
    default: return OptionError("list", option, argv, kOptions);
    }
  }
  if (bad_language) {
    if (optind < argc) AddLanguagesOfPackage(argv[optind], why, sizeof why);
    return UsageError("list", "%s", why);
  }
  if (json && null) return RefuseCombination("list", "--json", "-0");
  if (optind >= argc) return UsageError("list", "no package given");
  // -l and -h give way silently to --json and -0, whose output has no long columns.
  if (json)
    options.form = kListJson;
  else if (null)
    options.form = kListNull;
  else if (long_form || options.human_sizes)
    options.form = kListLong;

  static Output out;
  // -0 is for programs: the names as stored, as velkat and yat extract take them.
  InitStandardOutput(&out, raw_names || options.form == kListNull);
  out.whole_lines = options.form == kListJson;
  // Headings are for the forms that people read: each JSON object names its package, and a heading
  // after -0 would be taken for a path.
  const bool several = SeveralPackages(argc - optind, argv + optind);
  ListRun run = {&out,
                 &options,
                 language.choice,
                 charset,
                 several && (options.form == kListLines || options.form == kListLong),
                 true};
  int status = ForEachPackage(argc - optind, argv + optind, ListOne, &run);
  if (!FinishOutput(&out)) status = kYatFailed;
  return status;
}

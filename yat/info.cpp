// The info command: what a package is and everything it holds, for people and as JSON.
#include <getopt.h>
#include <stdio.h>
#include <string.h>

#include "package/alloc.h"
#include "package/layout.h"
#include "yat/code_pages.h"
#include "yat/detection.h"
#include "yat/json.h"
#include "yat/messages.h"
#include "yat/open.h"
#include "yat/plan.h"
#include "yat/platform.h"
#include "yat/survey.h"
#include "yat/writers.h"
#include "yat/yat.h"

namespace {

// Turns each package named on the command line into a listing for people or into one JSON object.
// InfoCommand reads the options and hands InfoOfOne to ForEachPackage, with an InfoRun as the
// state shared between packages. InfoOfOne opens one package, sets the output's code page from its
// languages and only then calls WriteInfo or WriteInfoJson. Both walk the loaded model and then
// the surveys, which can run out of memory. They return a text for what was not found out, or
// null, and InfoOfOne turns such a text into a message and a failed status.
const char kInfoHelp[] =
    "Usage: yat info [--json] [--charset CP] [--raw-names] PACKAGE...\n"
    "Show what each package is: its header (identifiers and the bytes nothing interprets,\n"
    "in hexadecimal), its languages, its component name and requisites in every language,\n"
    "and every file record with each language's data length and offset; which entries\n"
    "velkat cannot reach by name, and which entries' data overlap.\n"
    "\n"
    "  --json          one JSON object per package, a line each (JSON Lines)\n"
    "  --charset CP    names and texts decoded from code page CP (windows-1251, cp932,\n"
    "                  ...; auto: from the package's first language); default\n"
    "                  windows-1252\n"
    "  --raw-names     names as stored, undecoded, to a pipe or file\n"
    "  --help          this text\n";

// The header's bytes that no reader interprets: offset and size.
struct HeaderRun {
  unsigned offset;
  unsigned size;
};
// Bytes 0 to 3, 12 to 17, 32 to 47 and 60 to 63, so the header handed in must hold at least 64
// bytes. The listing and the JSON both loop over this table, and a run changed here changes in
// both.
const HeaderRun kUninterpreted[] = {{0, 4}, {12, 6}, {32, 16}, {60, 4}};

// A name of the model, shown up to its zero byte.
void PutModelName(Output* out, const char* name) { PutName(out, name, strlen(name)); }

void PutHexBytes(Output* out, const unsigned char* bytes, size_t size) {
  static const char kDigits[] = "0123456789ABCDEF";
  // The high half of a byte comes first, so 0x1F gives "1F". The space goes before each byte but
  // the first, which leaves none at the end.
  for (size_t i = 0; i < size; ++i) {
    if (i > 0) PutChar(out, ' ');
    PutChar(out, kDigits[bytes[i] >> 4]);
    PutChar(out, kDigits[bytes[i] & 0xF]);
  }
}

// "  label" padded to width, then the value follows.
void PutLabel(Output* out, int indent, const char* label, int width) {
  // The width counts the label but not the indent. It must be no less than the label's length, or
  // the count of spaces after it goes negative.
  PutSpaces(out, indent);
  PutText(out, label);
  PutSpaces(out, width - (int)strlen(label));
}

// The languages of the package as labels ("German (3)"), and the widest of them.
int LanguageLabelWidth(const Package* package) {
  // Stays 0 for a package without languages. The width is in bytes, as strlen counts them.
  int width = 0;
  for (uint16_t i = 0; i < package->language_count; ++i) {
    char label[kLanguageTextSize];
    FormatLanguage(package->languages[i], label, sizeof label);
    const int length = (int)strlen(label);
    if (length > width) width = length;
  }
  return width;
}

// The columns of the largest index of a list of count.
int IndexWidth(uint32_t count) {
  // One column for 0 to 9, then one more for each division by ten: 10 gives 2, and 65535 passes
  // through 6553, 655, 65 and 6 to give 5.
  int width = 1;
  for (; count >= 10; count /= 10) ++width;
  return width;
}

// One name for each language, labelled with the language.
void PutNameTable(Output* out, const Package* package, char* const* names, int indent, int width) {
  for (uint16_t i = 0; i < package->language_count; ++i) {
    char label[kLanguageTextSize];
    FormatLanguage(package->languages[i], label, sizeof label);
    // The two extra columns keep a gap after the widest label. The names must be in the order of
    // the language table, since one index serves both.
    PutLabel(out, indent, label, width + 2);
    PutModelName(out, names[i]);
    PutChar(out, '\n');
  }
}

void PutHeader(Output* out, const PackageView* view) {
  const unsigned char* header = view->package->header;
  const int width = 22;
  // A negative size means that none is known; the row is then left out, where the JSON writes
  // null.
  if (view->size >= 0) {
    PutLabel(out, 2, "size", width);
    PutUnsigned(out, (uint64_t)view->size);
    PutText(out, " bytes\n");
  }
  PutLabel(out, 2, "first identifier", width);
  PutHex32(out, ReadU32Le(header + kHeaderFirstUid));
  PutChar(out, '\n');
  PutLabel(out, 2, "second identifier", width);
  PutHex32(out, ReadU32Le(header + kHeaderSecondUid));
  PutChar(out, '\n');
  PutLabel(out, 2, "zero-tested fields", width);
  // The offsets in the text are written out by hand, apart from the constants that the reads use,
  // so the two must be changed together. The first two fields are 16 bits wide and the third 32.
  PutFormat(out, "%u, %u, %u (at 24, 26, 28)\n", (unsigned)ReadU16Le(header + kHeaderZeroTestedA),
            (unsigned)ReadU16Le(header + kHeaderZeroTestedB),
            (unsigned)ReadU32Le(header + kHeaderZeroTestedC));
  const struct {
    const char* label;
    unsigned offset;
  } kOffsets[] = {{"languages offset", kHeaderLanguagesOffset},
                  {"files offset", kHeaderFilesOffset},
                  {"requisites offset", kHeaderRequisitesOffset},
                  {"component name offset", kHeaderComponentNameOffset}};
  for (const auto& field : kOffsets) {
    PutLabel(out, 2, field.label, width);
    PutUnsigned(out, ReadU32Le(header + field.offset));
    PutChar(out, '\n');
  }
  PutText(out, "  uninterpreted bytes\n");
  for (const HeaderRun& run : kUninterpreted) {
    char label[16];
    snprintf(label, sizeof label, "at %u", run.offset);
    // The indent is two more than in the rows above and the width two less, so the values stay in
    // one column: 2 + 22 and 4 + 20 are both 24.
    PutLabel(out, 4, label, width - 2);
    PutHexBytes(out, header + run.offset, run.size);
    PutChar(out, '\n');
  }
}

// The length a name has in the package where a zero byte cuts it short.
void PutStoredLength(Output* out, uint32_t length) {
  PutChar(out, '(');
  PutUnsigned(out, length);
  PutText(out, " bytes stored; a zero byte ends it here)\n");
}

// An entry's rows, by hand rather than through PutFormat: a package may hold 65,535 of
// them, and info's cost is mostly theirs.
void PutFileEntry(Output* out, const Package* package, uint32_t i, const int32_t* hidden,
                  int width) {
  const FileEntry* entry = &package->files[i];
  char tag[6];
  FileTypeTag(entry->file_type, entry->detail, tag);
  PutSpaces(out, 2);
  // Entries are counted from 0 in the model and from 1 in what is printed, here and wherever
  // another entry is named.
  PutUnsigned(out, i + 1);
  PutText(out, "  ");
  PutText(out, tag);
  PutText(out, "  type ");
  PutUnsigned(out, entry->file_type);
  PutText(out, ", detail ");
  PutUnsigned(out, entry->detail);
  PutText(out, ", multi ");
  PutHex32(out, entry->multi);
  PutChar(out, '\n');
  // "every language" and "destination" are labels too.
  const int label_width = width > 14 ? width : 14;
  PutLabel(out, 5, "source", label_width + 2);
  PutModelName(out, entry->source_name);
  PutChar(out, '\n');
  // strlen stops at the first zero byte while the stored length counts past it. A name stored as
  // "ab", a zero byte and "cd" shows "ab" above and 5 bytes stored here.
  if (strlen(entry->source_name) != entry->source_name_length) {
    PutLabel(out, 5, "", label_width + 2);
    PutStoredLength(out, entry->source_name_length);
  }
  PutLabel(out, 5, "destination", label_width + 2);
  PutModelName(out, entry->dest_name);
  PutChar(out, '\n');
  if (strlen(entry->dest_name) != entry->dest_name_length) {
    PutLabel(out, 5, "", label_width + 2);
    PutStoredLength(out, entry->dest_name_length);
  }
  for (uint16_t v = 0; v < entry->variant_count; ++v) {
    char label[kLanguageTextSize] = "every language";
    // With the multi bit set, variant v belongs to language v of the package, so there must be no
    // more variants than languages. Without it the label keeps its first text, as the data serves
    // all languages.
    if (entry->multi & kMultiBit) FormatLanguage(package->languages[v], label, sizeof label);
    PutLabel(out, 5, label, label_width + 2);
    PutUnsigned(out, entry->data_lengths[v]);
    PutText(out, entry->data_lengths[v] == 1 ? " byte at " : " bytes at ");
    PutUnsigned(out, entry->data_offsets[v]);
    PutChar(out, '\n');
  }
  // The array is null when memory ran out for it. The entry is then printed without this row, and
  // the text from SurveyGap tells the reader why.
  if (hidden != nullptr && hidden[i] != kReachable) {
    PutLabel(out, 5, "velkat", label_width + 2);
    // What is left after kReachable holds either kNoName or the index, from 0, of the entry that
    // has the same base name. The empty destination has to be sorted out first, as it is no index
    // to print.
    if (hidden[i] == kNoName)
      PutText(out, "cannot name it: its destination is empty\n");
    else {
      PutText(out, "cannot reach it by name: entry ");
      PutUnsigned(out, (uint64_t)hidden[i] + 1);
      PutText(out, " has the same base name\n");
    }
  }
}

// What the survey could not find out for want of memory, in words; null for nothing.
const char* SurveyGap(bool hidden_found, bool overlaps_found, bool merges_found = true) {
  // The texts stand in the order of the index built below, where each bit set means found: 1 for
  // reachability, 2 for overlaps, 4 for merges. With only the overlaps missing the index is 1 + 4
  // = 5, the sixth text; with all found it is 7, the null.
  static const char* const kGaps[8] = {
      "out of memory: which entries velkat reaches by name, the overlapping data and the "
      "entries extracted to one file are not found out",
      "out of memory: the overlapping data and the entries extracted to one file are not found "
      "out",
      "out of memory: which entries velkat reaches by name and the entries extracted to one "
      "file are not found out",
      "out of memory: the entries extracted to one file are not found out",
      "out of memory: which entries velkat reaches by name and the overlapping data are not "
      "found out",
      "out of memory: the overlapping data is not found out",
      "out of memory: which entries velkat reaches by name is not found out",
      nullptr};
  return kGaps[(hidden_found ? 1 : 0) | (overlaps_found ? 2 : 0) | (merges_found ? 4 : 0)];
}

// The pass before writing of yat extract with its default options, in the output's
// code page: which entries it writes to one file. False when memory ran out.
bool PlanForMerges(const Output* out, const Package* package, Plan* plan) {
  // The policy has the values that ExtractCommand starts with, except that the code page is the
  // output's. No patterns and no excludes are given, so no entry is left out by name. Folding as
  // the system does is not asked for, which is why the heading in WriteInfo speaks of A to Z
  // alone.
  const PlanRequest request = {{false, 'c', false, false, out->code_page}, 0, nullptr, 0, nullptr};
  if (MakePlan(package, request, plan)) return true;
  // The plan is freed here on failure, so the caller frees it only after success.
  FreePlan(plan);
  return false;
}

} // namespace

// Prints the sections in a fixed order and goes on when a survey fails, so that one gap does not
// cost the rest of the listing. The text returned is a constant of SurveyGap and must not be
// freed.
const char* WriteInfo(Output* out, const PackageView* view) {
  const Package* package = view->package;
  PutPath(out, view->path, strlen(view->path));
  PutChar(out, '\n');
  Detection detection;
  DetectFromHeader(package->header, &detection);
  // A header that is not recognised does not end the listing: the reason is said and whatever was
  // loaded still follows.
  if (!detection.detected) {
    char found[kTroubleTextSize];
    DescribeDetection(&detection, found, sizeof found);
    PutFormat(out, "  no EPOC install package: %s; what loads of it follows\n", found);
  }
  PutHeader(out, view);

  const int width = LanguageLabelWidth(package);
  PutFormat(out, "\nLanguages (%u)\n", (unsigned)package->language_count);
  for (uint16_t i = 0; i < package->language_count; ++i) {
    char label[kLanguageTextSize];
    FormatLanguage(package->languages[i], label, sizeof label);
    // The index is padded to the width of the largest one, so with 12 languages the first is
    // printed as " 1". It counts from 1, as --language-index of yat extract does.
    PutFormat(out, "  %*u  %s\n", IndexWidth(package->language_count), (unsigned)i + 1, label);
  }
  // Said only when the code page is not the default. The pointers are compared, not the contents,
  // and null is tested first because CodePageName is then not called for it.
  if (out->code_page != nullptr && out->code_page != DefaultCodePage())
    PutFormat(out, "  names and texts decoded from %s\n", CodePageName(out->code_page));

  PutText(out, "\nComponent name\n");
  PutNameTable(out, package, package->component_names, 2, width);

  PutFormat(out, "\nRequisites (%u)\n", (unsigned)package->requisite_count);
  for (uint16_t i = 0; i < package->requisite_count; ++i) {
    const RequisiteEntry* requisite = &package->requisites[i];
    PutSpaces(out, 2);
    PutUnsigned(out, (uint64_t)i + 1);
    PutText(out, "  fixed part ");
    PutHexBytes(out, requisite->fixed, sizeof requisite->fixed);
    PutChar(out, '\n');
    PutNameTable(out, package, requisite->names, 5, width);
  }

  // Done before the entries are printed, because each entry's rows show its own result.
  int32_t* hidden = FindHiddenEntries(package);
  PutFormat(out, "\nFiles (%u)\n", (unsigned)package->file_count);
  for (uint32_t i = 0; i < package->file_count; ++i) PutFileEntry(out, package, i, hidden, width);
  // A null array counts as a failure only when there are files, since a package without any has
  // nothing to find. This is settled before the array is freed.
  const bool hidden_found = hidden != nullptr || package->file_count == 0;
  YatFree(hidden);

  OverlapList overlaps;
  // A failure prints a line of its own, so that it cannot be taken for a package without overlaps,
  // which prints nothing. The list is freed below in either case.
  const bool overlaps_found = FindOverlaps(package, &overlaps);
  if (!overlaps_found) {
    PutText(out, "\nOverlapping data: not found out (no memory for it)\n");
  } else if (overlaps.count > 0) {
    PutFormat(out, "\nOverlapping data (%u pair%s of entries)\n", (unsigned)overlaps.count,
              overlaps.count == 1 ? "" : "s");
    for (uint32_t k = 0; k < overlaps.count; ++k) {
      const Overlap& o = overlaps.items[k];
      PutFormat(out, "  entries %u and %u share %llu byte%s at %llu\n", (unsigned)o.first + 1,
                (unsigned)o.second + 1, (unsigned long long)o.length, o.length == 1 ? "" : "s",
                (unsigned long long)o.offset);
    }
  }
  FreeOverlaps(&overlaps);

  Plan plan;
  if (!PlanForMerges(out, package, &plan)) {
    PutText(out, "\nEntries extracted to one file: not found out (no memory for it)\n");
    // The plan is already freed at this point. The surveys that did succeed are still passed on,
    // so the text names just what is missing.
    return SurveyGap(hidden_found, overlaps_found, false);
  }
  // The heading waits for the first superseded entry, so a package without any gets no empty
  // section.
  bool headed = false;
  for (uint32_t i = 0; i < plan.entry_count; ++i) {
    if (plan.entries[i].fate != kFateSuperseded) continue;
    if (!headed) PutText(out, "\nEntries extracted to one file (paths A to Z folded)\n");
    headed = true;
    // Both are indices from 0: with i at 1 and the winner at 4, the line says that entry 2 is
    // written by entry 5.
    const uint32_t winner = PlanWinner(&plan, i);
    PutFormat(out, "  entry %u is written by entry %u, whose data wins: ", (unsigned)i + 1,
              (unsigned)winner + 1);
    PutModelName(out, package->files[i].dest_name);
    PutText(out, " = ");
    PutModelName(out, package->files[winner].dest_name);
    PutChar(out, '\n');
  }
  FreePlan(&plan);
  return SurveyGap(hidden_found, overlaps_found);
}

namespace {

// Opens both the full object and the one for trouble, so a reader finds the same first keys in
// either. The object must have been begun by the caller. The hexadecimal form keeps the exact
// bytes of a path whatever its text form makes of them.
void JsonPackagePath(JsonWriter* json, const char* path) {
  const size_t size = strlen(path);
  JsonKey(json, "schema");
  JsonUnsigned(json, 1);
  JsonKey(json, "package");
  JsonPathText(json, path, size);
  JsonKey(json, "package_hex");
  JsonHex(json, reinterpret_cast<const unsigned char*>(path), size);
}

// The names of a table as two arrays: KEY the texts, KEY_hex their bytes.
void JsonNameTable(JsonWriter* json, const char* key, const char* hex_key, char* const* names,
                   uint16_t count) {
  JsonKey(json, key);
  JsonBeginArray(json);
  // Both arrays have count items in the order of the names, so item i of the texts and item i of
  // the bytes are the same name. Each is taken up to its zero byte.
  for (uint16_t i = 0; i < count; ++i) JsonBytesAsText(json, names[i], strlen(names[i]));
  JsonEndArray(json);
  JsonKey(json, hex_key);
  JsonBeginArray(json);
  for (uint16_t i = 0; i < count; ++i)
    JsonHex(json, reinterpret_cast<const unsigned char*>(names[i]), strlen(names[i]));
  JsonEndArray(json);
}

void JsonHeader(JsonWriter* json, const unsigned char* header) {
  JsonKey(json, "header");
  JsonBeginObject(json);
  const struct {
    const char* key;
    unsigned offset;
    // Picks the width of the read: the bytes 03 00 07 00 give 3 as a 16-bit field but 458755 as a
    // 32-bit one. A wrong flag would mix a count with the field next to it.
    bool wide;
  } kFields[] = {{"first_uid", kHeaderFirstUid, true},
                 {"second_uid", kHeaderSecondUid, true},
                 {"language_count", kHeaderLanguageCount, false},
                 {"file_count", kHeaderFileCount, false},
                 {"requisite_count", kHeaderRequisiteCount, false},
                 {"languages_offset", kHeaderLanguagesOffset, true},
                 {"files_offset", kHeaderFilesOffset, true},
                 {"requisites_offset", kHeaderRequisitesOffset, true},
                 {"component_name_offset", kHeaderComponentNameOffset, true}};
  for (const auto& field : kFields) {
    JsonKey(json, field.key);
    JsonUnsigned(json,
                 field.wide ? ReadU32Le(header + field.offset) : ReadU16Le(header + field.offset));
  }
  JsonKey(json, "zero_tested");
  JsonBeginArray(json);
  JsonUnsigned(json, ReadU16Le(header + kHeaderZeroTestedA));
  JsonUnsigned(json, ReadU16Le(header + kHeaderZeroTestedB));
  JsonUnsigned(json, ReadU32Le(header + kHeaderZeroTestedC));
  JsonEndArray(json);
  JsonKey(json, "uninterpreted");
  JsonBeginArray(json);
  for (const HeaderRun& run : kUninterpreted) {
    JsonBeginObject(json);
    JsonKey(json, "offset");
    JsonUnsigned(json, run.offset);
    JsonKey(json, "hex");
    JsonHex(json, header + run.offset, run.size);
    JsonEndObject(json);
  }
  JsonEndArray(json);
  JsonEndObject(json);
}

void JsonFileEntry(JsonWriter* json, const FileEntry* entry, uint32_t i, const int32_t* hidden) {
  JsonBeginObject(json);
  JsonKey(json, "entry");
  JsonUnsigned(json, (uint64_t)i + 1);
  char tag[6];
  FileTypeTag(entry->file_type, entry->detail, tag);
  JsonKey(json, "type");
  JsonAscii(json, tag);
  JsonKey(json, "file_type");
  JsonUnsigned(json, entry->file_type);
  JsonKey(json, "detail");
  JsonUnsigned(json, entry->detail);
  JsonKey(json, "multi");
  JsonUnsigned(json, entry->multi);
  // The stored length is passed here, not strlen as in the listing, so bytes after a zero byte are
  // not cut off before the call.
  JsonTextAndHex(json, "source", entry->source_name, entry->source_name_length);
  JsonTextAndHex(json, "destination", entry->dest_name, entry->dest_name_length);
  JsonKey(json, "variants");
  JsonBeginArray(json);
  // The variants carry no language of their own. When the multi bit is set, their place in the
  // array matches the place in "languages".
  for (uint16_t v = 0; v < entry->variant_count; ++v) {
    JsonBeginObject(json);
    JsonKey(json, "length");
    JsonUnsigned(json, entry->data_lengths[v]);
    JsonKey(json, "offset");
    JsonUnsigned(json, entry->data_offsets[v]);
    JsonEndObject(json);
  }
  JsonEndArray(json);
  // Without the survey's result both keys are left out rather than guessed, and "incomplete" at
  // the end of the object says so.
  if (hidden != nullptr) {
    JsonKey(json, "reachable");
    JsonBool(json, hidden[i] == kReachable);
    JsonKey(json, "hidden_by");
    // Rests on kReachable and kNoName being negative, as 0 is the first entry's index and gives 1
    // here. An entry that is not reachable and has null for "hidden_by" is one whose destination
    // is empty.
    if (hidden[i] >= 0)
      JsonUnsigned(json, (uint64_t)hidden[i] + 1);
    else
      JsonNull(json);
  }
  JsonEndObject(json);
}

} // namespace

// Gives a package that could not be loaded an object as well, with "error" in place of its
// contents, so that the output accounts for it.
void WriteJsonTrouble(Output* out, const char* path, const char* error) {
  JsonWriter json;
  InitJson(&json, out);
  JsonBeginObject(&json);
  JsonPackagePath(&json, path);
  JsonKey(&json, "error");
  JsonAscii(&json, error);
  JsonEndObject(&json);
}

// Writes the object piece by piece while the surveys run, so a survey that fails can only leave a
// null or a missing key behind. It does not work out which entries are extracted to one file, and
// its gap text never speaks of them.
const char* WriteInfoJson(Output* out, const PackageView* view) {
  const Package* package = view->package;
  JsonWriter json;
  InitJson(&json, out);
  JsonBeginObject(&json);
  JsonPackagePath(&json, view->path);
  JsonKey(&json, "size");
  if (view->size >= 0)
    JsonUnsigned(&json, (uint64_t)view->size);
  else
    JsonNull(&json);
  JsonCharset(&json);
  JsonKey(&json, "detected");
  JsonBool(&json, LooksLikePackage(package->header));
  JsonHeader(&json, package->header);

  JsonKey(&json, "languages");
  JsonBeginArray(&json);
  for (uint16_t i = 0; i < package->language_count; ++i) {
    JsonBeginObject(&json);
    JsonKey(&json, "index");
    JsonUnsigned(&json, (uint64_t)i + 1);
    JsonKey(&json, "code");
    JsonUnsigned(&json, package->languages[i]);
    JsonKey(&json, "name");
    // A code without a known name gives null here; the number under "code" still identifies the
    // language.
    const char* name = LanguageName(package->languages[i]);
    if (name != nullptr)
      JsonAscii(&json, name);
    else
      JsonNull(&json);
    JsonEndObject(&json);
  }
  JsonEndArray(&json);
  JsonNameTable(&json, "component_name", "component_name_hex", package->component_names,
                package->language_count);

  JsonKey(&json, "requisites");
  JsonBeginArray(&json);
  for (uint16_t i = 0; i < package->requisite_count; ++i) {
    const RequisiteEntry* requisite = &package->requisites[i];
    JsonBeginObject(&json);
    JsonKey(&json, "requisite");
    JsonUnsigned(&json, (uint64_t)i + 1);
    JsonKey(&json, "fixed");
    JsonHex(&json, requisite->fixed, sizeof requisite->fixed);
    JsonNameTable(&json, "names", "names_hex", requisite->names, package->language_count);
    JsonEndObject(&json);
  }
  JsonEndArray(&json);

  int32_t* hidden = FindHiddenEntries(package);
  JsonKey(&json, "files");
  JsonBeginArray(&json);
  for (uint32_t i = 0; i < package->file_count; ++i)
    JsonFileEntry(&json, &package->files[i], i, hidden);
  JsonEndArray(&json);
  const bool hidden_found = hidden != nullptr || package->file_count == 0;
  YatFree(hidden);

  OverlapList overlaps;
  JsonKey(&json, "overlaps");
  const bool overlaps_found = FindOverlaps(package, &overlaps);
  // An empty array says that no data overlaps, and null that it was not found out; a reader must
  // keep the two apart.
  if (overlaps_found) {
    JsonBeginArray(&json);
    for (uint32_t k = 0; k < overlaps.count; ++k) {
      const Overlap& o = overlaps.items[k];
      JsonBeginObject(&json);
      JsonKey(&json, "entries");
      JsonBeginArray(&json);
      JsonUnsigned(&json, (uint64_t)o.first + 1);
      JsonUnsigned(&json, (uint64_t)o.second + 1);
      JsonEndArray(&json);
      JsonKey(&json, "offset");
      JsonUnsigned(&json, o.offset);
      JsonKey(&json, "length");
      JsonUnsigned(&json, o.length);
      JsonEndObject(&json);
    }
    JsonEndArray(&json);
  } else {
    JsonNull(&json);
  }
  FreeOverlaps(&overlaps);

  // Worked out before the object is closed, since the text goes into it as well as back to the
  // caller.
  const char* gap = SurveyGap(hidden_found, overlaps_found);
  if (gap != nullptr) {
    JsonKey(&json, "incomplete");
    JsonAscii(&json, gap);
  }
  JsonEndObject(&json);
  return gap;
}

namespace {

// What lasts from one package to the next; InfoCommand owns it and the output it points to.
struct InfoRun {
  Output* out;
  // Kept as the choice and not as a code page, because "auto" has to be settled anew from the
  // languages of each package.
  CharsetChoice charset;
  bool json;
  // True until a package has been shown. One that cannot be opened leaves it true, so the listing
  // does not begin with a blank line.
  bool first;
};

// The callback of ForEachPackage, whose context must be an InfoRun. A package that fails gives a
// status and does not stop the run from here.
int InfoOfOne(void* context, const char* path) {
  InfoRun* run = static_cast<InfoRun*>(context);
  OpenedPackage opened;
  PackageTrouble trouble;
  int status = kYatDone;
  if (!OpenLoadableOrSay(path, &opened, &trouble)) {
    if (run->json) {
      char text[kTroubleTextSize];
      DescribeTrouble(&trouble, text, sizeof text);
      WriteJsonTrouble(run->out, path, text);
    }
    status = kYatFailed;
  } else {
    // Has to come before anything of the package is written, or its names would be decoded with
    // the code page of the package before it.
    run->out->code_page =
        ChooseCodePage(&run->charset, opened.package->languages, opened.package->language_count);
    const PackageView view = {path, opened.package, opened.size, opened.stream};
    const char* gap = nullptr;
    if (run->json) {
      gap = WriteInfoJson(run->out, &view);
    } else {
      // The blank line separates listings only; in JSON each package is a line and an empty one
      // would not be an object.
      if (!run->first) PutChar(run->out, '\n');
      gap = WriteInfo(run->out, &view);
    }
    run->first = false;
    // What was not found out is a failure to show everything, said as one.
    if (gap != nullptr) {
      // What is still in the buffer goes out first, so the message comes after the output it
      // speaks of.
      FlushOutput(run->out);
      SayAbout(path, "%s", gap);
      status = kYatFailed;
    }
    ClosePackage(&opened);
    // Opening can succeed and still record a trouble. Such a package is shown as far as it loaded,
    // but the status says that it failed.
    if (trouble.kind != kTroubleNone) status = kYatFailed;
  }
  // Each package's lines are out before the next is opened, so memory holds one.
  if (!FlushOutput(run->out)) status = kYatFailed;
  return status;
}

} // namespace

int InfoCommand(int argc, char** argv) {
  enum { kOptionJson = kFirstLongOption, kOptionCharset, kOptionRawNames, kOptionHelp };
  static const struct option kOptions[] = {{"json", no_argument, nullptr, kOptionJson},
                                           {"charset", required_argument, nullptr, kOptionCharset},
                                           {"raw-names", no_argument, nullptr, kOptionRawNames},
                                           {"help", no_argument, nullptr, kOptionHelp},
                                           {}};
  bool json = false, raw_names = false;
  CharsetChoice charset = {DefaultCodePage()};
  // Keeps getopt_long from printing messages of its own; OptionError words them for this command
  // instead.
  opterr = 0;
  // Starts the scan afresh, whatever an earlier use of getopt left in its static state.
  optind = 0;
  for (;;) {
    // The leading colon makes a missing argument come back as ':' and not as '?', so the two
    // mistakes can be told apart.
    const int option = getopt_long(argc, argv, ":", kOptions, nullptr);
    if (option == -1) break;
    switch (option) {
    case kOptionJson: json = true; break;
    case kOptionCharset:
      if (!ParseCharset(optarg, &charset))
        return UsageError("info", "unknown code page '%s' (%s)", optarg, CharsetNames());
      break;
    case kOptionRawNames: raw_names = true; break;
    case kOptionHelp: WriteTextToStandardOutput(kInfoHelp); return kYatDone;
    default: return OptionError("info", option, argv, kOptions);
    }
  }
  // After the loop optind is at the first word that is no option, and from there on every word is
  // taken as a package.
  if (optind >= argc) return UsageError("info", "no package given");
  static Output out;
  InitStandardOutput(&out, raw_names);
  out.whole_lines = json;
  InfoRun run = {&out, charset, json, true};
  int status = ForEachPackage(argc - optind, argv + optind, InfoOfOne, &run);
  // Writing can still fail at the very end, for example on a full disk, and that must change the
  // status even when every package was read.
  if (!FinishOutput(&out)) status = kYatFailed;
  return status;
}

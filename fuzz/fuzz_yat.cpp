// yat's writers: any bytes as a package, loaded from memory and, when they load, written
// by info and list in every form into memory (the names of the forms for people, and the
// JSON listing's language, as the input's hash picks). Every JSON line must parse strictly and
// keep yat's promises (schema 1, every _hex the bytes of its text); every form meant for
// a terminal must hold no control byte; nothing may stay allocated. A package that does
// not load gives its reason in words, as a JSON object that must parse too.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "fuzz/json_check.h"
#include "package/alloc.h"
#include "package/loader.h"
#include "yat/open.h"
#include "yat/output.h"
#include "yat/writers.h"

// The target's own checks are no part of what the fuzzer explores: left out of its
// coverage, so that it does not pay for tracing their comparisons of every byte.
#define JUDGE __attribute__((no_sanitize("coverage")))

namespace {

JUDGE bool AppendSink(void* context, const char* bytes, size_t size) {
  static_cast<std::string*>(context)->append(bytes, size);
  return true;
}

[[noreturn]] void Stop(const char* what, const std::string& why) {
  fprintf(stderr, "%s: %s\n", what, why.c_str());
  abort();
}

// Writes with write into memory in the given form and returns what came out; JSON Lines
// in whole lines, as yat writes them. The text is one buffer kept from input to input,
// grown once to the largest listing; it holds until the next call.
template <typename Write> const std::string& Written(NameForm form, bool json, Write write) {
  static std::string text;
  static Output out;
  text.clear();
  InitOutput(&out, AppendSink, &text, form);
  out.whole_lines = json;
  write(&out);
  FinishOutput(&out);
  return text;
}

void CheckJson(const char* what, const std::string& text) {
  std::string why;
  if (!jsoncheck::CheckLines(text, &why)) Stop(what, why);
}

// No byte that a terminal takes as a control: below 0x20 but the line feed, 0x7F, and
// 0x80 to 0x9F as bytes (8-bit) or as characters (UTF-8, which must be well formed).
JUDGE void CheckTerminal(const char* what, const std::string& text, bool utf8) {
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = (unsigned char)text[i];
    if ((c < 0x20 && c != '\n') || c == 0x7F) Stop(what, "a control byte");
    if (!utf8 || c < 0x80) {
      if (c >= 0x80 && c < 0xA0) Stop(what, "an 8-bit control byte");
      ++i;
      continue;
    }
    // Well-formed UTF-8 from the windows-1252 decoding: 2 or 3 bytes.
    const size_t more = c >= 0xE0 ? 2 : 1;
    if (c < 0xC2 || c > 0xEF || i + more >= text.size()) Stop(what, "ill-formed UTF-8");
    uint32_t character = c & (more == 2 ? 0x0F : 0x1F);
    for (size_t k = 1; k <= more; ++k) {
      const unsigned char next = (unsigned char)text[i + k];
      if ((next & 0xC0) != 0x80) Stop(what, "ill-formed UTF-8");
      character = (character << 6) | (next & 0x3F);
    }
    if (character >= 0x80 && character < 0xA0) Stop(what, "a C1 control character");
    i += more + 1;
  }
}

// Two choices that each input makes by a hash of its bytes, the same every time: the form
// of its names in info and the three listings for people (as stored, as to a pipe, for
// one input in four; else for a terminal, as 8-bit bytes or as UTF-8, half and half),
// and whether its JSON listing is in the first language or the last (the other listings
// are in the last). Each writer takes every form of a pair through the same code, and a
// listing costs as much as all the rest; so the target writes each once, and nearby
// inputs reach the others.
struct Choices {
  NameForm names;
  bool json_in_last;
};

JUDGE Choices ChoicesOf(const uint8_t* data, size_t size) {
  uint32_t hash = 2166136261u; // FNV-1a
  for (size_t i = 0; i < size; ++i) hash = (hash ^ data[i]) * 16777619u;
  const uint32_t form = hash & 7;
  return {form < 2   ? kNamesRaw
          : form < 5 ? kNamesTerminal8Bit
                     : kNamesTerminalUtf8,
          (hash & 8) != 0};
}

// What a form for people must hold: nothing but what a terminal may be sent, when it is
// for one; as stored, the writers must still get through.
JUDGE void CheckForPeople(const char* what, const std::string& text, NameForm form) {
  if (form != kNamesRaw) CheckTerminal(what, text, form == kNamesTerminalUtf8);
}

// Every form, as the input chose.
void WriteEveryForm(const PackageView& view, Choices choices) {
  const Package* package = view.package;
  CheckJson("info --json",
            Written(kNamesRaw, true, [&](Output* out) { WriteInfoJson(out, &view); }));
  const uint16_t last = (uint16_t)(package->language_count - 1);
  const uint16_t position = choices.json_in_last ? last : 0;
  const ListOptions json = {kListJson, false};
  CheckJson("list --json",
            Written(kNamesRaw, true, [&](Output* out) { WriteList(out, &view, &json, position); }));
  const ListOptions forms[] = {{kListLines, false}, {kListLong, false}, {kListLong, true}};
  const NameForm form = choices.names;
  CheckForPeople("info", Written(form, false, [&](Output* out) { WriteInfo(out, &view); }), form);
  for (const ListOptions& options : forms)
    CheckForPeople(
        "list", Written(form, false, [&](Output* out) { WriteList(out, &view, &options, last); }),
        form);
  // NUL-separated, as it goes to a pipe.
  const ListOptions null = {kListNull, false};
  Written(kNamesRaw, false, [&](Output* out) { WriteList(out, &view, &null, 0); });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const long live_before = AllocLiveBlocks();
  PackageStream* stream = OpenMemoryStream(data, size);
  if (stream == nullptr) return 0;
  LoadFailure failure;
  Package* package = LoadPackageTellingWhy(stream, &failure);
  // The path is bytes of its own: neither UTF-8 nor plain, so both decodings are used.
  const char* path = "dir/\x01pack\xe9\x81\"\\.yat";
  if (package == nullptr) {
    char words[kTroubleTextSize];
    DescribeLoadFailure(&failure, false, words, sizeof words);
    CheckJson("error",
              Written(kNamesRaw, true, [&](Output* out) { WriteJsonTrouble(out, path, words); }));
  } else {
    const PackageView view = {path, package, (int64_t)size, stream};
    WriteEveryForm(view, ChoicesOf(data, size));
    FreePackage(package);
  }
  CloseStream(stream);
  if (AllocLiveBlocks() != live_before) Stop("memory", "a block was not given back");
  return 0;
}

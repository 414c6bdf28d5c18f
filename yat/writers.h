// What info and list write about one package, into an Output: the forms for people and
// the JSON Lines, apart from the commands that open the packages, so that the fuzz target
// and the tests can drive them over a package in memory.
#ifndef YAT_YAT_WRITERS_H
#define YAT_YAT_WRITERS_H

#include <stdint.h>

#include "package/loader.h"
#include "yat/languages.h"
#include "yat/output.h"

// The package as the loader holds it, with where it came from.
struct PackageView {
  const char* path;
  const Package* package;
  int64_t size;          // bytes in the file, -1 when unknown
  PackageStream* stream; // what it was loaded from: list reads the records again there
};

// info: every section, for people (readable in 80 columns). Both forms return what
// memory ran out for (which entries velkat reaches by name, the overlapping data), in
// words, or null when everything was found out; the JSON has it as "incomplete".
const char* WriteInfo(Output* out, const PackageView* view);
// info --json: one line, one object.
const char* WriteInfoJson(Output* out, const PackageView* view);

// The object of a package that could not be read (or used): schema, package, error.
void WriteJsonTrouble(Output* out, const char* path, const char* error);

enum ListForm {
  kListLines, // one name a line
  kListLong,  // -l: type tag, the language's length, name; a total line
  kListNull,  // -0: each name ends with a zero byte
  kListJson   // --json: one object an entry
};

struct ListOptions {
  ListForm form;
  bool human_sizes; // -h, with kListLong
};

// list of one package in the language at position (from 0) of its table. The forms for
// people and -0 read the records and names again from the view's stream, so that the
// package may be an outline; --json takes them from the model. False when a read of
// the stream fell short: the list stops there.
bool WriteList(Output* out, const PackageView* view, const ListOptions* options, uint16_t position);

// Sizes as ls -h shows them: "999", "1.5K", "12M" (powers of 1024, rounded up).
// text holds at least 8 bytes.
void FormatHumanSize(uint64_t size, char* text);

#endif

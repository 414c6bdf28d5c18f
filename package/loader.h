// The in-memory model of a package, built in one piece by LoadPackage.
#ifndef YAT_PACKAGE_LOADER_H
#define YAT_PACKAGE_LOADER_H

#include <stdint.h>

#include "package/arena.h"
#include "package/layout.h"
#include "package/stream.h"

struct FileEntry {
  // The fixed part of the record, as read.
  uint32_t multi;
  uint32_t file_type;
  uint32_t detail;
  uint32_t source_name_length;
  uint32_t source_name_offset;
  uint32_t dest_name_length;
  uint32_t dest_name_offset;
  char* source_name;
  char* dest_name;
  uint16_t variant_count; // language count when the multi bit is set, else 1
  uint32_t* data_lengths; // variant_count values; index 0 is the first language
  uint32_t* data_offsets;
};

struct RequisiteEntry {
  unsigned char fixed[kRequisiteFixedSize];
  char** names; // one per language
};

struct Package {
  unsigned char header[kHeaderSize];
  // Decoded from the header; they size the arrays below.
  uint16_t language_count;
  uint16_t file_count;
  uint16_t requisite_count;
  uint16_t* languages;
  FileEntry* files;           // null when file_count is 0
  RequisiteEntry* requisites; // null when requisite_count is 0
  char** component_names;     // one per language
  Arena arena;                // the blocks that hold everything above
};

// Reads the whole structure of the package from the stream, starting with the header at
// the stream's position. All or nothing: null on any failure, with nothing left
// allocated. The stream's position afterwards is not defined.
Package* LoadPackage(PackageStream* stream);

// Why a load failed, for a message that says where a package is broken, and for a test
// of a bad package to tell that it was refused for the fault it holds and not another.

// What the loader was reading.
enum LoadStep {
  kLoadStepPackage, // the Package itself
  kLoadStepHeader,
  kLoadStepLanguages,   // the language table
  kLoadStepFileSection, // the file-record section as a whole
  kLoadStepFileRecord,  // a record's fixed part
  kLoadStepSourceName,
  kLoadStepDestName,
  kLoadStepDataTables, // a record's data lengths and offsets
  kLoadStepRequisiteSection,
  kLoadStepRequisiteRecord, // a requisite's fixed part
  kLoadStepRequisiteNames,  // a requisite's name table and its strings
  kLoadStepComponentNames   // the component-name table and its strings
};

// What went wrong there.
enum LoadProblem {
  kLoadProblemNone,       // the load succeeded
  kLoadProblemPastEnd,    // the piece would end past the package's last byte
  kLoadProblemShortRead,  // fewer bytes arrived than were asked for
  kLoadProblemEmptyRead,  // a read of nothing: a language count of 0
  kLoadProblemOverBudget, // the load would take more memory than it may
  kLoadProblemNoMemory,   // the heap said no
  kLoadProblemTell,       // telling the position failed
  kLoadProblemSeek        // seeking failed
};

struct LoadFailure {
  LoadStep step;
  LoadProblem problem;
  // Which file record or requisite (from 0) the step was reading; 0 for the others.
  uint32_t index;
};

// LoadPackage, also saying why it failed; *failure's problem is kLoadProblemNone after
// a load that succeeded.
Package* LoadPackageTellingWhy(PackageStream* stream, LoadFailure* failure);

// Releases a package and all it owns; null does nothing.
void FreePackage(Package* package);

// The final component of a backslash-separated name: the text after the last
// backslash, or the whole name. A view into name.
const char* BaseName(const char* name);

#endif

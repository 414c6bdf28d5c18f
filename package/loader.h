// The in-memory model of a package, built in one piece by LoadPackage.
#ifndef YAT_PACKAGE_LOADER_H
#define YAT_PACKAGE_LOADER_H

#include <stdint.h>
#include <string.h>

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

// The outline of a package: every check of LoadPackageTellingWhy over the whole package,
// held to the same budget as if it were kept, but the file entries are neither kept
// (files is null whatever file_count says) nor read past their fixed parts. A listing
// reads them again from the same stream, in order, with the walk below: no memory for
// the entries, no copy of their names.
Package* LoadPackageOutline(PackageStream* stream, LoadFailure* failure);

// The fixed part of a file record, decoded into *entry; its names and tables are null.
inline void DecodeFileRecord(const unsigned char* fixed, FileEntry* entry) {
  memset(entry, 0, sizeof *entry);
  entry->multi = ReadU32Le(fixed + kRecordMulti);
  entry->file_type = ReadU32Le(fixed + kRecordFileType);
  entry->detail = ReadU32Le(fixed + kRecordDetail);
  entry->source_name_length = ReadU32Le(fixed + kRecordSourceNameLength);
  entry->source_name_offset = ReadU32Le(fixed + kRecordSourceNameOffset);
  entry->dest_name_length = ReadU32Le(fixed + kRecordDestNameLength);
  entry->dest_name_offset = ReadU32Le(fixed + kRecordDestNameOffset);
}

// Reads of a stream that follow one another, served from a piece of it held here: one
// read of the stream for many small ones, and one large enough that the stream passes it
// straight to the file, past its blocks, so that the bytes are copied once.
// The window's memory is its owner's: 128 KiB, or less for a package that is smaller.
static const size_t kStreamWindowSize = 128 * 1024;
struct StreamWindow {
  PackageStream* stream;
  uint64_t start;
  size_t valid;
  size_t size; // of bytes
  unsigned char* bytes;
};
void StartWindow(StreamWindow* window, PackageStream* stream, unsigned char* bytes, size_t size);
// WindowBytes when the bytes are not in the window: reads it again from position.
const unsigned char* RefillWindow(StreamWindow* window, uint64_t position, size_t size);
// The size bytes (at most the window's size) at position, read into the window from
// there when they are not in it; null when the stream holds fewer. Inline: a listing
// asks it several times a record, and almost every time the bytes are there.
inline const unsigned char* WindowBytes(StreamWindow* window, uint64_t position, size_t size) {
  const uint64_t into = position - window->start;
  if (position >= window->start && into <= window->valid && size <= window->valid - into)
    return window->bytes + into;
  return RefillWindow(window, position, size);
}

// The file records of a package, one after the other, read from its stream again
// through a window, and their destination names through another.
struct WalkedRecord {
  FileEntry entry; // the fixed part, variant_count set; names and tables null
  uint32_t length; // the data length of the variant that the walk's language gives
};
struct RecordWalk {
  uint16_t languages;
  uint16_t position; // the language (from 0) whose data lengths are read
  uint32_t left;     // records not read yet
  uint64_t next;     // where the next record's fixed part begins
  bool failed;       // a read fell short
  WalkedRecord record;
  StreamWindow records;
  StreamWindow names;
  unsigned char record_bytes[kStreamWindowSize];
  unsigned char name_bytes[kStreamWindowSize];
};
// A walk over the records of package, for the language at position: that position's
// variant of a record with the multi bit, the one variant of any other.
void StartRecordWalk(const Package* package, PackageStream* stream, uint16_t position,
                     RecordWalk* walk);
// The next record; null at the end, and when a read fell short (walk->failed).
const WalkedRecord* WalkNextRecord(RecordWalk* walk);
// The destination name of entry as the model holds it, up to its first zero byte, as
// a view into the walk (valid until its next call): false for a name longer than the
// window, which ReadVisibleName reads in pieces, and when a read fell short
// (walk->failed).
bool WalkDestName(RecordWalk* walk, const FileEntry& entry, const char** name, size_t* size);
// A name as the model holds it, up to its first zero byte: reads at most size of its
// length bytes at offset into text and returns how many of them are the name's.
// *complete says that the name ends there (a zero byte, or its length reached); when it
// does not, the name goes on at offset plus size, or a read fell short.
size_t ReadVisibleName(PackageStream* stream, uint64_t offset, uint64_t length, char* text,
                       size_t size, bool* complete);

// Releases a package and all it owns; null does nothing.
void FreePackage(Package* package);

// The final component of a backslash-separated name: the text after the last
// backslash, or the whole name. A view into name.
const char* BaseName(const char* name);

#endif

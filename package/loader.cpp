// LoadPackage, FreePackage and BaseName: the whole structure of a package read into one
// model, all or nothing.
#include "package/loader.h"

#include <string.h>

#include "package/alloc.h"

// The test build notes what the loader was reading and what went wrong; elsewhere the
// notes compile to nothing.
#ifdef YAT_TEST_HOOKS
#define LOAD_STEP(loader, name) ((loader)->failure.step = (name))
#define LOAD_PROBLEM(loader, name) ((loader)->failure.problem = (name))
#else
#define LOAD_STEP(loader, name) ((void)0)
#define LOAD_PROBLEM(loader, name) ((void)0)
#endif

namespace {

struct Loader {
  PackageStream* stream;
  Arena* arena; // the Package's
  uint64_t end; // bytes in the package; UINT64_MAX when the stream cannot say
#ifdef YAT_TEST_HOOKS
  LoadFailure failure;
#endif
};

// A piece that would end past the package's size can never be read in full; refusing
// it before the arena is asked keeps the budget for what it guards, pieces that the
// package does hold.
// Positions and lengths here stay far below 2^63, so the sum cannot wrap.
bool EndsInside(Loader* loader, uint64_t position, uint64_t length) {
  if (position + length <= loader->end) return true;
  LOAD_PROBLEM(loader, kLoadProblemPastEnd);
  return false;
}

void* Allocate(Loader* loader, uint64_t size) {
  void* piece = LoaderAlloc(loader->arena, size);
  if (piece == nullptr)
    LOAD_PROBLEM(loader, ArenaBudgetHolds(loader->arena, size) ? kLoadProblemNoMemory
                                                               : kLoadProblemOverBudget);
  return piece;
}

bool Seek(Loader* loader, uint64_t position) {
  if (StreamSeek(loader->stream, (int64_t)position)) return true;
  LOAD_PROBLEM(loader, kLoadProblemSeek);
  return false;
}

// The position after a fixed part; -1 when the tell fails.
int64_t Tell(Loader* loader) {
  const int64_t position = StreamTell(loader->stream);
  if (position < 0) LOAD_PROBLEM(loader, kLoadProblemTell);
  return position;
}

// Tell, and seek only when the stream stands elsewhere; a failed tell counts as
// standing elsewhere.
bool PositionAt(Loader* loader, uint64_t position) {
  if (StreamTell(loader->stream) == (int64_t)position) return true;
  return Seek(loader, position);
}

// One request for the whole size; a request for nothing fails.
bool ReadWhole(Loader* loader, void* buffer, size_t size) {
  if (size == 0) {
    LOAD_PROBLEM(loader, kLoadProblemEmptyRead);
    return false;
  }
  if (StreamRead(loader->stream, buffer, size) == size) return true;
  LOAD_PROBLEM(loader, kLoadProblemShortRead);
  return false;
}

// Reads count u32 values in one request and decodes them in place.
bool ReadU32Table(Loader* loader, uint32_t* values, uint32_t count) {
  if (!ReadWhole(loader, values, (size_t)count * kTableValueSize)) return false;
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(values);
  for (uint32_t i = 0; i < count; ++i) values[i] = ReadU32Le(bytes + i * kTableValueSize);
  return true;
}

char* ReadCountedString(Loader* loader, uint32_t length, uint64_t position) {
  if (length != 0 && !EndsInside(loader, position, length)) return nullptr;
  char* text = static_cast<char*>(Allocate(loader, (uint64_t)length + 1));
  if (text == nullptr) return nullptr;
  if (length != 0 && (!PositionAt(loader, position) || !ReadWhole(loader, text, length)))
    return nullptr;
  text[length] = '\0';
  return text;
}

bool ReadLengthsAndOffsets(Loader* loader, uint32_t count, uint64_t position, uint32_t** lengths,
                           uint32_t** offsets) {
  const uint64_t bytes = (uint64_t)count * kTableValueSize;
  if (!EndsInside(loader, position, 2 * bytes)) return false;
  uint32_t* read_lengths = static_cast<uint32_t*>(Allocate(loader, bytes));
  uint32_t* read_offsets =
      read_lengths != nullptr ? static_cast<uint32_t*>(Allocate(loader, bytes)) : nullptr;
  if (read_offsets == nullptr || !PositionAt(loader, position) ||
      !ReadU32Table(loader, read_lengths, count) || !ReadU32Table(loader, read_offsets, count))
    return false;
  *lengths = read_lengths;
  *offsets = read_offsets;
  return true;
}

char** ReadNameTable(Loader* loader, uint32_t count, uint64_t position) {
  uint32_t* lengths = nullptr;
  uint32_t* offsets = nullptr;
  if (!ReadLengthsAndOffsets(loader, count, position, &lengths, &offsets)) return nullptr;
  char** names = static_cast<char**>(Allocate(loader, (uint64_t)count * sizeof(char*)));
  if (names == nullptr) return nullptr;
  for (uint32_t i = 0; i < count; ++i) {
    names[i] = ReadCountedString(loader, lengths[i], offsets[i]);
    if (names[i] == nullptr) return nullptr;
  }
  return names;
}

bool ReadFileEntry(Loader* loader, uint16_t language_count, FileEntry* entry) {
  unsigned char fixed[kFileRecordFixedSize];
  LOAD_STEP(loader, kLoadStepFileRecord);
  if (!ReadWhole(loader, fixed, sizeof fixed)) return false;
  entry->multi = ReadU32Le(fixed + kRecordMulti);
  entry->file_type = ReadU32Le(fixed + kRecordFileType);
  entry->detail = ReadU32Le(fixed + kRecordDetail);
  entry->source_name_length = ReadU32Le(fixed + kRecordSourceNameLength);
  entry->source_name_offset = ReadU32Le(fixed + kRecordSourceNameOffset);
  entry->dest_name_length = ReadU32Le(fixed + kRecordDestNameLength);
  entry->dest_name_offset = ReadU32Le(fixed + kRecordDestNameOffset);

  const int64_t tables = Tell(loader); // the byte after the fixed part
  if (tables < 0) return false;
  LOAD_STEP(loader, kLoadStepSourceName);
  entry->source_name =
      ReadCountedString(loader, entry->source_name_length, entry->source_name_offset);
  if (entry->source_name == nullptr) return false;
  LOAD_STEP(loader, kLoadStepDestName);
  entry->dest_name = ReadCountedString(loader, entry->dest_name_length, entry->dest_name_offset);
  if (entry->dest_name == nullptr) return false;
  entry->variant_count = (uint16_t)VariantCount(entry->multi, language_count);
  // Leaves the stream at the next record's fixed part.
  LOAD_STEP(loader, kLoadStepDataTables);
  return ReadLengthsAndOffsets(loader, entry->variant_count, (uint64_t)tables, &entry->data_lengths,
                               &entry->data_offsets);
}

bool ReadRequisiteEntry(Loader* loader, uint16_t language_count, RequisiteEntry* entry) {
  LOAD_STEP(loader, kLoadStepRequisiteRecord);
  if (!ReadWhole(loader, entry->fixed, sizeof entry->fixed)) return false;
  const int64_t names = Tell(loader); // this requisite's name table
  if (names < 0) return false;
  LOAD_STEP(loader, kLoadStepRequisiteNames);
  entry->names = ReadNameTable(loader, language_count, (uint64_t)names);
  if (entry->names == nullptr) return false;
  LOAD_STEP(loader, kLoadStepRequisiteRecord);
  return Seek(loader, (uint64_t)names + NameTableSize(language_count));
}

bool ReadPackage(Loader* loader, Package* package) {
  unsigned char* header = package->header;
  LOAD_STEP(loader, kLoadStepHeader);
  if (!ReadWhole(loader, header, kHeaderSize)) return false;
  package->language_count = ReadU16Le(header + kHeaderLanguageCount);
  package->file_count = ReadU16Le(header + kHeaderFileCount);
  package->requisite_count = ReadU16Le(header + kHeaderRequisiteCount);
  const uint16_t languages = package->language_count;

  // A language count of 0 fails here: the read asks for nothing. As with strings, a
  // table or a section that cannot lie inside the package is refused before its array
  // is allocated; the load would fail at its read anyway.
  LOAD_STEP(loader, kLoadStepLanguages);
  const uint64_t language_bytes = 2ull * languages;
  const uint32_t languages_offset = ReadU32Le(header + kHeaderLanguagesOffset);
  if (!EndsInside(loader, languages_offset, language_bytes)) return false;
  package->languages = static_cast<uint16_t*>(Allocate(loader, language_bytes));
  if (package->languages == nullptr || !PositionAt(loader, languages_offset) ||
      !ReadWhole(loader, package->languages, (size_t)language_bytes))
    return false;
  const unsigned char* language_table = reinterpret_cast<const unsigned char*>(package->languages);
  for (uint16_t i = 0; i < languages; ++i)
    package->languages[i] = ReadU16Le(language_table + 2 * i);

  if (package->file_count > 0) {
    // Every record spans at least its fixed part and one length and offset.
    LOAD_STEP(loader, kLoadStepFileSection);
    const uint32_t files_offset = ReadU32Le(header + kHeaderFilesOffset);
    if (!EndsInside(loader, files_offset,
                    (uint64_t)package->file_count * FileRecordSize(0, languages)))
      return false;
    const uint64_t bytes = (uint64_t)package->file_count * sizeof(FileEntry);
    package->files = static_cast<FileEntry*>(Allocate(loader, bytes));
    if (package->files == nullptr) return false;
    memset(package->files, 0, (size_t)bytes);
    if (!Seek(loader, files_offset)) return false;
    for (uint16_t i = 0; i < package->file_count; ++i)
      if (!ReadFileEntry(loader, languages, &package->files[i])) return false;
  }

  if (package->requisite_count > 0) {
    LOAD_STEP(loader, kLoadStepRequisiteSection);
    const uint32_t requisites_offset = ReadU32Le(header + kHeaderRequisitesOffset);
    if (!EndsInside(loader, requisites_offset,
                    (uint64_t)package->requisite_count * RequisiteRecordSize(languages)))
      return false;
    const uint64_t bytes = (uint64_t)package->requisite_count * sizeof(RequisiteEntry);
    package->requisites = static_cast<RequisiteEntry*>(Allocate(loader, bytes));
    if (package->requisites == nullptr) return false;
    memset(package->requisites, 0, (size_t)bytes);
    if (!Seek(loader, requisites_offset)) return false;
    for (uint16_t i = 0; i < package->requisite_count; ++i)
      if (!ReadRequisiteEntry(loader, languages, &package->requisites[i])) return false;
  }

  LOAD_STEP(loader, kLoadStepComponentNames);
  package->component_names =
      ReadNameTable(loader, languages, ReadU32Le(header + kHeaderComponentNameOffset));
  return package->component_names != nullptr;
}

// The load, with its notes where the test build keeps them.
Package* Load(PackageStream* stream, Loader* loader) {
  loader->stream = stream;
  LOAD_STEP(loader, kLoadStepPackage);
  LOAD_PROBLEM(loader, kLoadProblemNone);
  Package* package = static_cast<Package*>(YatAlloc(sizeof(Package)));
  if (package == nullptr) {
    LOAD_PROBLEM(loader, kLoadProblemNoMemory);
    return nullptr;
  }
  memset(package, 0, sizeof *package);
  const int64_t size = StreamSize(stream);
  package->arena = NewArena(size);
  loader->arena = &package->arena;
  loader->end = size >= 0 ? (uint64_t)size : UINT64_MAX;
  if (!ReadPackage(loader, package)) {
    FreePackage(package);
    return nullptr;
  }
  LOAD_PROBLEM(loader, kLoadProblemNone);
  return package;
}

} // namespace

Package* LoadPackage(PackageStream* stream) {
  Loader loader;
  return Load(stream, &loader);
}

#ifdef YAT_TEST_HOOKS
Package* LoadPackageTellingWhy(PackageStream* stream, LoadFailure* failure) {
  Loader loader;
  Package* package = Load(stream, &loader);
  *failure = loader.failure;
  return package;
}
#endif

// Every piece of the model lives in the package's arena.
void FreePackage(Package* package) {
  if (package == nullptr) return;
  FreeArena(&package->arena);
  YatFree(package);
}

const char* BaseName(const char* name) {
  const char* last = strrchr(name, '\\');
  return last != nullptr ? last + 1 : name;
}

// LoadPackage, FreePackage and BaseName: the whole structure of a package read into one
// model, all or nothing.
#include "package/loader.h"

#include <string.h>

#include "package/alloc.h"

namespace {

struct Loader {
  PackageStream* stream;
  Arena* arena;        // the Package's
  uint64_t end;        // bytes in the package; UINT64_MAX when the stream cannot say
  LoadFailure failure; // what is being read, and what went wrong there
  bool outline;        // the file entries checked and charged, not kept
};

// What the loader is reading now; index says which record, requisite or language.
void NoteStep(Loader* loader, LoadStep step, uint32_t index = 0) {
  loader->failure.step = step;
  loader->failure.index = index;
}

void NoteProblem(Loader* loader, LoadProblem problem) { loader->failure.problem = problem; }

// A piece that would end past the package's size can never be read in full; refusing
// it before the arena is asked keeps the budget for what it guards, pieces that the
// package does hold.
// Positions and lengths here stay far below 2^63, so the sum cannot wrap.
bool EndsInside(Loader* loader, uint64_t position, uint64_t length) {
  if (position + length <= loader->end) return true;
  NoteProblem(loader, kLoadProblemPastEnd);
  return false;
}

void* Allocate(Loader* loader, uint64_t size) {
  void* piece = LoaderAlloc(loader->arena, size);
  if (piece == nullptr)
    NoteProblem(loader, ArenaBudgetHolds(loader->arena, size) ? kLoadProblemNoMemory
                                                              : kLoadProblemOverBudget);
  return piece;
}

// What Allocate would take of the budget, taken without the memory: an outline is held
// to the same budget as the model, so that the two refuse the same packages.
bool Charge(Loader* loader, uint64_t size) {
  if (!ArenaBudgetHolds(loader->arena, size)) {
    NoteProblem(loader, kLoadProblemOverBudget);
    return false;
  }
  loader->arena->budget_left -= size + kArenaPieceCharge;
  return true;
}

bool Seek(Loader* loader, uint64_t position) {
  if (StreamSeek(loader->stream, (int64_t)position)) return true;
  NoteProblem(loader, kLoadProblemSeek);
  return false;
}

// The position after a fixed part; -1 when the tell fails.
int64_t Tell(Loader* loader) {
  const int64_t position = StreamTell(loader->stream);
  if (position < 0) NoteProblem(loader, kLoadProblemTell);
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
    NoteProblem(loader, kLoadProblemEmptyRead);
    return false;
  }
  if (StreamRead(loader->stream, buffer, size) == size) return true;
  NoteProblem(loader, kLoadProblemShortRead);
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

// A name of an entry in an outline: inside the package and charged, not read.
bool ChargeCountedString(Loader* loader, uint32_t length, uint64_t position) {
  if (length != 0 && !EndsInside(loader, position, length)) return false;
  return Charge(loader, (uint64_t)length + 1);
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

bool ReadFileEntry(Loader* loader, uint16_t language_count, uint32_t index, FileEntry* entry) {
  unsigned char fixed[kFileRecordFixedSize];
  NoteStep(loader, kLoadStepFileRecord, index);
  if (!ReadWhole(loader, fixed, sizeof fixed)) return false;
  DecodeFileRecord(fixed, entry);

  const int64_t tables = Tell(loader); // the byte after the fixed part
  if (tables < 0) return false;
  entry->variant_count = (uint16_t)VariantCount(entry->multi, language_count);
  NoteStep(loader, kLoadStepSourceName, index);
  entry->source_name =
      ReadCountedString(loader, entry->source_name_length, entry->source_name_offset);
  if (entry->source_name == nullptr) return false;
  NoteStep(loader, kLoadStepDestName, index);
  entry->dest_name = ReadCountedString(loader, entry->dest_name_length, entry->dest_name_offset);
  if (entry->dest_name == nullptr) return false;
  // Leaves the stream at the next record's fixed part.
  NoteStep(loader, kLoadStepDataTables, index);
  return ReadLengthsAndOffsets(loader, entry->variant_count, (uint64_t)tables, &entry->data_lengths,
                               &entry->data_offsets);
}

// What ReadFileEntry checks and charges of every record, each read from the window: the
// same step and problem for a package that fails, nothing kept.
bool OutlineThrough(Loader* loader, StreamWindow* window, uint16_t languages, uint16_t count,
                    uint64_t at) {
  // The step is noted where a check fails (a failure says the step it failed in, as
  // ReadFileEntry's would), not before each check: this loop runs for every record.
  for (uint16_t i = 0; i < count; ++i) {
    const unsigned char* fixed = WindowBytes(window, at, kFileRecordFixedSize);
    if (fixed == nullptr) {
      NoteStep(loader, kLoadStepFileRecord, i);
      NoteProblem(loader, kLoadProblemShortRead);
      return false;
    }
    const uint32_t multi = ReadU32Le(fixed + kRecordMulti);
    if (!ChargeCountedString(loader, ReadU32Le(fixed + kRecordSourceNameLength),
                             ReadU32Le(fixed + kRecordSourceNameOffset))) {
      NoteStep(loader, kLoadStepSourceName, i);
      return false;
    }
    if (!ChargeCountedString(loader, ReadU32Le(fixed + kRecordDestNameLength),
                             ReadU32Le(fixed + kRecordDestNameOffset))) {
      NoteStep(loader, kLoadStepDestName, i);
      return false;
    }
    const uint64_t tables = (uint64_t)VariantCount(multi, languages) * kTableValueSize;
    if (!EndsInside(loader, at + kFileRecordFixedSize, 2 * tables) || !Charge(loader, tables) ||
        !Charge(loader, tables)) {
      NoteStep(loader, kLoadStepDataTables, i);
      return false;
    }
    at += FileRecordSize(multi, languages);
  }
  if (count > 0) NoteStep(loader, kLoadStepDataTables, (uint32_t)count - 1);
  return true;
}

// OutlineThrough a window of its own, no larger than the package: a window of the whole
// 128 KiB for a package of a few KiB was most of what a small load cost.
bool OutlineFileEntries(Loader* loader, uint16_t languages, uint16_t count, uint64_t at) {
  const size_t size =
      loader->end < kStreamWindowSize && loader->end > 0 ? (size_t)loader->end : kStreamWindowSize;
  unsigned char* bytes = static_cast<unsigned char*>(YatAlloc(size));
  if (bytes == nullptr) {
    NoteProblem(loader, kLoadProblemNoMemory);
    return false;
  }
  StreamWindow window;
  StartWindow(&window, loader->stream, bytes, size);
  const bool outlined = OutlineThrough(loader, &window, languages, count, at);
  YatFree(bytes);
  return outlined;
}

bool ReadRequisiteEntry(Loader* loader, uint16_t language_count, uint32_t index,
                        RequisiteEntry* entry) {
  NoteStep(loader, kLoadStepRequisiteRecord, index);
  if (!ReadWhole(loader, entry->fixed, sizeof entry->fixed)) return false;
  const int64_t names = Tell(loader); // this requisite's name table
  if (names < 0) return false;
  NoteStep(loader, kLoadStepRequisiteNames, index);
  entry->names = ReadNameTable(loader, language_count, (uint64_t)names);
  if (entry->names == nullptr) return false;
  NoteStep(loader, kLoadStepRequisiteRecord, index);
  return Seek(loader, (uint64_t)names + NameTableSize(language_count));
}

bool ReadPackage(Loader* loader, Package* package) {
  unsigned char* header = package->header;
  NoteStep(loader, kLoadStepHeader);
  if (!ReadWhole(loader, header, kHeaderSize)) return false;
  package->language_count = ReadU16Le(header + kHeaderLanguageCount);
  package->file_count = ReadU16Le(header + kHeaderFileCount);
  package->requisite_count = ReadU16Le(header + kHeaderRequisiteCount);
  const uint16_t languages = package->language_count;

  // A language count of 0 fails here: the read asks for nothing. As with strings, a
  // table or a section that cannot lie inside the package is refused before its array
  // is allocated; the load would fail at its read anyway.
  NoteStep(loader, kLoadStepLanguages);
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
    NoteStep(loader, kLoadStepFileSection);
    const uint32_t files_offset = ReadU32Le(header + kHeaderFilesOffset);
    if (!EndsInside(loader, files_offset,
                    (uint64_t)package->file_count * FileRecordSize(0, languages)))
      return false;
    const uint64_t bytes = (uint64_t)package->file_count * sizeof(FileEntry);
    if (loader->outline) {
      if (!Charge(loader, bytes) || !Seek(loader, files_offset) ||
          !OutlineFileEntries(loader, languages, package->file_count, files_offset))
        return false;
    } else {
      package->files = static_cast<FileEntry*>(Allocate(loader, bytes));
      if (package->files == nullptr) return false;
      memset(package->files, 0, (size_t)bytes);
      if (!Seek(loader, files_offset)) return false;
      for (uint16_t i = 0; i < package->file_count; ++i)
        if (!ReadFileEntry(loader, languages, i, &package->files[i])) return false;
    }
  }

  if (package->requisite_count > 0) {
    NoteStep(loader, kLoadStepRequisiteSection);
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
      if (!ReadRequisiteEntry(loader, languages, i, &package->requisites[i])) return false;
  }

  NoteStep(loader, kLoadStepComponentNames);
  package->component_names =
      ReadNameTable(loader, languages, ReadU32Le(header + kHeaderComponentNameOffset));
  return package->component_names != nullptr;
}

// The load, noting what it reads so that a failure can say where it happened.
Package* Load(PackageStream* stream, Loader* loader) {
  loader->stream = stream;
  NoteStep(loader, kLoadStepPackage);
  NoteProblem(loader, kLoadProblemNone);
  Package* package = static_cast<Package*>(YatAlloc(sizeof(Package)));
  if (package == nullptr) {
    NoteProblem(loader, kLoadProblemNoMemory);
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
  NoteProblem(loader, kLoadProblemNone);
  return package;
}

} // namespace

Package* LoadPackage(PackageStream* stream) {
  Loader loader;
  loader.outline = false;
  return Load(stream, &loader);
}

Package* LoadPackageTellingWhy(PackageStream* stream, LoadFailure* failure) {
  Loader loader;
  loader.outline = false;
  Package* package = Load(stream, &loader);
  *failure = loader.failure;
  return package;
}

Package* LoadPackageOutline(PackageStream* stream, LoadFailure* failure) {
  Loader loader;
  loader.outline = true;
  Package* package = Load(stream, &loader);
  *failure = loader.failure;
  return package;
}

void StartWindow(StreamWindow* window, PackageStream* stream, unsigned char* bytes, size_t size) {
  window->stream = stream;
  window->start = 0;
  window->valid = 0;
  window->size = size;
  window->bytes = bytes;
}

const unsigned char* RefillWindow(StreamWindow* window, uint64_t position, size_t size) {
  if (size > window->size || position > (uint64_t)INT64_MAX ||
      !StreamSeek(window->stream, (int64_t)position))
    return nullptr;
  window->start = position;
  window->valid = StreamRead(window->stream, window->bytes, window->size);
  return size <= window->valid ? window->bytes : nullptr;
}

void StartRecordWalk(const Package* package, PackageStream* stream, uint16_t position,
                     RecordWalk* walk) {
  walk->languages = package->language_count;
  walk->position = position;
  walk->left = package->file_count;
  walk->next = ReadU32Le(package->header + kHeaderFilesOffset);
  walk->failed = false;
  StartWindow(&walk->records, stream, walk->record_bytes, sizeof walk->record_bytes);
  StartWindow(&walk->names, stream, walk->name_bytes, sizeof walk->name_bytes);
}

const WalkedRecord* WalkNextRecord(RecordWalk* walk) {
  if (walk->left == 0 || walk->failed) return nullptr;
  walk->failed = true;
  const unsigned char* fixed = WindowBytes(&walk->records, walk->next, kFileRecordFixedSize);
  if (fixed == nullptr) return nullptr;
  WalkedRecord* record = &walk->record;
  DecodeFileRecord(fixed, &record->entry);
  record->entry.variant_count = (uint16_t)VariantCount(record->entry.multi, walk->languages);
  const uint16_t variant = (record->entry.multi & kMultiBit) ? walk->position : 0;
  if (variant >= record->entry.variant_count) return nullptr;
  // The fixed part and the tables up to this variant's length, in one look where they
  // fit in the window: the same bytes must be there as for two looks.
  const uint64_t through = kFileRecordFixedSize + ((uint64_t)variant + 1) * kTableValueSize;
  const unsigned char* length =
      through <= walk->records.size
          ? WindowBytes(&walk->records, walk->next, (size_t)through)
          : WindowBytes(&walk->records, walk->next + through - kTableValueSize, kTableValueSize);
  if (length == nullptr) return nullptr;
  if (through <= walk->records.size) length += through - kTableValueSize;
  record->length = ReadU32Le(length);
  walk->next += FileRecordSize(record->entry.multi, walk->languages);
  --walk->left;
  walk->failed = false;
  return record;
}

bool WalkDestName(RecordWalk* walk, const FileEntry& entry, const char** name, size_t* size) {
  const uint32_t length = entry.dest_name_length;
  if (length > walk->names.size) return false;
  const unsigned char* bytes =
      length == 0 ? walk->names.bytes : WindowBytes(&walk->names, entry.dest_name_offset, length);
  if (bytes == nullptr) {
    walk->failed = true;
    return false;
  }
  const void* zero = memchr(bytes, 0, length);
  *name = reinterpret_cast<const char*>(bytes);
  *size = zero != nullptr ? (size_t)(static_cast<const unsigned char*>(zero) - bytes) : length;
  return true;
}

size_t ReadVisibleName(PackageStream* stream, uint64_t offset, uint64_t length, char* text,
                       size_t size, bool* complete) {
  const size_t wanted = length < size ? (size_t)length : size;
  *complete = false;
  if (wanted == 0) {
    *complete = length == 0;
    return 0;
  }
  if (!StreamSeek(stream, (int64_t)offset)) return 0;
  const size_t got = StreamRead(stream, text, wanted);
  const void* zero = memchr(text, 0, got);
  if (zero != nullptr) {
    *complete = true;
    return (size_t)(static_cast<const char*>(zero) - text);
  }
  *complete = got == length;
  return got;
}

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

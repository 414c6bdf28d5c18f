#include "package/loader.h"

#include <string.h>

#include "package/alloc.h"

namespace {

struct Loader {
  PackageStream* stream;
  Arena* arena; // the Package's
  uint64_t end; // bytes in the package; UINT64_MAX when the stream cannot say
};

// A piece that would end past the package's size can never be read in full; refusing
// it before the arena is asked keeps the budget for what it guards, pieces that the
// package does hold.
// Positions and lengths here stay far below 2^63, so the sum cannot wrap.
bool EndsInside(const Loader* loader, uint64_t position, uint64_t length) {
  return position + length <= loader->end;
}

// Tell, and seek only when the stream stands elsewhere; a failed tell counts as
// standing elsewhere.
bool PositionAt(PackageStream* stream, uint64_t position) {
  if (StreamTell(stream) == (int64_t)position) return true;
  return StreamSeek(stream, (int64_t)position);
}

// One request for the whole size; a request for nothing fails.
bool ReadWhole(PackageStream* stream, void* buffer, size_t size) {
  return size != 0 && StreamRead(stream, buffer, size) == size;
}

// Reads count u32 values in one request and decodes them in place.
bool ReadU32Table(PackageStream* stream, uint32_t* values, uint32_t count) {
  if (!ReadWhole(stream, values, (size_t)count * kTableValueSize)) return false;
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(values);
  for (uint32_t i = 0; i < count; ++i) values[i] = ReadU32Le(bytes + i * kTableValueSize);
  return true;
}

char* ReadCountedString(Loader* loader, uint32_t length, uint64_t position) {
  if (length != 0 && !EndsInside(loader, position, length)) return nullptr;
  char* text = static_cast<char*>(LoaderAlloc(loader->arena, (uint64_t)length + 1));
  if (text == nullptr) return nullptr;
  if (length != 0 &&
      (!PositionAt(loader->stream, position) || !ReadWhole(loader->stream, text, length)))
    return nullptr;
  text[length] = '\0';
  return text;
}

bool ReadLengthsAndOffsets(Loader* loader, uint32_t count, uint64_t position, uint32_t** lengths,
                           uint32_t** offsets) {
  const uint64_t bytes = (uint64_t)count * kTableValueSize;
  if (!EndsInside(loader, position, 2 * bytes)) return false;
  uint32_t* read_lengths = static_cast<uint32_t*>(LoaderAlloc(loader->arena, bytes));
  uint32_t* read_offsets =
      read_lengths != nullptr ? static_cast<uint32_t*>(LoaderAlloc(loader->arena, bytes)) : nullptr;
  if (read_offsets == nullptr || !PositionAt(loader->stream, position) ||
      !ReadU32Table(loader->stream, read_lengths, count) ||
      !ReadU32Table(loader->stream, read_offsets, count))
    return false;
  *lengths = read_lengths;
  *offsets = read_offsets;
  return true;
}

char** ReadNameTable(Loader* loader, uint32_t count, uint64_t position) {
  uint32_t* lengths = nullptr;
  uint32_t* offsets = nullptr;
  if (!ReadLengthsAndOffsets(loader, count, position, &lengths, &offsets)) return nullptr;
  char** names = static_cast<char**>(LoaderAlloc(loader->arena, (uint64_t)count * sizeof(char*)));
  if (names == nullptr) return nullptr;
  for (uint32_t i = 0; i < count; ++i) {
    names[i] = ReadCountedString(loader, lengths[i], offsets[i]);
    if (names[i] == nullptr) return nullptr;
  }
  return names;
}

bool ReadFileEntry(Loader* loader, uint16_t language_count, FileEntry* entry) {
  unsigned char fixed[kFileRecordFixedSize];
  if (!ReadWhole(loader->stream, fixed, sizeof fixed)) return false;
  entry->multi = ReadU32Le(fixed + kRecordMulti);
  entry->file_type = ReadU32Le(fixed + kRecordFileType);
  entry->detail = ReadU32Le(fixed + kRecordDetail);
  entry->source_name_length = ReadU32Le(fixed + kRecordSourceNameLength);
  entry->source_name_offset = ReadU32Le(fixed + kRecordSourceNameOffset);
  entry->dest_name_length = ReadU32Le(fixed + kRecordDestNameLength);
  entry->dest_name_offset = ReadU32Le(fixed + kRecordDestNameOffset);

  const int64_t tables = StreamTell(loader->stream); // the byte after the fixed part
  if (tables < 0) return false;
  entry->source_name =
      ReadCountedString(loader, entry->source_name_length, entry->source_name_offset);
  if (entry->source_name == nullptr) return false;
  entry->dest_name = ReadCountedString(loader, entry->dest_name_length, entry->dest_name_offset);
  if (entry->dest_name == nullptr) return false;
  entry->variant_count = (uint16_t)VariantCount(entry->multi, language_count);
  // Leaves the stream at the next record's fixed part.
  return ReadLengthsAndOffsets(loader, entry->variant_count, (uint64_t)tables, &entry->data_lengths,
                               &entry->data_offsets);
}

bool ReadRequisiteEntry(Loader* loader, uint16_t language_count, RequisiteEntry* entry) {
  if (!ReadWhole(loader->stream, entry->fixed, sizeof entry->fixed)) return false;
  const int64_t names = StreamTell(loader->stream); // this requisite's name table
  if (names < 0) return false;
  entry->names = ReadNameTable(loader, language_count, (uint64_t)names);
  if (entry->names == nullptr) return false;
  return StreamSeek(loader->stream, names + NameTableSize(language_count));
}

bool ReadPackage(Loader* loader, Package* package) {
  PackageStream* stream = loader->stream;
  unsigned char* header = package->header;
  if (!ReadWhole(stream, header, kHeaderSize)) return false;
  package->language_count = ReadU16Le(header + kHeaderLanguageCount);
  package->file_count = ReadU16Le(header + kHeaderFileCount);
  package->requisite_count = ReadU16Le(header + kHeaderRequisiteCount);
  const uint16_t languages = package->language_count;

  // A language count of 0 fails here: the read asks for nothing. As with strings, a
  // table or a section that cannot lie inside the package is refused before its array
  // is allocated; the load would fail at its read anyway.
  const uint64_t language_bytes = 2ull * languages;
  const uint32_t languages_offset = ReadU32Le(header + kHeaderLanguagesOffset);
  if (!EndsInside(loader, languages_offset, language_bytes)) return false;
  package->languages = static_cast<uint16_t*>(LoaderAlloc(loader->arena, language_bytes));
  if (package->languages == nullptr || !PositionAt(stream, languages_offset) ||
      !ReadWhole(stream, package->languages, (size_t)language_bytes))
    return false;
  const unsigned char* language_table = reinterpret_cast<const unsigned char*>(package->languages);
  for (uint16_t i = 0; i < languages; ++i)
    package->languages[i] = ReadU16Le(language_table + 2 * i);

  if (package->file_count > 0) {
    // Every record spans at least its fixed part and one length and offset.
    const uint32_t files_offset = ReadU32Le(header + kHeaderFilesOffset);
    if (!EndsInside(loader, files_offset,
                    (uint64_t)package->file_count * FileRecordSize(0, languages)))
      return false;
    const uint64_t bytes = (uint64_t)package->file_count * sizeof(FileEntry);
    package->files = static_cast<FileEntry*>(LoaderAlloc(loader->arena, bytes));
    if (package->files == nullptr) return false;
    memset(package->files, 0, (size_t)bytes);
    if (!StreamSeek(stream, files_offset)) return false;
    for (uint16_t i = 0; i < package->file_count; ++i)
      if (!ReadFileEntry(loader, languages, &package->files[i])) return false;
  }

  if (package->requisite_count > 0) {
    const uint32_t requisites_offset = ReadU32Le(header + kHeaderRequisitesOffset);
    if (!EndsInside(loader, requisites_offset,
                    (uint64_t)package->requisite_count * RequisiteRecordSize(languages)))
      return false;
    const uint64_t bytes = (uint64_t)package->requisite_count * sizeof(RequisiteEntry);
    package->requisites = static_cast<RequisiteEntry*>(LoaderAlloc(loader->arena, bytes));
    if (package->requisites == nullptr) return false;
    memset(package->requisites, 0, (size_t)bytes);
    if (!StreamSeek(stream, requisites_offset)) return false;
    for (uint16_t i = 0; i < package->requisite_count; ++i)
      if (!ReadRequisiteEntry(loader, languages, &package->requisites[i])) return false;
  }

  package->component_names =
      ReadNameTable(loader, languages, ReadU32Le(header + kHeaderComponentNameOffset));
  return package->component_names != nullptr;
}

} // namespace

Package* LoadPackage(PackageStream* stream) {
  Package* package = static_cast<Package*>(YatAlloc(sizeof(Package)));
  if (package == nullptr) return nullptr;
  memset(package, 0, sizeof *package);
  const int64_t size = StreamSize(stream);
  package->arena = NewArena(size);
  Loader loader = {stream, &package->arena, size >= 0 ? (uint64_t)size : UINT64_MAX};
  if (!ReadPackage(&loader, package)) {
    FreePackage(package);
    return nullptr;
  }
  return package;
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

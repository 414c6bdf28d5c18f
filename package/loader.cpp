#include "package/loader.h"

#include <string.h>

#include "package/alloc.h"

namespace {

// What one load may allocate: 64 MiB plus 16 times the package's size. No real package
// comes near it, but a few MiB of records can point thousands of names at one large
// string, and each name is a copy of its own.
const uint64_t kBudgetBase = 64ull << 20;
const uint64_t kBudgetPerByte = 16;
// Charged for every block on top of its size: the heap's own bookkeeping, so that a
// package of many tiny strings is held to the budget too.
const uint64_t kBlockCharge = 32;

struct Loader {
  PackageStream* stream;
  uint64_t budget_left;
};

void* LoaderAlloc(Loader* loader, uint64_t size) {
  if (size > (uint64_t)SIZE_MAX - kBlockCharge) return nullptr;
  const uint64_t charge = size + kBlockCharge;
  if (charge > loader->budget_left) return nullptr;
  void* block = YatAlloc((size_t)size);
  if (block != nullptr) loader->budget_left -= charge;
  return block;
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
  char* text = static_cast<char*>(LoaderAlloc(loader, (uint64_t)length + 1));
  if (text == nullptr) return nullptr;
  if (length != 0 &&
      (!PositionAt(loader->stream, position) || !ReadWhole(loader->stream, text, length))) {
    YatFree(text);
    return nullptr;
  }
  text[length] = '\0';
  return text;
}

bool ReadLengthsAndOffsets(Loader* loader, uint32_t count, uint64_t position, uint32_t** lengths,
                           uint32_t** offsets) {
  const uint64_t bytes = (uint64_t)count * kTableValueSize;
  uint32_t* read_lengths = static_cast<uint32_t*>(LoaderAlloc(loader, bytes));
  uint32_t* read_offsets =
      read_lengths != nullptr ? static_cast<uint32_t*>(LoaderAlloc(loader, bytes)) : nullptr;
  if (read_offsets == nullptr || !PositionAt(loader->stream, position) ||
      !ReadU32Table(loader->stream, read_lengths, count) ||
      !ReadU32Table(loader->stream, read_offsets, count)) {
    YatFree(read_lengths);
    YatFree(read_offsets);
    return false;
  }
  *lengths = read_lengths;
  *offsets = read_offsets;
  return true;
}

void FreeNameTable(char** names, uint32_t count) {
  if (names == nullptr) return;
  for (uint32_t i = 0; i < count; ++i) YatFree(names[i]);
  YatFree(names);
}

char** ReadNameTable(Loader* loader, uint32_t count, uint64_t position) {
  uint32_t* lengths = nullptr;
  uint32_t* offsets = nullptr;
  if (!ReadLengthsAndOffsets(loader, count, position, &lengths, &offsets)) return nullptr;
  char** names = static_cast<char**>(LoaderAlloc(loader, (uint64_t)count * sizeof(char*)));
  if (names != nullptr) {
    for (uint32_t i = 0; i < count; ++i) names[i] = nullptr;
    for (uint32_t i = 0; i < count; ++i) {
      names[i] = ReadCountedString(loader, lengths[i], offsets[i]);
      if (names[i] == nullptr) {
        FreeNameTable(names, i);
        names = nullptr;
        break;
      }
    }
  }
  YatFree(lengths);
  YatFree(offsets);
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

  // A language count of 0 fails here: the read asks for nothing.
  const uint64_t language_bytes = 2ull * languages;
  package->languages = static_cast<uint16_t*>(LoaderAlloc(loader, language_bytes));
  if (package->languages == nullptr ||
      !PositionAt(stream, ReadU32Le(header + kHeaderLanguagesOffset)) ||
      !ReadWhole(stream, package->languages, (size_t)language_bytes))
    return false;
  const unsigned char* language_table = reinterpret_cast<const unsigned char*>(package->languages);
  for (uint16_t i = 0; i < languages; ++i)
    package->languages[i] = ReadU16Le(language_table + 2 * i);

  if (package->file_count > 0) {
    const uint64_t bytes = (uint64_t)package->file_count * sizeof(FileEntry);
    package->files = static_cast<FileEntry*>(LoaderAlloc(loader, bytes));
    if (package->files == nullptr) return false;
    memset(package->files, 0, (size_t)bytes);
    if (!StreamSeek(stream, ReadU32Le(header + kHeaderFilesOffset))) return false;
    for (uint16_t i = 0; i < package->file_count; ++i)
      if (!ReadFileEntry(loader, languages, &package->files[i])) return false;
  }

  if (package->requisite_count > 0) {
    const uint64_t bytes = (uint64_t)package->requisite_count * sizeof(RequisiteEntry);
    package->requisites = static_cast<RequisiteEntry*>(LoaderAlloc(loader, bytes));
    if (package->requisites == nullptr) return false;
    memset(package->requisites, 0, (size_t)bytes);
    if (!StreamSeek(stream, ReadU32Le(header + kHeaderRequisitesOffset))) return false;
    for (uint16_t i = 0; i < package->requisite_count; ++i)
      if (!ReadRequisiteEntry(loader, languages, &package->requisites[i])) return false;
  }

  package->component_names =
      ReadNameTable(loader, languages, ReadU32Le(header + kHeaderComponentNameOffset));
  return package->component_names != nullptr;
}

} // namespace

Package* LoadPackage(PackageStream* stream) {
  const int64_t size = StreamSize(stream);
  Loader loader = {stream, kBudgetBase + kBudgetPerByte * (uint64_t)(size > 0 ? size : 0)};
  Package* package = static_cast<Package*>(LoaderAlloc(&loader, sizeof(Package)));
  if (package == nullptr) return nullptr;
  memset(package, 0, sizeof *package);
  if (!ReadPackage(&loader, package)) {
    FreePackage(package);
    return nullptr;
  }
  return package;
}

void FreePackage(Package* package) {
  if (package == nullptr) return;
  YatFree(package->languages);
  if (package->files != nullptr) {
    for (uint16_t i = 0; i < package->file_count; ++i) {
      FileEntry* entry = &package->files[i];
      YatFree(entry->source_name);
      YatFree(entry->dest_name);
      YatFree(entry->data_lengths);
      YatFree(entry->data_offsets);
    }
    YatFree(package->files);
  }
  if (package->requisites != nullptr) {
    for (uint16_t i = 0; i < package->requisite_count; ++i)
      FreeNameTable(package->requisites[i].names, package->language_count);
    YatFree(package->requisites);
  }
  FreeNameTable(package->component_names, package->language_count);
  YatFree(package);
}

const char* BaseName(const char* name) {
  const char* last = strrchr(name, '\\');
  return last != nullptr ? last + 1 : name;
}

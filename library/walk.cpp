// The entries walked in order, read again from the package through the loader's record
// walk, as yat list reads them: the model of the entries is never made.
#include <string.h>

#include <new>

#include "library/handle.h"
#include "package/alloc.h"
#include "package/layout.h"

// The listing's tag of every entry is a copy out of a table made at the start: a row for
// each known file type (0 to 4) and one for any other, a column for the first detail,
// the second and any other.
static const unsigned kTagRows = kFileTypeNull + 2;
static const unsigned kTagColumns = 3;
static_assert(kFileTypeFile < kFileTypeNull && kFileTypeText < kFileTypeNull &&
                  kFileTypeComponent < kFileTypeNull && kFileTypeRun < kFileTypeNull,
              "the known types are the rows below the last");
static_assert(kDetailFirst == 0 && kDetailSecond == 1, "the details are the first columns");
typedef char TagTable[kTagRows][kTagColumns][sizeof(((yat_walked*)nullptr)->type_tag)];

struct yat_walk {
  PackageStream* stream;
  RecordWalk records;
  uint32_t index;
  char* name; // a destination longer than the walk's window
  size_t name_capacity;
  TagTable tags;
};

static void MakeTags(TagTable tags) {
  for (unsigned row = 0; row < kTagRows; ++row)
    for (unsigned column = 0; column < kTagColumns; ++column) {
      memset(tags[row][column], 0, sizeof tags[row][column]);
      FileTypeTag(row, column, tags[row][column]);
    }
}

// An empty destination, or one longer than the walk's window, which is read whole into a
// block of the walk's: false when a read fell short or there is no memory for it.
static bool OtherDestination(yat_walk* walk, const FileEntry& e, const char** name, size_t* size) {
  if (WalkDestName(&walk->records, e, name, size)) return true;
  if (walk->records.failed) return false;
  if (walk->name_capacity < (size_t)e.dest_name_length + 1) {
    char* grown = static_cast<char*>(YatAlloc((size_t)e.dest_name_length + 1));
    if (grown == nullptr) return false;
    YatFree(walk->name);
    walk->name = grown;
    walk->name_capacity = (size_t)e.dest_name_length + 1;
  }
  bool complete = false;
  *size = ReadVisibleName(walk->stream, e.dest_name_offset, e.dest_name_length, walk->name,
                          e.dest_name_length, &complete);
  if (!complete) return false;
  walk->name[*size] = '\0';
  *name = walk->name;
  return true;
}

extern "C" {

yat_status yat_walk_start(const yat_package* package, uint32_t language, yat_walk** walk,
                          yat_error* error) {
  if (walk == nullptr) return Fail(error, YAT_ERROR_ARGUMENT, 0, "no walk to fill");
  *walk = nullptr;
  if (package == nullptr) return Fail(error, YAT_ERROR_ARGUMENT, 0, "no package");
  if (language >= package->outline->language_count)
    return Fail(error, YAT_ERROR_ARGUMENT, 0, "the package has no language %u", (unsigned)language);
  yat_walk* w = static_cast<yat_walk*>(YatAlloc(sizeof(yat_walk)));
  if (w == nullptr) return Fail(error, YAT_ERROR_NO_MEMORY, 0, "out of memory");
  w->stream = OpenStreamOver(&package->source);
  if (w->stream == nullptr) {
    YatFree(w);
    return Fail(error, YAT_ERROR_NO_MEMORY, 0, "out of memory");
  }
  StartRecordWalk(package->outline, w->stream, (uint16_t)language, &w->records);
  w->index = 0;
  w->name = nullptr;
  w->name_capacity = 0;
  MakeTags(w->tags);
  *walk = w;
  return Succeed(error);
}

int yat_walk_next(yat_walk* walk, yat_walked* entry) {
  if (walk == nullptr || entry == nullptr || entry->size < sizeof(yat_walked)) return -1;
  const WalkedRecord* record = WalkNextRecord(&walk->records);
  if (record == nullptr) return walk->records.failed ? -1 : 0;
  const FileEntry& e = record->entry;
  const char* name;
  size_t size;
  StreamWindow* names = &walk->records.names;
  if (e.dest_name_length != 0 && e.dest_name_length <= names->size) {
    // WalkDestName's look, inline: almost every name is in the window already, and a
    // call for each was an eighth of a listing's instructions.
    const unsigned char* bytes = WindowBytes(names, e.dest_name_offset, e.dest_name_length);
    if (bytes == nullptr) {
      walk->records.failed = true;
      return -1;
    }
    const void* zero = memchr(bytes, 0, e.dest_name_length);
    name = reinterpret_cast<const char*>(bytes);
    size = zero != nullptr ? (size_t)(static_cast<const unsigned char*>(zero) - bytes)
                           : e.dest_name_length;
  } else if (!OtherDestination(walk, e, &name, &size)) {
    return -1;
  }
  // Read once into locals: the stores into *entry could otherwise alias the record.
  const uint32_t type = e.file_type, detail = e.detail, multi = e.multi;
  const uint32_t length = record->length;
  const unsigned row = type < kTagRows - 1 ? type : kTagRows - 1;
  const unsigned column = detail < kTagColumns - 1 ? detail : kTagColumns - 1;
  entry->index = walk->index++;
  entry->type = type;
  entry->detail = detail;
  entry->multi = multi;
  memcpy(entry->type_tag, walk->tags[row][column], sizeof entry->type_tag);
  entry->length = length;
  entry->destination.bytes = name;
  entry->destination.length = size;
  return 1;
}

void yat_walk_end(yat_walk* walk) {
  if (walk == nullptr) return;
  CloseStream(walk->stream);
  YatFree(walk->name);
  YatFree(walk);
}

} // extern "C"

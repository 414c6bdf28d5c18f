// The entries walked in order, read again from the package through the loader's record
// walk, as yat list reads them: the model of the entries is never made.
#include <string.h>

#include <new>

#include "library/handle.h"
#include "package/alloc.h"
#include "package/layout.h"

struct yat_walk {
  PackageStream* stream;
  RecordWalk records;
  uint32_t index;
  char* name; // a destination longer than the walk's window
  size_t name_capacity;
};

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
  *walk = w;
  return Succeed(error);
}

int yat_walk_next(yat_walk* walk, yat_walked* entry) {
  if (walk == nullptr || entry == nullptr || entry->size < sizeof(yat_walked)) return -1;
  const WalkedRecord* record = WalkNextRecord(&walk->records);
  if (record == nullptr) return walk->records.failed ? -1 : 0;
  const FileEntry& e = record->entry;
  const char* name = nullptr;
  size_t size = 0;
  if (!WalkDestName(&walk->records, e, &name, &size)) {
    if (walk->records.failed) return -1;
    // Longer than the window: read whole into a block of the walk's.
    if (walk->name_capacity < (size_t)e.dest_name_length + 1) {
      char* grown = static_cast<char*>(YatAlloc((size_t)e.dest_name_length + 1));
      if (grown == nullptr) return -1;
      YatFree(walk->name);
      walk->name = grown;
      walk->name_capacity = (size_t)e.dest_name_length + 1;
    }
    bool complete = false;
    size = ReadVisibleName(walk->stream, e.dest_name_offset, e.dest_name_length, walk->name,
                           e.dest_name_length, &complete);
    if (!complete) return -1;
    walk->name[size] = '\0';
    name = walk->name;
  }
  entry->index = walk->index++;
  entry->type = e.file_type;
  entry->detail = e.detail;
  entry->multi = e.multi;
  FileTypeTag(e.file_type, e.detail, entry->type_tag);
  entry->length = record->length;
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

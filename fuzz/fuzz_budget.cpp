// The loader through a file's stream, and its budget's absolute cap. Any bytes as a
// package, loaded three times:
//
// - from a memory stream, the model that the others must give;
// - from a source that holds the same bytes as a file does, read through the stream's
//   cache (this build's blocks are 1 KiB, so an input crosses many of them, and reads
//   scattered over it go through the table of small pieces): the same package, member
//   for member, or the same failure;
// - as the start of a file of 32 MiB, whose size would buy a budget of 576 MiB: that
//   load must never hold more than the absolute cap of model, which this build lowers
//   from 256 MiB to 16 MiB (the same arithmetic, a sixteenth of the memory for every
//   load that meets it; a load without a cap still holds hundreds of MiB). The rest of that
//   file delivers only names, so that they can pile up as in a sparse file, while records
//   and tables there fail at once (a rest of zeros would let an input make millions of
//   empty names, at a second an input). Only inputs whose record sections lie inside
//   them are loaded so: sections in the rest of the file would cost every input an entry
//   array of megabytes, for records that fail at their first field. And only one in 16
//   of those, by a hash of their bytes, so that an input always gets the same loads: a
//   load near the cap costs the sanitizer milliseconds of fresh memory, and the
//   fuzzer, finding such inputs new, would otherwise spend nearly all its time there.
//
// Nothing may stay allocated afterwards.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "fuzz/load_budget.h"
#include "package/alloc.h"
#include "package/layout.h"
#include "package/loader.h"

namespace {

const uint64_t kLargeSize = 32ull << 20;
const size_t kStraightRead = 2 * 1024; // this build's stream reads larger pieces straight

struct Input {
  const uint8_t* data;
  size_t size; // bytes of data; in the large file, the rest up to kLargeSize only names
};

int64_t InputReadAt(void* context, uint64_t position, void* buffer, size_t size) {
  const Input* input = static_cast<const Input*>(context);
  if (position >= input->size) return 0;
  if (size > input->size - position) size = input->size - (size_t)position;
  memcpy(buffer, input->data + position, size);
  return (int64_t)size;
}

int64_t LargeReadAt(void* context, uint64_t position, void* buffer, size_t size) {
  const Input* file = static_cast<const Input*>(context);
  if (position >= kLargeSize) return 0;
  if (size > kLargeSize - position) size = (size_t)(kLargeSize - position);
  size_t from_data = 0;
  if (position < file->size) {
    from_data = file->size - (size_t)position < size ? file->size - (size_t)position : size;
    memcpy(buffer, file->data + position, from_data);
  }
  // The stream reads a piece larger than two of its blocks, a name, straight into the
  // model. Past the input only such pieces arrive, unwritten, since the target never
  // looks at their bytes: so names can pile up to the cap at the cost of their
  // allocations, while any structure there ends the file.
  return size >= kStraightRead ? (int64_t)size : (int64_t)from_data;
}

bool Sampled(const uint8_t* data, size_t size) {
  uint32_t hash = 2166136261u; // FNV-1a
  for (size_t i = 0; i < size; ++i) hash = (hash ^ data[i]) * 16777619u;
  return hash % 16 == 0;
}

bool WantsLargeFile(const uint8_t* data, size_t size) {
  if (size < kHeaderSize || !Sampled(data, size)) return false;
  const uint16_t languages = ReadU16Le(data + kHeaderLanguageCount);
  const uint64_t files =
      (uint64_t)ReadU16Le(data + kHeaderFileCount) * FileRecordSize(0, languages);
  const uint64_t requisites =
      (uint64_t)ReadU16Le(data + kHeaderRequisiteCount) * RequisiteRecordSize(languages);
  return ReadU32Le(data + kHeaderFilesOffset) + files <= size &&
         ReadU32Le(data + kHeaderRequisitesOffset) + requisites <= size;
}

bool SameText(const char* a, const char* b, uint32_t length) {
  return memcmp(a, b, (size_t)length + 1) == 0;
}

bool SameNames(char* const* a, char* const* b, uint16_t count) {
  for (uint16_t i = 0; i < count; ++i)
    if (strcmp(a[i], b[i]) != 0) return false;
  return true;
}

// Every member of the two models alike.
bool SamePackage(const Package* a, const Package* b) {
  if (memcmp(a->header, b->header, sizeof a->header) != 0) return false;
  const uint16_t languages = a->language_count;
  if (memcmp(a->languages, b->languages, 2u * languages) != 0) return false;
  for (uint16_t i = 0; i < a->file_count; ++i) {
    const FileEntry& x = a->files[i];
    const FileEntry& y = b->files[i];
    if (x.multi != y.multi || x.file_type != y.file_type || x.detail != y.detail ||
        x.source_name_length != y.source_name_length ||
        x.source_name_offset != y.source_name_offset || x.dest_name_length != y.dest_name_length ||
        x.dest_name_offset != y.dest_name_offset ||
        !SameText(x.source_name, y.source_name, x.source_name_length) ||
        !SameText(x.dest_name, y.dest_name, x.dest_name_length) ||
        x.variant_count != y.variant_count ||
        memcmp(x.data_lengths, y.data_lengths, 4u * x.variant_count) != 0 ||
        memcmp(x.data_offsets, y.data_offsets, 4u * x.variant_count) != 0)
      return false;
  }
  for (uint16_t i = 0; i < a->requisite_count; ++i)
    if (memcmp(a->requisites[i].fixed, b->requisites[i].fixed, sizeof a->requisites[i].fixed) !=
            0 ||
        !SameNames(a->requisites[i].names, b->requisites[i].names, languages))
      return false;
  return SameNames(a->component_names, b->component_names, languages);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  WatchLoads();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const long live = AllocLiveBlocks();
  PackageStream* memory = OpenMemoryStream(data, size);
  if (memory == nullptr) abort();
  Package* model = LoadPackage(memory);

  Input input = {data, size};
  PackageStream* file =
      OpenSourceStream({&input, InputReadAt, nullptr, (int64_t)size, nullptr, nullptr, false});
  if (file == nullptr) abort();
  Package* read = LoadPackage(file);
  if ((model == nullptr) != (read == nullptr) || (model != nullptr && !SamePackage(model, read)))
    abort();
  FreePackage(read);
  CloseStream(file);
  FreePackage(model);
  CloseStream(memory);

  if (WantsLargeFile(data, size)) {
    PackageStream* large = OpenSourceStream(
        {&input, LargeReadAt, nullptr, (int64_t)kLargeSize, nullptr, nullptr, false});
    if (large == nullptr) abort();
    FreePackage(LoadWithinBudget(large, kLargeSize));
    CloseStream(large);
  }
  if (AllocLiveBlocks() != live) abort();
  return 0;
}

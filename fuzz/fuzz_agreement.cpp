// Two readers of one format must agree. Any bytes as a package: velkat's loader builds
// its model from a memory stream, Yat.fmt walks the same bytes as a file through
// OpenArchive and GetArcItem until it stops. For every input that the loader accepts,
// the module reports exactly the model's records of file type 0 whose destination
// name length and first data length are both other than 0, in order, each with the
// model's size, path and base name as the host's fields hold them, and then ends the
// list with 0.
//
// Where the two may rightly differ, and what this target does about it:
//
// - The loader reads every structure and fails the whole package for one it cannot
//   read (a requisite name, a component name, a table past the end, its budget); the
//   module reads only the header fields it needs and the records it walks. Inputs that
//   the loader refuses are skipped: the module may list any part of them.
// - A destination name with a zero byte inside: the loader's BaseName stops at the
//   zero, while the module searches the whole stored name for its last backslash.
//   Nothing is skipped: such a name is compared by the module's rule over the name's
//   stored bytes, which the model holds in full. Names without a zero byte are
//   compared with BaseName itself.
// - The host's fields have fixed capacities: the path and the base name are compared
//   cut at the first zero byte and to capacity - 1 bytes.
// - The module reads only so many bytes of destination names for one package, and the
//   first name that would take it past them ends the list with 0. The model gives the
//   names it reads (those of file type 0 that are not empty), so the list expected of
//   the module ends there too. This build lowers the budget's base to 0, so the rule
//   is met by inputs of a few KiB.
//
// Any other difference is a finding.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "fmtmodule/cursor.h"
#include "fmtmodule/exports.h"
#include "fmtmodule/win32_posix.h"
#include "fuzz/memory_platform.h"
#include "package/loader.h"

namespace {

// text up to its first zero byte, at most capacity - 1 bytes: what a field holds.
std::string InField(const char* text, size_t length, size_t capacity) {
  size_t n = 0;
  while (n < length && n + 1 < capacity && text[n] != '\0') ++n;
  return std::string(text, n);
}

std::string FieldText(const unsigned char* field, size_t capacity) {
  const void* end = memchr(field, 0, capacity);
  if (end == nullptr) abort();
  return std::string(reinterpret_cast<const char*>(field),
                     (size_t)(static_cast<const unsigned char*>(end) - field));
}

// The base name as the module must give it for a stored name of length bytes.
const char* ExpectedBase(const char* name, uint32_t length) {
  if (memchr(name, 0, length) == nullptr) return BaseName(name);
  for (uint32_t i = length; i > 0; --i)
    if (name[i - 1] == '\\') return name + i;
  return name;
}

bool Reported(const FileEntry& entry) {
  return entry.file_type == kFileTypeFile && entry.dest_name_length != 0 &&
         entry.data_lengths[0] != 0;
}

// The entries that the module reports, in order: those of file type 0 with a name and
// a first data length, up to the first name past the budget of a file of size bytes.
std::vector<uint16_t> ExpectedItems(const Package* package, size_t size) {
  std::vector<uint16_t> items;
  uint64_t budget = NameBudget(size);
  for (uint16_t i = 0; i < package->file_count; ++i) {
    const FileEntry& entry = package->files[i];
    if (entry.file_type != kFileTypeFile || entry.dest_name_length == 0) continue;
    if (entry.dest_name_length > budget) break;
    budget -= entry.dest_name_length;
    if (Reported(entry)) items.push_back(i);
  }
  return items;
}

// Walks the module through the package, checking each item against the next expected
// entry of the model.
void CheckModuleWalk(const Package* package, size_t size) {
  const std::vector<uint16_t> expected = ExpectedItems(package, size);
  int type = -1;
  if (OpenArchive(kMemoryPackagePath, &type) != 1 || type != 0) abort();
  unsigned char item[kHostItemMinSize];
  unsigned char info[kHostItemInfoMinSize];
  size_t next = 0; // the expected item after the last one matched
  int result;
  for (;;) {
    memset(item, 0xA5, sizeof item);
    memset(info, 0xA5, sizeof info);
    result = GetArcItem(reinterpret_cast<HostItem*>(item), reinterpret_cast<HostItemInfo*>(info));
    if (result != kArcItemWritten) break;
    if (next == expected.size()) abort(); // an item that the model does not have
    const FileEntry& entry = package->files[expected[next++]];
    uint32_t size;
    memcpy(&size, item + kHostItemSizeOffset, sizeof size);
    if (size != entry.data_lengths[0]) abort();
    const char* base = ExpectedBase(entry.dest_name, entry.dest_name_length);
    const size_t base_length = entry.dest_name_length - (size_t)(base - entry.dest_name);
    if (FieldText(item + kHostItemNameOffset, kHostItemNameCapacity) !=
            InField(base, base_length, kHostItemNameCapacity) ||
        FieldText(info + kHostInfoPathOffset, kHostInfoPathCapacity) !=
            InField(entry.dest_name, entry.dest_name_length, kHostInfoPathCapacity) ||
        FieldText(info + kHostInfoSystemOffset, kHostInfoSystemCapacity) != "EPOC")
      abort();
  }
  // The list ends only after the last expected item, and ends complete.
  if (next != expected.size() || result != kArcItemListComplete) abort();
  if (CloseArchive(0) == 0 || StandInOpenHandles() != 0) abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  PackageStream* stream = OpenMemoryStream(data, size);
  if (stream == nullptr) abort();
  Package* package = LoadPackage(stream);
  if (package != nullptr) {
    SetMemoryPackage(data, size);
    CheckModuleWalk(package, size);
    FreePackage(package);
  }
  CloseStream(stream);
  return 0;
}

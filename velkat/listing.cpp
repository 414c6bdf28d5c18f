// The l command: the table of a package's file entries, or with s their base names.
//
// The records are read again from the package's stream, one after the other, after a
// load of its outline has checked the whole package: the names go from the stream's
// blocks into the rows, never into a model. The rows are formatted here, into a block
// that goes to standard output whole: a package of 65,535 entries would otherwise pay a
// printf for every row and a stdio call for every blank of the padding. The bytes are
// those of the formats "%-50s %9u %5d %-5s\n" and "%s\n", with a name's control bytes
// shown as '?' on a terminal.
#include <string.h>

#include "package/layout.h"
#include "system/terminal.h"
#include "velkat/velkat.h"

namespace {

struct Rows {
  bool terminal;
  size_t used;
  char data[64 * 1024];
};

void Drain(Rows* rows) {
  PrintText(rows->data, rows->used);
  rows->used = 0;
}

// Room for size bytes: only ever asked for less than the block holds.
inline char* Room(Rows* rows, size_t size) {
  if (sizeof rows->data - rows->used < size) Drain(rows);
  return rows->data + rows->used;
}

void Add(Rows* rows, const char* bytes, size_t size) {
  while (size > 0) {
    if (rows->used == sizeof rows->data) Drain(rows);
    size_t piece = sizeof rows->data - rows->used;
    if (piece > size) piece = size;
    char* at = rows->data + rows->used;
    memcpy(at, bytes, piece);
    if (rows->terminal)
      for (size_t i = 0; i < piece; ++i) at[i] = ShownOnTerminal(at[i]);
    rows->used += piece;
    bytes += piece;
    size -= piece;
  }
}

// The destination name of entry as the model holds it, up to its first zero byte; with
// base, only what follows its last backslash. Returns the bytes it added, or -1 when a
// read fell short.
int64_t AddName(Rows* rows, RecordWalk* walk, PackageStream* stream, const FileEntry& entry,
                bool base) {
  const char* name;
  size_t size;
  if (WalkDestName(walk, entry, &name, &size)) {
    size_t from = 0;
    if (base)
      for (size_t i = size; i > 0; --i)
        if (name[i - 1] == '\\') {
          from = i;
          break;
        }
    Add(rows, name + from, size - from);
    return (int64_t)(size - from);
  }
  if (walk->failed) return -1;
  // A name longer than the walk's window, in pieces: where its base name begins first.
  const uint64_t offset = entry.dest_name_offset, stored = entry.dest_name_length;
  char piece[4096];
  uint64_t from = 0;
  for (uint64_t done = 0; base;) {
    bool complete = false;
    const size_t got =
        ReadVisibleName(stream, offset + done, stored - done, piece, sizeof piece, &complete);
    for (size_t i = got; i > 0; --i)
      if (piece[i - 1] == '\\') {
        from = done + i;
        break;
      }
    done += got;
    if (complete) break;
    if (got == 0) return -1;
  }
  int64_t added = 0;
  for (uint64_t done = from;;) {
    bool complete = false;
    const size_t got =
        ReadVisibleName(stream, offset + done, stored - done, piece, sizeof piece, &complete);
    Add(rows, piece, got);
    added += (int64_t)got;
    done += got;
    if (complete) return added;
    if (got == 0) return -1;
  }
}

// value right-aligned in width columns (at most 11), with a minus sign when negative.
void AddNumber(Rows* rows, int64_t value, int width) {
  char digits[12];
  int count = 0;
  uint32_t magnitude = value < 0 ? (uint32_t)-value : (uint32_t)value;
  do {
    digits[count++] = (char)('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) digits[count++] = '-';
  char* at = Room(rows, 12);
  for (int pad = width - count; pad > 0; --pad) *at++ = ' ';
  while (count > 0) *at++ = digits[--count];
  rows->used = (size_t)(at - rows->data);
}

void AddBlanks(Rows* rows, size_t count) {
  while (count > 0) {
    const size_t piece = count < 64 ? count : 64;
    memset(Room(rows, piece), ' ', piece);
    rows->used += piece;
    count -= piece;
  }
}

const char kHeading[] =
    "destination file name                                 length multi type \n"
    "------------------------------------------------------------------------\n";

// One row: the name (its base name in the short form), then the length, the multi word
// and the tag. False when a read of the name fell short.
bool AddRow(Rows* rows, RecordWalk* walk, PackageStream* stream, const FileEntry& entry,
            uint32_t length, bool short_form) {
  const int64_t shown = AddName(rows, walk, stream, entry, short_form);
  if (shown < 0) return false;
  if (short_form) {
    *Room(rows, 1) = '\n';
    ++rows->used;
    return true;
  }
  if (shown < 50) AddBlanks(rows, (size_t)(50 - shown));
  *Room(rows, 1) = ' ';
  ++rows->used;
  // A length is an unsigned 32-bit number; the multi word is shown signed.
  AddNumber(rows, length, 9);
  *Room(rows, 1) = ' ';
  ++rows->used;
  AddNumber(rows, (int32_t)entry.multi, 5);
  char tag[6];
  FileTypeTag(entry.file_type, entry.detail, tag);
  size_t tag_length = 0;
  while (tag_length < 5 && tag[tag_length] != '\0') ++tag_length;
  char* at = Room(rows, 8);
  *at++ = ' ';
  memcpy(at, tag, tag_length);
  at += tag_length;
  for (size_t pad = tag_length; pad < 5; ++pad) *at++ = ' ';
  *at++ = '\n';
  rows->used = (size_t)(at - rows->data);
  return true;
}

} // namespace

int ListFiles() { return ListPackage(g_velkat.package, g_velkat.stream, SwitchOn('s')); }

int ListPackage(const Package* package, PackageStream* stream, bool short_form) {
  static Rows rows;
  rows.terminal = OutputIsTerminal();
  rows.used = 0;
  if (!short_form) {
    memcpy(Room(&rows, sizeof kHeading - 1), kHeading, sizeof kHeading - 1);
    rows.used += sizeof kHeading - 1;
  }
  static RecordWalk walk;
  StartRecordWalk(package, stream, 0, &walk);
  int status = 0;
  for (uint16_t i = 0; i < package->file_count; ++i) {
    const WalkedRecord* record = WalkNextRecord(&walk);
    // The package changed or failed to read since its load: the listing stops there.
    if (record == nullptr ||
        !AddRow(&rows, &walk, stream, record->entry, record->length, short_form)) {
      status = 2;
      break;
    }
  }
  Drain(&rows);
  return status;
}

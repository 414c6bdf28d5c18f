// The l command: the table of a package's file entries, or with s their base names.
//
// The rows are formatted here, into a block that goes to standard output whole: a
// package of 65,535 entries would otherwise pay a printf for every row and a stdio call
// for every blank of the padding. The bytes are those of the formats "%-50s %9u %5d
// %-5s\n" and "%s\n", with a name's control bytes shown as '?' on a terminal.
#include <string.h>

#include "package/layout.h"
#include "system/terminal.h"
#include "tool/velkat.h"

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

} // namespace

int ListFiles() { return ListPackage(g_tool.package, SwitchOn('s')); }

int ListPackage(const Package* package, bool short_form) {
  static Rows rows;
  rows.terminal = OutputIsTerminal();
  rows.used = 0;
  if (short_form) {
    for (uint16_t i = 0; i < package->file_count; ++i) {
      const char* base = BaseName(package->files[i].dest_name);
      Add(&rows, base, strlen(base));
      *Room(&rows, 1) = '\n';
      ++rows.used;
    }
    Drain(&rows);
    return 0;
  }
  memcpy(Room(&rows, sizeof kHeading - 1), kHeading, sizeof kHeading - 1);
  rows.used += sizeof kHeading - 1;
  for (uint16_t i = 0; i < package->file_count; ++i) {
    const FileEntry* entry = &package->files[i];
    const size_t length = strlen(entry->dest_name);
    Add(&rows, entry->dest_name, length);
    if (length < 50) AddBlanks(&rows, 50 - length);
    *Room(&rows, 1) = ' ';
    ++rows.used;
    // A length is an unsigned 32-bit number; the multi word is shown signed.
    AddNumber(&rows, entry->data_lengths[0], 9);
    *Room(&rows, 1) = ' ';
    ++rows.used;
    AddNumber(&rows, (int32_t)entry->multi, 5);
    char tag[6];
    FileTypeTag(entry->file_type, entry->detail, tag);
    const size_t tag_length = strlen(tag);
    char* at = Room(&rows, 8);
    *at++ = ' ';
    memcpy(at, tag, tag_length);
    at += tag_length;
    for (size_t pad = tag_length; pad < 5; ++pad) *at++ = ' ';
    *at++ = '\n';
    rows.used = (size_t)(at - rows.data);
  }
  Drain(&rows);
  return 0;
}

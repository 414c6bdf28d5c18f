// benchfloor: what a listing costs when nothing else is paid. It maps the package once,
// walks the records in place and writes what the command it stands for writes to a pipe,
// byte for byte, formatted by hand into one buffer that goes out with write(2): no
// model, no copies of the names, no stream, no printf. The comparison measures each
// command against it.
//
//   benchfloor l|ls|list|list-l|info-json PACKAGE
//
// l and ls stand for `velkat l` and `velkat ls`, list and list-l for `yat list` and
// `yat list -l`, info-json for `yat info --json` (a package, in the first language).
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "package/layout.h"
#include "velkat_version.h"
#include "yat/encoding.h"
#include "yat/languages.h"
#include "yat/survey.h"

namespace {

// A view of the package as main maps it. Slot and Record keep pointers into these bytes, so the
// mapping has to outlive them.
struct Mapped {
  const unsigned char* bytes;
  uint64_t size;
};

// Whether length bytes at position lie in the file. Comparing with what is left after position
// avoids a sum that could wrap: of 100 bytes, position 90 and length 20 fail because only 10 are
// left, and position 101 fails before the subtraction could go below zero.
bool Inside(const Mapped& map, uint64_t position, uint64_t length) {
  return position <= map.size && length <= map.size - position;
}

// --- Output, by hand -------------------------------------------------------------------

char g_out[64 * 1024];
// Bytes waiting at the front of g_out; Put may leave it equal to the buffer's size, so whoever
// stores a byte directly asks Room first.
size_t g_used = 0;
// Set by a failed write and not cleared again, so that main can still return 1 when later output
// succeeds.
bool g_failed = false;

// Sends what is waiting to standard output, going on after a short write from where it stopped. On
// a failure the rest is dropped, and g_used is reset either way: callers count on an empty buffer
// afterwards.
void Drain() {
  size_t done = 0;
  while (done < g_used) {
    const ssize_t n = write(1, g_out + done, g_used - done);
    if (n <= 0) {
      g_failed = true;
      break;
    }
    done += (size_t)n;
  }
  g_used = 0;
}

// Room for size more bytes, when size fits the buffer at all.
inline void Room(size_t size) {
  // Callers that store without a further check depend on this. A size above the 64 KiB of the
  // buffer would still not fit after the drain.
  if (sizeof g_out - g_used < size) Drain();
}

// Copies bytes of any length, in pieces when they exceed the space left, so a name may be longer
// than the buffer. With size 0 the pointer is not read, which matters for empty names, whose
// offsets are unchecked.
void Put(const void* bytes, size_t size) {
  const char* from = static_cast<const char*>(bytes);
  while (size > 0) {
    // Drains only a full buffer, so piece is at least 1 and the loop moves on.
    if (g_used == sizeof g_out) Drain();
    const size_t piece = std::min(size, sizeof g_out - g_used);
    memcpy(g_out + g_used, from, piece);
    g_used += piece;
    from += piece;
    size -= piece;
  }
}

void PutText(const char* text) { Put(text, strlen(text)); }

inline void PutChar(char c) {
  Room(1);
  g_out[g_used++] = c;
}

// A negative count writes nothing, so callers may pass width minus length without a test.
void PutSpaces(int count) {
  for (; count > 0; --count) PutChar(' ');
}

// value right-aligned in width columns, with a minus sign when negative.
void PutNumber(int64_t value, int width) {
  // Digits are gathered lowest first. A 64-bit magnitude has at most 20 of them, which leaves
  // space for the sign.
  char digits[24];
  int count = 0;
  // Negating as unsigned keeps the lowest int64_t right, whose magnitude does not fit in an
  // int64_t.
  uint64_t magnitude = value < 0 ? 0 - (uint64_t)value : (uint64_t)value;
  // The body runs before the test so that 0 still gives one digit.
  do {
    digits[count++] = (char)('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) digits[count++] = '-';
  // One reservation covers the padding and the digits, which are then stored unchecked; width must
  // therefore stay at or below 64. The callers here use at most 10.
  Room(64);
  // For -42 in width 5, digits holds "24-" and count is 3: two blanks go out, then the three
  // characters from the back, "-42".
  for (int pad = width - count; pad > 0; --pad) g_out[g_used++] = ' ';
  while (count > 0) g_out[g_used++] = digits[--count];
}

// The name's bytes up to its first zero byte, as the programs' strings end there.
uint32_t VisibleLength(const Mapped& map, uint32_t offset, uint32_t length) {
  // An empty name's offset may point outside the file, as WalkRecords checks only names with a
  // length, so it must not be followed.
  if (length == 0) return 0;
  const void* zero = memchr(map.bytes + offset, 0, length);
  return zero != nullptr
             ? (uint32_t)(static_cast<const unsigned char*>(zero) - (map.bytes + offset))
             : length;
}

// --- JSON, by hand ---------------------------------------------------------------------

const char kHex[] = "0123456789abcdef";

// What a byte of a package's text becomes in a JSON string (windows-1252 decoded):
// 0 for a byte that goes out as it is, else the length of its form in kForms.
unsigned char g_form_size[256];
char g_forms[256][6];

// Fills both tables and has to run before any JSON text is written: while the sizes are still
// zero, quotes and controls would go out unescaped.
void MakeForms() {
  static const uint16_t kHigh[32] = {
      0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
      0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
  for (unsigned byte = 0; byte < 256; ++byte) {
    // Only 0x80 to 0x9F differ from their code points in windows-1252. Byte 0x80 becomes 0x20AC,
    // while 0xE9 stays 0xE9.
    const uint32_t c = byte >= 0x80 && byte < 0xA0 ? kHigh[byte - 0x80] : byte;
    char* form = g_forms[byte];
    unsigned char size = 0;
    const char* shorthand = c == '"'    ? "\\\""
                            : c == '\\' ? "\\\\"
                            : c == '\n' ? "\\n"
                            : c == '\r' ? "\\r"
                            : c == '\t' ? "\\t"
                            : c == '\b' ? "\\b"
                            : c == '\f' ? "\\f"
                                        : nullptr;
    // The tests below look at the code point c, not at the byte, so a high byte is escaped only if
    // it decodes to a control.
    if (shorthand != nullptr) {
      memcpy(form, shorthand, 2);
      size = 2;
    } else if (c < 0x20 || (c >= 0x7F && c < 0xA0)) {
      memcpy(form, "\\u00", 4);
      form[4] = kHex[c >> 4];
      form[5] = kHex[c & 0xF];
      size = 6;
    } else if (c < 0x80) {
      size = 0;
    } else if (c < 0x800) {
      // Two bytes of UTF-8: 0xE9 gives 0xC3 0xA9.
      form[0] = (char)(0xC0 | (c >> 6));
      form[1] = (char)(0x80 | (c & 0x3F));
      size = 2;
    } else {
      // Three bytes of UTF-8: 0x20AC gives 0xE2 0x82 0xAC. No entry of kHigh needs a fourth.
      form[0] = (char)(0xE0 | (c >> 12));
      form[1] = (char)(0x80 | ((c >> 6) & 0x3F));
      form[2] = (char)(0x80 | (c & 0x3F));
      size = 3;
    }
    g_form_size[byte] = size;
  }
}

// Writes a quoted string by copying each stretch of unchanged bytes in one piece and putting a
// form from g_forms between the stretches. Zero bytes within size are escaped like other controls.
void PutJsonText(const unsigned char* bytes, size_t size) {
  PutChar('"');
  size_t i = 0;
  while (i < size) {
    size_t run = i;
    while (run < size && g_form_size[bytes[run]] == 0) ++run;
    Put(bytes + i, run - i);
    // The text ended with an unchanged stretch; going on would look up a byte past its end.
    if (run == size) break;
    Put(g_forms[bytes[run]], g_form_size[bytes[run]]);
    i = run + 1;
  }
  PutChar('"');
}

// Two lower-case digits per byte, which keeps the exact bytes beside the decoded text.
void PutJsonHex(const unsigned char* bytes, size_t size) {
  PutChar('"');
  for (size_t i = 0; i < size; ++i) {
    Room(2);
    g_out[g_used++] = kHex[bytes[i] >> 4];
    g_out[g_used++] = kHex[bytes[i] & 0xF];
  }
  PutChar('"');
}

// A path from the command line: its UTF-8 as it is when valid, with the escapes of the
// controls (C0, DEL and C1), else decoded as windows-1252.
void PutJsonPath(const char* path) {
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(path);
  const size_t size = strlen(path);
  // PutJsonText takes each byte as windows-1252, so valid UTF-8 must not go through it: its
  // multi-byte characters would be encoded a second time.
  if (!ValidUtf8(bytes, size)) {
    PutJsonText(bytes, size);
    return;
  }
  PutChar('"');
  for (size_t i = 0; i < size; ++i) {
    const unsigned char b = bytes[i];
    if (b == 0xC2 && i + 1 < size && bytes[i + 1] < 0xA0) {
      Put(g_forms[bytes[++i]], 6);
    } else if (b < 0x80 && g_form_size[b] != 0) {
      // Below 0x80 windows-1252 and UTF-8 agree, so the forms made for package text serve here
      // too, DEL included.
      Put(g_forms[b], g_form_size[b]);
    } else {
      PutChar((char)b);
    }
  }
  PutChar('"');
}

// --- What velkat and yat list write ----------------------------------------------------

// The file records in order: fixed part, and where its tables begin.
struct Record {
  // Points into the mapping. After the fixed part come variants lengths of 4 bytes, then as many
  // offsets.
  const unsigned char* fixed;
  uint32_t variants;
};

// Every record lies inside the file: walks them, calling each(record, i).
template <typename Each> bool WalkRecords(const Mapped& map, Each each) {
  // The header is read without a check: main has made sure that it lies inside the file.
  const uint16_t languages = ReadU16Le(map.bytes + kHeaderLanguageCount);
  const uint16_t count = ReadU16Le(map.bytes + kHeaderFileCount);
  // Kept in 64 bits, so that adding record sizes to a 32-bit offset does not wrap before Inside
  // sees the sum.
  uint64_t at = ReadU32Le(map.bytes + kHeaderFilesOffset);
  for (uint32_t i = 0; i < count; ++i) {
    // The fixed part is checked on its own first, because the multi field in it decides how long
    // the whole record is.
    if (!Inside(map, at, kFileRecordFixedSize)) return false;
    const unsigned char* fixed = map.bytes + at;
    const uint32_t multi = ReadU32Le(fixed + kRecordMulti);
    if (!Inside(map, at, FileRecordSize(multi, languages))) return false;
    // 0 is the source name and 1 the destination, their length and offset pairs 8 bytes apart.
    // This check is what lets Name read without one. The offsets of the files' data are not
    // checked, since no caller follows them.
    for (unsigned name = 0; name < 2; ++name) {
      const uint32_t length = ReadU32Le(fixed + kRecordSourceNameLength + 8 * name);
      if (length != 0 &&
          !Inside(map, ReadU32Le(fixed + kRecordSourceNameOffset + 8 * name), length))
        return false;
    }
    // The record is handed over before the next one is checked, so a listing of a cut package has
    // already written the entries before the cut.
    if (!each(Record{fixed, VariantCount(multi, languages)}, i)) return false;
    at += FileRecordSize(multi, languages);
  }
  return true;
}

// which is 0 for the source and 1 for the destination. Use it only on records from WalkRecords,
// which has checked the range; for an empty name the pointer may lie outside the file and must not
// be read.
const unsigned char* Name(const Mapped& map, const unsigned char* fixed, unsigned which,
                          uint32_t* length, uint32_t* visible) {
  const uint32_t offset = ReadU32Le(fixed + kRecordSourceNameOffset + 8 * which);
  *length = ReadU32Le(fixed + kRecordSourceNameLength + 8 * which);
  *visible = VisibleLength(map, offset, *length);
  return map.bytes + offset;
}

// The first entry of the lengths table, which begins right after the fixed part.
uint32_t FirstLength(const Record& record) {
  return ReadU32Le(record.fixed + kFileRecordFixedSize);
}

// The headings go out before the walk, so they appear even if the first record turns out to be
// cut.
bool ListVelkat(const Mapped& map, bool short_form) {
  PutText("Velkat " VELKAT_VERSION "\n\n");
  if (!short_form) {
    PutText("destination file name                                 length multi type \n"
            "------------------------------------------------------------------------\n");
  }
  return WalkRecords(map, [&](const Record& record, uint32_t) {
    uint32_t length, visible;
    const unsigned char* name = Name(map, record.fixed, 1, &length, &visible);
    if (short_form) {
      // Steps back to just after the last backslash: for c:\apps\f1.dat it goes from 14 down to 8
      // and f1.dat is written. A name without a backslash goes out whole.
      uint32_t base = visible;
      while (base > 0 && name[base - 1] != '\\') --base;
      Put(name + base, visible - base);
      PutChar('\n');
      return true;
    }
    Put(name, visible);
    // A name of 50 bytes or more gets no padding and pushes the columns right; the blank after it
    // still parts it from the length.
    PutSpaces(50 - (int)visible);
    char tag[6];
    FileTypeTag(ReadU32Le(record.fixed + kRecordFileType), ReadU32Le(record.fixed + kRecordDetail),
                tag);
    PutChar(' ');
    PutNumber(FirstLength(record), 9);
    PutChar(' ');
    // Read as signed, so 0xFFFFFFFF is listed as -1. InfoJson writes the same field unsigned.
    PutNumber((int32_t)ReadU32Le(record.fixed + kRecordMulti), 5);
    PutChar(' ');
    const size_t tag_size = strlen(tag);
    Put(tag, tag_size);
    // These blanks end the line; they have to stay for the output to match byte for byte.
    PutSpaces(5 - (int)tag_size);
    PutChar('\n');
    return true;
  });
}

bool ListYat(const Mapped& map, bool long_form) {
  // 64 bits, as many 32-bit lengths can add up to more than 4 GiB.
  uint64_t total = 0;
  const bool walked = WalkRecords(map, [&](const Record& record, uint32_t) {
    uint32_t length, visible;
    const unsigned char* name = Name(map, record.fixed, 1, &length, &visible);
    if (long_form) {
      char tag[6];
      FileTypeTag(ReadU32Le(record.fixed + kRecordFileType),
                  ReadU32Le(record.fixed + kRecordDetail), tag);
      const size_t tag_size = strlen(tag);
      Put(tag, tag_size);
      PutSpaces(6 - (int)tag_size);
      PutNumber(FirstLength(record), 10);
      total += FirstLength(record);
      Put("  ", 2);
    }
    Put(name, visible);
    PutChar('\n');
    return true;
  });
  // A walk that stopped early has only part of the sum, so no total line is written then.
  if (walked && long_form) {
    char language[kLanguageTextSize];
    FormatLanguage(ReadU16Le(map.bytes + ReadU32Le(map.bytes + kHeaderLanguagesOffset)), language,
                   sizeof language);
    PutText("total ");
    PutNumber((int64_t)total, 10);
    Put("  ", 2);
    PutNumber(ReadU16Le(map.bytes + kHeaderFileCount), 0);
    PutText(" entries, language 1: ");
    PutText(language);
    PutChar('\n');
  }
  return walked;
}

// --- What yat info --json writes -------------------------------------------------------

// A name table of count names at position: KEY the texts, KEY_hex their bytes, each up
// to its first zero byte.
bool PutNameTable(const Mapped& map, const char* key, uint64_t position, uint16_t count) {
  // Covers the lengths and offsets themselves; the texts they point to are checked one by one
  // below, so a bad one is found after part of the array is out.
  if (!Inside(map, position, NameTableSize(count))) return false;
  const unsigned char* table = map.bytes + position;
  // Goes over the table twice, since the texts and their hex forms are two separate arrays.
  for (unsigned hex = 0; hex < 2; ++hex) {
    PutText(",\"");
    PutText(key);
    PutText(hex ? "_hex\":[" : "\":[");
    for (uint16_t i = 0; i < count; ++i) {
      const uint32_t length = ReadU32Le(table + 4 * i);
      // The offsets follow all the lengths: with a count of 3, name 1 has its length at byte 4 and
      // its offset at byte 16.
      const uint32_t offset = ReadU32Le(table + 4 * (count + i));
      if (length != 0 && !Inside(map, offset, length)) return false;
      const uint32_t visible = VisibleLength(map, offset, length);
      if (i > 0) PutChar(',');
      if (hex)
        PutJsonHex(map.bytes + offset, visible);
      else
        PutJsonText(map.bytes + offset, visible);
    }
    PutChar(']');
  }
  return true;
}

// Folded base names: the entry that each base name's last holder is, by hashing.
struct Slot {
  // Borrowed from the mapping in its original case; folding happens while hashing and comparing.
  const unsigned char* base;
  uint32_t size;
  uint32_t last; // entry + 1; 0 for an empty slot
};

// Folds ASCII letters only, so Same.txt equals SAME.txt while accented letters of either case stay
// different.
inline unsigned char Fold(unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; }

// Hashes the folded bytes, so names that SameFolded finds equal start their search at the same
// slot.
uint64_t HashFolded(const unsigned char* bytes, uint32_t size) {
  uint64_t hash = 0xcbf29ce484222325ull;
  for (uint32_t i = 0; i < size; ++i) hash = (hash ^ Fold(bytes[i])) * 0x100000001b3ull;
  return hash;
}

// Both names must have at least size bytes; the caller compares the sizes first.
bool SameFolded(const unsigned char* a, const unsigned char* b, uint32_t size) {
  for (uint32_t i = 0; i < size; ++i)
    if (Fold(a[i]) != Fold(b[i])) return false;
  return true;
}

// Linear probing: returns the slot that holds this base name or the empty one where it belongs,
// and leaves filling it to the caller. mask is a power of two minus 1, so the search wraps to slot
// 0. It ends only because the table keeps empty slots.
Slot* FindSlot(Slot* slots, uint64_t mask, const unsigned char* base, uint32_t size) {
  for (uint64_t at = HashFolded(base, size) & mask;; at = (at + 1) & mask) {
    Slot* slot = &slots[at];
    if (slot->last == 0 || (slot->size == size && SameFolded(slot->base, base, size))) return slot;
  }
}

void BaseOf(const unsigned char* name, uint32_t visible, const unsigned char** base,
            uint32_t* size) {
  uint32_t at = visible;
  while (at > 0 && name[at - 1] != '\\') --at;
  *base = name + at;
  *size = visible - at;
}

// Walks the records three times: to check them and find the last holder of each base name, to
// count the data ranges, and to write the entries. The first walk comes before any output, so a
// cut record leaves none.
bool InfoJson(const Mapped& map, const char* path) {
  MakeForms();
  const unsigned char* header = map.bytes;
  const uint16_t languages = ReadU16Le(header + kHeaderLanguageCount);
  const uint16_t count = ReadU16Le(header + kHeaderFileCount);
  const uint16_t requisites = ReadU16Le(header + kHeaderRequisiteCount);
  const uint32_t languages_at = ReadU32Le(header + kHeaderLanguagesOffset);
  // The language codes are read below without another check and depend on this one.
  if (languages == 0 || !Inside(map, languages_at, 2ull * languages)) return false;

  // Hidden entries first: the last holder of every folded base name.
  uint64_t slots_count = 16;
  while (slots_count < 2ull * count) slots_count *= 2;
  // A power of two for the mask, and at least twice the entries so that FindSlot meets an empty
  // slot: 10 entries get 32 slots, 65535 get 131072. The zeroes from calloc mark the slots as
  // empty.
  Slot* slots = static_cast<Slot*>(calloc(slots_count, sizeof(Slot)));
  if (slots == nullptr) return false;
  if (!WalkRecords(map, [&](const Record& record, uint32_t i) {
        uint32_t length, visible;
        const unsigned char* name = Name(map, record.fixed, 1, &length, &visible);
        const unsigned char* base;
        uint32_t size;
        BaseOf(name, visible, &base, &size);
        // Overwritten by every later entry of the same folded base, so the last one stays. With
        // Same.txt as entry 1 and same.TXT as entry 2, last ends as 2 and entry 1 is reported as
        // hidden by 2.
        Slot* slot = FindSlot(slots, slots_count - 1, base, size);
        *slot = {base, size, i + 1};
        return true;
      }))
    return false;

  PutText("{\"schema\":1,\"package\":");
  PutJsonPath(path);
  PutText(",\"package_hex\":");
  PutJsonHex(reinterpret_cast<const unsigned char*>(path), strlen(path));
  PutText(",\"size\":");
  PutNumber((int64_t)map.size, 0);
  PutText(",\"charset\":\"windows-1252\",\"detected\":");
  // Only reported: a file that fails the test is still written out in full.
  PutText(LooksLikePackage(header) ? "true" : "false");
  // The keys carry their own commas, and the first also opens the header object, so the order of
  // the rows is the order of the output. wide selects a 32-bit read over a 16-bit one.
  static const struct {
    const char* key;
    unsigned offset;
    bool wide;
  } kFields[] = {{",\"header\":{\"first_uid\":", kHeaderFirstUid, true},
                 {",\"second_uid\":", kHeaderSecondUid, true},
                 {",\"language_count\":", kHeaderLanguageCount, false},
                 {",\"file_count\":", kHeaderFileCount, false},
                 {",\"requisite_count\":", kHeaderRequisiteCount, false},
                 {",\"languages_offset\":", kHeaderLanguagesOffset, true},
                 {",\"files_offset\":", kHeaderFilesOffset, true},
                 {",\"requisites_offset\":", kHeaderRequisitesOffset, true},
                 {",\"component_name_offset\":", kHeaderComponentNameOffset, true}};
  for (const auto& field : kFields) {
    PutText(field.key);
    PutNumber(field.wide ? ReadU32Le(header + field.offset) : ReadU16Le(header + field.offset), 0);
  }
  PutText(",\"zero_tested\":[");
  PutNumber(ReadU16Le(header + kHeaderZeroTestedA), 0);
  PutChar(',');
  PutNumber(ReadU16Le(header + kHeaderZeroTestedB), 0);
  PutChar(',');
  PutNumber(ReadU32Le(header + kHeaderZeroTestedC), 0);
  PutText("],\"uninterpreted\":[");
  // Offset and length of each stretch of the header that goes out as plain hex.
  static const unsigned kRuns[4][2] = {{0, 4}, {12, 6}, {32, 16}, {60, 4}};
  for (unsigned r = 0; r < 4; ++r) {
    PutText(r > 0 ? ",{\"offset\":" : "{\"offset\":");
    PutNumber(kRuns[r][0], 0);
    PutText(",\"hex\":");
    PutJsonHex(header + kRuns[r][0], kRuns[r][1]);
    PutChar('}');
  }
  // Closes the array and the header object that the first key of kFields opened.
  PutText("]},\"languages\":[");
  for (uint16_t i = 0; i < languages; ++i) {
    const uint16_t code = ReadU16Le(map.bytes + languages_at + 2 * i);
    PutText(i > 0 ? ",{\"index\":" : "{\"index\":");
    PutNumber(i + 1, 0);
    PutText(",\"code\":");
    PutNumber(code, 0);
    PutText(",\"name\":");
    const char* name = LanguageName(code);
    // A known name goes out without escaping, so LanguageName must not return quotes, backslashes
    // or controls.
    if (name != nullptr) {
      PutChar('"');
      PutText(name);
      PutChar('"');
    } else {
      PutText("null");
    }
    PutChar('}');
  }
  PutChar(']');
  if (!PutNameTable(map, "component_name", ReadU32Le(header + kHeaderComponentNameOffset),
                    languages))
    return false;
  PutText(",\"requisites\":[");
  uint64_t requisite_at = ReadU32Le(header + kHeaderRequisitesOffset);
  for (uint16_t i = 0; i < requisites; ++i) {
    // Checks the whole record, its fixed bytes and name table, before the fixed bytes are read.
    if (!Inside(map, requisite_at, RequisiteRecordSize(languages))) return false;
    PutText(i > 0 ? ",{\"requisite\":" : "{\"requisite\":");
    PutNumber(i + 1, 0);
    PutText(",\"fixed\":");
    PutJsonHex(map.bytes + requisite_at, kRequisiteFixedSize);
    if (!PutNameTable(map, "names", requisite_at + kRequisiteFixedSize, languages)) return false;
    PutChar('}');
    requisite_at += RequisiteRecordSize(languages);
  }
  PutText("],\"files\":[");
  uint64_t range_count = 0;
  // Counts the variants with data so that the array can be allocated once. The result is ignored
  // because the same records passed the first walk.
  WalkRecords(map, [&](const Record& record, uint32_t) {
    for (uint32_t v = 0; v < record.variants; ++v)
      if (ReadU32Le(record.fixed + kFileRecordFixedSize + 4 * v) != 0) ++range_count;
    return true;
  });
  // The extra element avoids malloc(0), which may return null and would look like a failure here.
  DataRange* ranges = static_cast<DataRange*>(malloc((range_count + 1) * sizeof(DataRange)));
  if (ranges == nullptr) return false;
  uint64_t ranges_used = 0;
  WalkRecords(map, [&](const Record& record, uint32_t i) {
    const unsigned char* fixed = record.fixed;
    PutText(i > 0 ? ",{\"entry\":" : "{\"entry\":");
    PutNumber((int64_t)i + 1, 0);
    char tag[6];
    FileTypeTag(ReadU32Le(fixed + kRecordFileType), ReadU32Le(fixed + kRecordDetail), tag);
    PutText(",\"type\":\"");
    PutText(tag);
    PutText("\",\"file_type\":");
    PutNumber(ReadU32Le(fixed + kRecordFileType), 0);
    PutText(",\"detail\":");
    PutNumber(ReadU32Le(fixed + kRecordDetail), 0);
    PutText(",\"multi\":");
    PutNumber(ReadU32Le(fixed + kRecordMulti), 0);
    static const char* const kNames[2][2] = {{",\"source\":", ",\"source_hex\":"},
                                             {",\"destination\":", ",\"destination_hex\":"}};
    uint32_t dest_visible = 0;
    const unsigned char* dest = nullptr;
    for (unsigned which = 0; which < 2; ++which) {
      uint32_t length, visible;
      const unsigned char* name = Name(map, fixed, which, &length, &visible);
      PutText(kNames[which][0]);
      // Written in full length, zero bytes included, unlike the names in PutNameTable, which stop
      // at the first zero. Only the search for the base name uses visible.
      PutJsonText(name, length);
      PutText(kNames[which][1]);
      PutJsonHex(name, length);
      // The destination comes second, so these two hold it when the loop ends.
      dest = name;
      dest_visible = visible;
    }
    PutText(",\"variants\":[");
    const unsigned char* lengths = fixed + kFileRecordFixedSize;
    const unsigned char* offsets = lengths + 4 * record.variants;
    for (uint32_t v = 0; v < record.variants; ++v) {
      const uint32_t length = ReadU32Le(lengths + 4 * v), offset = ReadU32Le(offsets + 4 * v);
      PutText(v > 0 ? ",{\"length\":" : "{\"length\":");
      PutNumber(length, 0);
      PutText(",\"offset\":");
      PutNumber(offset, 0);
      PutChar('}');
      // An empty variant has no bytes to overlap. The test has to match the one in the counting
      // walk, or the array would be overrun.
      if (length != 0) ranges[ranges_used++] = {offset, length, i, v};
    }
    PutText("],\"reachable\":");
    const unsigned char* base;
    uint32_t size;
    BaseOf(dest, dest_visible, &base, &size);
    // The first walk entered this base name, so the slot is not empty and last - 1 cannot wrap.
    const uint32_t last = FindSlot(slots, slots_count - 1, base, size)->last - 1;
    // An entry without a destination is not reachable even if it is the last holder of the empty
    // base name, and no other entry is named as hiding it.
    if (dest_visible == 0)
      PutText("false,\"hidden_by\":null}");
    else if (last == i)
      PutText("true,\"hidden_by\":null}");
    else {
      PutText("false,\"hidden_by\":");
      PutNumber((int64_t)last + 1, 0);
      PutChar('}');
    }
    return true;
  });
  // The walk above made the last search in the table.
  free(slots);
  PutText("],\"overlaps\":[");
  // The ranges were gathered in entry order, while the overlap search takes them sorted.
  SortRanges(ranges, ranges_used);
  OverlapList overlaps;
  if (!OverlapsOfSortedRanges(ranges, ranges_used, &overlaps)) return false;
  for (uint32_t k = 0; k < overlaps.count; ++k) {
    const Overlap& o = overlaps.items[k];
    PutText(k > 0 ? ",{\"entries\":[" : "{\"entries\":[");
    // Entries are counted from 0 inside and from 1 in the output.
    PutNumber((int64_t)o.first + 1, 0);
    PutChar(',');
    PutNumber((int64_t)o.second + 1, 0);
    PutText("],\"offset\":");
    PutNumber((int64_t)o.offset, 0);
    PutText(",\"length\":");
    PutNumber((int64_t)o.length, 0);
    PutChar('}');
  }
  FreeOverlaps(&overlaps);
  free(ranges);
  PutText("]}\n");
  return true;
}

} // namespace

int main(int argc, char** argv) {
  // The position in this list is the form number in the switch below, so the two must change
  // together.
  static const char* const kForms[] = {"l", "ls", "list", "list-l", "info-json"};
  int form = -1;
  // With the wrong number of arguments the loop does not run, argv[1] is not read and form stays
  // -1, which leads to the usage text.
  for (int i = 0; argc == 3 && i < 5; ++i)
    if (strcmp(argv[1], kForms[i]) == 0) form = i;
  if (form < 0) {
    fprintf(stderr, "usage: benchfloor l|ls|list|list-l|info-json PACKAGE\n");
    return 2;
  }
  const int fd = open(argv[2], O_RDONLY);
  struct stat info;
  // An empty file is refused here because mmap fails for a length of 0.
  if (fd < 0 || fstat(fd, &info) != 0 || info.st_size <= 0) {
    fprintf(stderr, "benchfloor: cannot open %s\n", argv[2]);
    return 2;
  }
  void* bytes = mmap(nullptr, (size_t)info.st_size, PROT_READ, MAP_PRIVATE, fd, 0);
  if (bytes == MAP_FAILED) {
    fprintf(stderr, "benchfloor: cannot map %s\n", argv[2]);
    return 2;
  }
  const Mapped map = {static_cast<const unsigned char*>(bytes), (uint64_t)info.st_size};
  // All three writers read header fields without checking, so none may run on a file shorter than
  // the header.
  bool whole = Inside(map, 0, kHeaderSize);
  if (whole) {
    switch (form) {
    case 0:
    case 1: whole = ListVelkat(map, form == 1); break;
    case 2:
    case 3: whole = ListYat(map, form == 3); break;
    default: whole = InfoJson(map, argv[2]); break;
    }
  }
  // Sends the last partly filled buffer, also for a package that is cut short, and must come
  // before g_failed is read for the exit code.
  Drain();
  if (!whole) fprintf(stderr, "benchfloor: %s is cut short\n", argv[2]);
  munmap(bytes, (size_t)info.st_size);
  close(fd);
  // 1 means that the output is incomplete or could not be written; 2 above means that nothing was
  // attempted.
  return whole && !g_failed ? 0 : 1;
}

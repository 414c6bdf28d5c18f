// On-disk layout of a YAT (EPOC install) package.
//
// Every integer is little-endian, every offset is an absolute byte position from the
// start of the file, and every string is counted: its u32 length is stored elsewhere
// and the file holds no terminator. The header is the only structure at a fixed place;
// everything else is reached through offsets.
//
// This is the one file that both velkat and Yat.fmt compile, so it holds constants and
// inline helpers only.
#ifndef YAT_PACKAGE_LAYOUT_H
#define YAT_PACKAGE_LAYOUT_H

#include <stdint.h>

// Sizes of the fixed parts.
enum {
  kHeaderSize = 68,          // PackageHeader, at position 0
  kFileRecordFixedSize = 28, // seven u32 words
  kRequisiteFixedSize = 12,  // opaque bytes, then the requisite's own name table
  kTableValueSize = 4        // one length or one offset
};

// PackageHeader field offsets.
enum {
  kHeaderFirstUid = 4,        // u32, 0x1000006D
  kHeaderSecondUid = 8,       // u32, 0x10000419
  kHeaderLanguageCount = 18,  // u16
  kHeaderFileCount = 20,      // u16
  kHeaderRequisiteCount = 22, // u16
  kHeaderZeroTestedA = 24,    // u16, 0 in every package
  kHeaderZeroTestedB = 26,    // u16, 0 in every package
  kHeaderZeroTestedC = 28,    // u32, 0 in every package
  kHeaderLanguagesOffset = 48,
  kHeaderFilesOffset = 52,
  kHeaderRequisitesOffset = 56,
  kHeaderComponentNameOffset = 64
};

static const uint32_t kFirstUid = 0x1000006Du;
static const uint32_t kSecondUid = 0x10000419u;

// FileRecord fixed-part field offsets. The fixed part is followed by N data lengths
// and then N data offsets.
enum {
  kRecordMulti = 0,
  kRecordFileType = 4,
  kRecordDetail = 8,
  kRecordSourceNameLength = 12,
  kRecordSourceNameOffset = 16,
  kRecordDestNameLength = 20,
  kRecordDestNameOffset = 24
};

// Only bit 0 of the multi word counts: set, the record carries one data length and
// one data offset per language; clear, one of each. A multi word of 3 is read like 1.
static const uint32_t kMultiBit = 1u;

enum {
  kFileTypeFile = 0,
  kFileTypeText = 1,
  kFileTypeComponent = 2,
  kFileTypeRun = 3,
  kFileTypeNull = 4
};

enum { kDetailFirst = 0, kDetailSecond = 1 };

static inline uint16_t ReadU16Le(const unsigned char* p) {
  return (uint16_t)((unsigned)p[0] | ((unsigned)p[1] << 8));
}

static inline uint32_t ReadU32Le(const unsigned char* p) {
  return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

// Whether the header's bytes (kHeaderSize of them) are a package's, as the format module
// recognises one: both identifiers, and the three fields that are 0 in every package.
static inline bool LooksLikePackage(const unsigned char* header) {
  return ReadU32Le(header + kHeaderFirstUid) == kFirstUid &&
         ReadU32Le(header + kHeaderSecondUid) == kSecondUid &&
         ReadU16Le(header + kHeaderZeroTestedA) == 0 &&
         ReadU16Le(header + kHeaderZeroTestedB) == 0 && ReadU32Le(header + kHeaderZeroTestedC) == 0;
}

// N, the number of data lengths (and of data offsets) that a file record carries.
static inline uint32_t VariantCount(uint32_t multi, uint16_t language_count) {
  return (multi & kMultiBit) ? language_count : 1u;
}

// Bytes that one file record spans: its fixed part and its two per-variant tables.
// At most 28 + 8 * 65535, so it always fits in 32 bits.
static inline uint32_t FileRecordSize(uint32_t multi, uint16_t language_count) {
  return kFileRecordFixedSize + 2u * kTableValueSize * VariantCount(multi, language_count);
}

// Bytes of a name table with one string per language: the lengths, then the offsets.
static inline uint32_t NameTableSize(uint16_t language_count) {
  return 2u * kTableValueSize * language_count;
}

// Bytes that one requisite record spans: its fixed part and its own name table.
static inline uint32_t RequisiteRecordSize(uint16_t language_count) {
  return kRequisiteFixedSize + NameTableSize(language_count);
}

// The read budget of a package of package_size bytes: what one load may take for its
// model (the loader's arena) and what the module's walk may read of destination names.
// 64 MiB and 16 for every byte of the file, never more than 256 MiB. No real package
// comes near it, but a few MiB of records can point thousands of names at one large
// string, and each name is a copy (a read) of its own. The cap holds whatever the size:
// a sparse file of many GiB costs nothing to make, and would otherwise buy a budget of
// its size many times over. A fuzzing build gives the module a lower base, so that
// small inputs reach the budget too, and the budget's own target a lower base and cap,
// so that its inputs reach both, and a load that meets them costs it a sixteenth.
#ifndef YAT_READ_BUDGET_BASE
#define YAT_READ_BUDGET_BASE (64ull << 20)
#endif
#ifndef YAT_READ_BUDGET_CAP
#define YAT_READ_BUDGET_CAP (256ull << 20)
#endif
static const uint64_t kReadBudgetBase = YAT_READ_BUDGET_BASE;
static const uint64_t kReadBudgetPerByte = 16;
static const uint64_t kReadBudgetCap = YAT_READ_BUDGET_CAP;

static inline uint64_t ReadBudget(uint64_t package_size, uint64_t base = kReadBudgetBase) {
  // Counted only up to the cap, 16 times the size cannot wrap.
  const uint64_t counted = package_size < kReadBudgetCap ? package_size : kReadBudgetCap;
  const uint64_t budget = base + counted * kReadBudgetPerByte;
  return budget < kReadBudgetCap ? budget : kReadBudgetCap;
}

// The listing's tag for a file type and detail, at most five characters and a zero:
// FF, FT:TC/FT:TS/FT:TA, FC, FR:RI/FR:RR/FR:RB, FN, or ?? for any other type.
static inline void FileTypeTag(uint32_t file_type, uint32_t detail, char tag[6]) {
  static const char kTextLetters[3] = {'C', 'S', 'A'};
  static const char kRunLetters[3] = {'I', 'R', 'B'};
  const unsigned which = detail == kDetailFirst ? 0u : detail == kDetailSecond ? 1u : 2u;
  const char* base = "??";
  char letter = 0;
  switch (file_type) {
  case kFileTypeFile: base = "FF"; break;
  case kFileTypeText:
    base = "FT:T";
    letter = kTextLetters[which];
    break;
  case kFileTypeComponent: base = "FC"; break;
  case kFileTypeRun:
    base = "FR:R";
    letter = kRunLetters[which];
    break;
  case kFileTypeNull: base = "FN"; break;
  default: break;
  }
  unsigned n = 0;
  while (base[n] != '\0') {
    tag[n] = base[n];
    ++n;
  }
  if (letter != 0) tag[n++] = letter;
  tag[n] = '\0';
}

#endif

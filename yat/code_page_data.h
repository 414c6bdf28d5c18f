// The shape of the generated code page tables (yat/code_page_tables.cpp, written by
// scripts/code-page-tables); only the decoder reads them.
#ifndef YAT_YAT_CODE_PAGE_DATA_H
#define YAT_YAT_CODE_PAGE_DATA_H

#include <stdint.h>

// The second bytes that a lead byte takes: first to last, their characters from
// pairs[offset] on (0 where a pair has none). first == last == 0: not a lead byte.
struct CodePageLead {
  uint8_t first;
  uint8_t last;
  uint32_t offset;
};

struct CodePage {
  const char* name; // as yat shows it: "windows-1251", "cp932"
  uint16_t number;
  const uint16_t* singles;   // bytes 0x80 to 0xFF standing alone; 0: none
  const CodePageLead* leads; // bytes 0x80 to 0xFF as lead bytes; null for one byte a character
  const uint16_t* pairs;
};

struct CodePageAlias {
  const char* name;
  int page; // into kCodePages
};

enum { kCodePageCount = 14 };

extern const CodePage kCodePages[kCodePageCount];
extern const CodePageAlias kCodePageAliases[]; // ends with a null name

#endif

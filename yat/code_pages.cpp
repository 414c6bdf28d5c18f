// The decoder over the generated tables, and the names --charset takes.
#include "yat/code_pages.h"

#include <stdlib.h>
#include <string.h>

#include "system/names.h"
#include "yat/code_page_data.h"
#include "yat/encoding.h"

namespace {

// An index, not a page number: it must follow the order of the generated table, or DefaultCodePage
// returns another page.
const int kWindows1252 = 2; // its place in kCodePages

bool SameIgnoringCase(const char* a, const char* b) {
  for (; *a != '\0' && *b != '\0'; ++a, ++b)
    if (FoldAsciiLetter((unsigned char)*a) != FoldAsciiLetter((unsigned char)*b)) return false;
  // At least one text has ended here, so they are equal only if both have: "cp93" against "cp932"
  // compares a zero byte with '2' and fails.
  return *a == *b;
}

// Whether text starts with prefix, A to Z folded.
bool StartsIgnoringCase(const char* text, const char* prefix) {
  // Only text is folded, so prefix must be given in lower case.
  for (; *prefix != '\0'; ++text, ++prefix)
    if (*text == '\0' || FoldAsciiLetter((unsigned char)*text) != (unsigned char)*prefix)
      return false;
  return true;
}

// "1251", "cp1251", "windows-1251": the number, or 0.
unsigned long PageNumber(const char* value) {
  const char* digits = value;
  if (StartsIgnoringCase(value, "cp"))
    digits = value + 2;
  else if (StartsIgnoringCase(value, "windows-"))
    digits = value + 8;
  // strtoul would also take leading spaces or a sign, so the first character must be a digit:
  // "cp-1" gives 0.
  if (*digits < '0' || *digits > '9') return 0;
  char* end = nullptr;
  const unsigned long number = strtoul(digits, &end, 10);
  // Digits must run to the end: "1251x" gives 0. A number too large for strtoul comes back as its
  // maximum, which no 16-bit page number equals.
  return *end == '\0' ? number : 0;
}

// The length is 1 so that a walk over the text ends exactly at its last byte.
const DecodedCharacter kUndefinedLead = {0xFFFD, 1, false};

} // namespace

const CodePage* DefaultCodePage() { return &kCodePages[kWindows1252]; }

bool ParseCharset(const char* value, CharsetChoice* choice) {
  if (SameIgnoringCase(value, "auto")) {
    choice->page = nullptr;
    return true;
  }
  // A name without a number, such as "gbk", gives 0 here, so the search below relies on no page in
  // the table being numbered 0.
  const unsigned long number = PageNumber(value);
  for (int i = 0; i < kCodePageCount; ++i) {
    if (kCodePages[i].number == number || SameIgnoringCase(kCodePages[i].name, value)) {
      choice->page = &kCodePages[i];
      return true;
    }
  }
  for (const CodePageAlias* alias = kCodePageAliases; alias->name != nullptr; ++alias) {
    if (SameIgnoringCase(alias->name, value)) {
      choice->page = &kCodePages[alias->page];
      return true;
    }
  }
  return false;
}

const char* CharsetNames() {
  return "windows-1250 to windows-1258, windows-874, cp932, cp936, cp949, cp950, or auto";
}

const CodePage* CodePageOfLanguage(uint16_t language) {
  int number = 1252;
  switch (language) {
  case 16: number = 1251; break; // Russian
  case 17:                       // Hungarian
  case 25:                       // Czech
  case 26:                       // Slovak
  case 27:                       // Polish
  case 28: number = 1250; break; // Slovenian
  case 14: number = 1254; break; // Turkish
  case 33: number = 874; break;  // Thai
  case 32: number = 932; break;  // Japanese
  case 31: number = 936; break;  // PRC Chinese
  case 29:                       // Taiwan Chinese
  case 30: number = 950; break;  // Hong Kong Chinese
  default: break;
  }
  // Searched by number, so the order of the table does not matter here; a language not listed
  // above keeps 1252.
  for (int i = 0; i < kCodePageCount; ++i)
    if (kCodePages[i].number == number) return &kCodePages[i];
  return DefaultCodePage();
}

const CodePage* ChooseCodePage(const CharsetChoice* choice, const uint16_t* languages,
                               uint16_t count) {
  // A page asked for by name overrides the package's languages, of which only the first is looked
  // at.
  if (choice->page != nullptr) return choice->page;
  return count > 0 ? CodePageOfLanguage(languages[0]) : DefaultCodePage();
}

const char* CodePageName(const CodePage* page) { return page->name; }

bool DecodeText(const CodePage* page, const char* bytes, size_t size, char* out, size_t capacity,
                size_t* length) {
  if (page == nullptr) page = DefaultCodePage();
  const unsigned char* text = reinterpret_cast<const unsigned char*>(bytes);
  size_t used = 0;
  for (size_t i = 0; i < size;) {
    const DecodedCharacter c = DecodeCharacter(page, text + i, size - i);
    // Four bytes are the longest result of PutUtf8, three, plus the closing zero byte, so the
    // write after the loop has room too. On false, out has no closing zero and *length is not set.
    if (!c.defined || used + 4 > capacity) return false;
    used += PutUtf8(c.character, out + used);
    i += c.length;
  }
  out[used] = '\0';
  *length = used;
  return true;
}

bool DoubleBytePage(const CodePage* page) { return page->leads != nullptr; }

DecodedCharacter DecodeCharacter(const CodePage* page, const unsigned char* bytes, size_t size) {
  // Unlike DecodeText, this takes no null page.
  const unsigned char byte = bytes[0];
  if (byte < 0x80) return {byte, 1, true};
  // Singles come first: a byte that has a character of its own is never tried as a lead byte.
  const uint16_t single = page->singles[byte - 0x80];
  if (single != 0) return {single, 1, true};
  if (page->leads == nullptr || page->leads[byte - 0x80].last == 0) {
    // An undefined 0x81 comes back as U+0081 and an undefined 0xFF as U+FFFD, both with defined
    // false, which makes DecodeText fail.
    const uint32_t fallback = byte < 0xA0 ? byte : 0xFFFD;
    return {fallback, 1, false};
  }
  if (size < 2) return kUndefinedLead;
  const CodePageLead& lead = page->leads[byte - 0x80];
  const unsigned char trail = bytes[1];
  // A second byte of 0x80 or more is consumed along with the lead; an ASCII one is left for the
  // next call, so a path separator there is not swallowed.
  if (trail < lead.first || trail > lead.last)
    return {0xFFFD, (uint8_t)(trail < 0x80 ? 1 : 2), false};
  // The row starts at the lead's first trail byte: with first 0x40, trail 0x42 reads pairs[offset
  // + 2].
  const uint16_t character = page->pairs[lead.offset + (trail - lead.first)];
  if (character == 0) return {0xFFFD, (uint8_t)(trail < 0x80 ? 1 : 2), false};
  return {character, 2, true};
}

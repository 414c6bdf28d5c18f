// The code pages that a package's names and texts are decoded from. The format's texts
// are 8-bit with no declared code page: each device wrote its own (windows-1252 in the
// West, 1251 for Russian, 932 for Japanese, ...). One decoder, from tables generated
// once (yat/code_page_tables.cpp), so that a name decodes the same on every system.
//
// In the double-byte pages (932, 936, 949, 950) the second byte of a character may be
// an ASCII byte, the backslash among them: a text is walked one character at a time,
// never one byte at a time.
#ifndef YAT_YAT_CODE_PAGES_H
#define YAT_YAT_CODE_PAGES_H

#include <stddef.h>
#include <stdint.h>

struct CodePage;

// What --charset asks: one code page for every package, or each package's own, from
// its first language.
struct CharsetChoice {
  const CodePage* page; // null: auto
};

// windows-1252, the default.
const CodePage* DefaultCodePage();
// The value of --charset: "windows-1251", "cp1251" or "1251" (any case), the aliases
// of the double-byte pages ("shift_jis", "gbk", "uhc", "big5"), or "auto". False for
// anything else.
bool ParseCharset(const char* value, CharsetChoice* choice);
// The code pages --charset takes, for its message: "windows-1250 to windows-1258, ...".
const char* CharsetNames();
// The code page of a package whose first language is the EPOC code language (auto).
const CodePage* CodePageOfLanguage(uint16_t language);
// The page a choice gives a package whose language table is languages (count codes).
const CodePage* ChooseCodePage(const CharsetChoice* choice, const uint16_t* languages,
                               uint16_t count);

// "windows-1251", "cp932".
const char* CodePageName(const CodePage* page);
// Whether a character can take more than one byte.
bool DoubleBytePage(const CodePage* page);

struct DecodedCharacter {
  uint32_t character; // what the bytes stand for; for an undefined one, see defined
  uint8_t length;     // bytes taken, 1 or 2
  // False when the page gives the bytes no character: a single byte it leaves undefined
  // (character: the C1 control of the same number for 0x80 to 0x9F, as WHATWG's
  // single-byte decoders give, else U+FFFD), a lead byte at the end of the text or
  // before a byte it does not take (U+FFFD; an ASCII second byte is not taken, so that
  // a backslash after it stays one).
  bool defined;
};

// The character at bytes (size at least 1).
DecodedCharacter DecodeCharacter(const CodePage* page, const unsigned char* bytes, size_t size);

// size bytes decoded from page (null: windows-1252) into UTF-8 at out, of capacity bytes,
// with a zero byte: false when a byte cannot be decoded or it does not fit. *length is
// the bytes written.
bool DecodeText(const CodePage* page, const char* bytes, size_t size, char* out, size_t capacity,
                size_t* length);

#endif

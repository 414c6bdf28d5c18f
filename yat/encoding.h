// The text encodings of yat's names: windows-1252, the default code page of a package's
// names, as the WHATWG reads it, and UTF-8, what yat writes for them.
#ifndef YAT_YAT_ENCODING_H
#define YAT_YAT_ENCODING_H

#include <stddef.h>
#include <stdint.h>

// The character that windows-1252 gives a byte: one to one over all 256 bytes, the five
// it leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) being the C1 controls of the same
// number.
inline uint32_t Windows1252Character(unsigned char byte) {
  static const uint16_t kHigh[32] = {
      0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
      0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
  return byte >= 0x80 && byte < 0xA0 ? kHigh[byte - 0x80] : byte;
}

// character (below 0x10000) in UTF-8 at out: 1 to 3 bytes, their count returned.
inline size_t PutUtf8(uint32_t character, char* out) {
  if (character < 0x80) {
    out[0] = (char)character;
    return 1;
  }
  if (character < 0x800) {
    out[0] = (char)(0xC0 | (character >> 6));
    out[1] = (char)(0x80 | (character & 0x3F));
    return 2;
  }
  out[0] = (char)(0xE0 | (character >> 12));
  out[1] = (char)(0x80 | ((character >> 6) & 0x3F));
  out[2] = (char)(0x80 | (character & 0x3F));
  return 3;
}

// Whether size bytes are valid UTF-8 (no overlong forms, no surrogates).
bool ValidUtf8(const unsigned char* bytes, size_t size);

// The bytes of the UTF-8 sequence that starts with lead, in a text known to be valid.
inline size_t Utf8Length(unsigned char lead) {
  return lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
}

#endif

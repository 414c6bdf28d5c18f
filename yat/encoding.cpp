// UTF-8 checked whole, before a text is taken to be it.
#include "yat/encoding.h"

bool ValidUtf8(const unsigned char* bytes, size_t size) {
  size_t i = 0;
  while (i < size) {
    const unsigned char lead = bytes[i];
    if (lead < 0x80) {
      ++i;
      continue;
    }
    size_t more = 0;
    uint32_t character = 0;
    // 0xC0 and 0xC1 are left out because they could only begin overlong forms.
    if (lead >= 0xC2 && lead <= 0xDF) {
      more = 1;
      character = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      more = 2;
      character = lead & 0x0Fu;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      more = 3;
      character = lead & 0x07u;
    } else {
      return false;
    }
    // size - i includes the lead byte, so it must exceed the continuation count before those bytes
    // are read.
    if (size - i <= more) return false;
    for (size_t k = 1; k <= more; ++k) {
      if ((bytes[i + k] & 0xC0) != 0x80) return false;
      character = (character << 6) | (bytes[i + k] & 0x3Fu);
    }
    // The smallest character that needs this length: E0 80 80 decodes to 0, below 0x800, and is
    // refused as overlong.
    const uint32_t least = more == 1 ? 0x80 : more == 2 ? 0x800 : 0x10000;
    if (character < least || character > 0x10FFFF || (character >= 0xD800 && character < 0xE000))
      return false;
    i += more + 1;
  }
  return true;
}

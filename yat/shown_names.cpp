// Names shown decoded: one character at a time, so that a double-byte character is never
// cut, nor its second byte taken for a character of its own.
#include "yat/shown_names.h"

#include "system/terminal.h"
#include "yat/code_pages.h"
#include "yat/encoding.h"

size_t ShowNameIn(NameForm form, const CodePage* page, const char* name, size_t size, char* shown) {
  if (page == nullptr) page = DefaultCodePage();
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(name);
  size_t used = 0;
  for (size_t i = 0; i < size;) {
    if (form == kNamesRaw) {
      shown[used++] = (char)bytes[i++];
      continue;
    }
    if (form == kNamesTerminal8Bit) {
      // The bytes as stored, but none that an 8-bit terminal takes as a control.
      const unsigned char byte = bytes[i++];
      shown[used++] = TerminalControl(byte) ? '?' : (char)byte;
      continue;
    }
    const DecodedCharacter c = DecodeCharacter(page, bytes + i, size - i);
    i += c.length;
    if (!c.defined || TerminalControl(c.character))
      shown[used++] = '?';
    else
      used += PutUtf8(c.character, shown + used);
  }
  return used;
}

size_t WholeCharacters(const CodePage* page, const char* name, size_t size, size_t limit) {
  if (page == nullptr || !DoubleBytePage(page)) return size < limit ? size : limit;
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(name);
  size_t at = 0;
  while (at < size) {
    const size_t length = DecodeCharacter(page, bytes + at, size - at).length;
    if (at + length > limit) break;
    at += length;
  }
  return at > 0 ? at : 1;
}

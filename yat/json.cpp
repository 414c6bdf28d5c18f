// The JSON Lines writer.
#include "yat/json.h"

#include <string.h>

#include "system/terminal.h"
#include "yat/code_pages.h"
#include "yat/encoding.h"

namespace {

// A comma before every value but the first of its container.
void BeginValue(JsonWriter* json) {
  // JsonKey has already dealt with the comma, so the value after a key writes none. The flag
  // serves one value and is cleared here.
  if (json->after_key) {
    json->after_key = false;
    return;
  }
  // A value at the top has no container, hence no comma and no flag to look at.
  if (json->depth == 0) return;
  bool* has = &json->has_member[json->depth - 1];
  if (*has) PutChar(json->out, ',');
  *has = true;
}

// The order matters: BeginValue must see the outer depth to place the comma there, and only then
// is the flag of the new level cleared and the depth raised.
void Open(JsonWriter* json, char bracket) {
  BeginValue(json);
  PutChar(json->out, bracket);
  if (json->depth < kJsonMaxDepth) json->has_member[json->depth] = false;
  ++json->depth;
}

void Close(JsonWriter* json, char bracket) {
  PutChar(json->out, bracket);
  // Returning to depth 0 means the whole record is closed, which is where the line break of JSON
  // Lines belongs.
  if (--json->depth == 0) PutChar(json->out, '\n');
}

const char kHexDigits[] = "0123456789abcdef";

// One character of a string: the JSON escapes for the quote, the backslash and the
// controls (U+0000 to U+001F, and U+007F to U+009F so that no raw C1 control goes out),
// UTF-8 for the rest.
size_t EscapedCharacter(uint32_t character, char* out) {
  switch (character) {
  case '"': memcpy(out, "\\\"", 2); return 2;
  case '\\': memcpy(out, "\\\\", 2); return 2;
  case '\n': memcpy(out, "\\n", 2); return 2;
  case '\r': memcpy(out, "\\r", 2); return 2;
  case '\t': memcpy(out, "\\t", 2); return 2;
  case '\b': memcpy(out, "\\b", 2); return 2;
  case '\f': memcpy(out, "\\f", 2); return 2;
  default: break;
  }
  if (TerminalControl(character)) {
    memcpy(out, "\\u00", 4);
    out[4] = kHexDigits[character >> 4];
    out[5] = kHexDigits[character & 0xF];
    return 6;
  }
  return PutUtf8(character, out);
}

// size bytes decoded from page, as a JSON string.
void PutDecodedText(JsonWriter* json, const CodePage* page, const char* bytes, size_t size) {
  BeginValue(json);
  PutChar(json->out, '"');
  char piece[6 * 128];
  size_t used = 0;
  for (size_t i = 0; i < size;) {
    const DecodedCharacter c =
        DecodeCharacter(page, reinterpret_cast<const unsigned char*>(bytes) + i, size - i);
    used += EscapedCharacter(c.character, piece + used);
    i += c.length;
    if (used > sizeof piece - 6) {
      PutBytes(json->out, piece, used);
      used = 0;
    }
  }
  PutBytes(json->out, piece, used);
  PutChar(json->out, '"');
}

} // namespace

void InitJson(JsonWriter* json, Output* out) {
  // The has_member flags need no setting here, because Open clears the flag of a level on entering
  // it.
  json->out = out;
  json->depth = 0;
  json->after_key = false;
}

void JsonBeginObject(JsonWriter* json) { Open(json, '{'); }
void JsonEndObject(JsonWriter* json) { Close(json, '}'); }
void JsonBeginArray(JsonWriter* json) { Open(json, '['); }
void JsonEndArray(JsonWriter* json) { Close(json, ']'); }

// The comma goes before the key, and after_key then keeps the value from adding another. The key
// is written without escapes, so it must not need any.
void JsonKey(JsonWriter* json, const char* key) {
  BeginValue(json);
  PutChar(json->out, '"');
  PutText(json->out, key);
  PutBytes(json->out, "\":", 2);
  json->after_key = true;
}

void JsonUnsigned(JsonWriter* json, uint64_t value) {
  BeginValue(json);
  PutUnsigned(json->out, value);
}

void JsonBool(JsonWriter* json, bool value) {
  BeginValue(json);
  PutText(json->out, value ? "true" : "false");
}

void JsonNull(JsonWriter* json) {
  BeginValue(json);
  PutText(json->out, "null");
}

// ASCII bytes mean the same in windows-1252, so this shares that path and its escapes.
void JsonAscii(JsonWriter* json, const char* text) { JsonBytesAsText(json, text, strlen(text)); }

// Whether a byte of a package's text goes into a JSON string as it is: printable ASCII
// but the quote and the backslash. A table, so that a name costs a look-up a byte.
namespace {
struct PlainBytes {
  bool plain[256];
  constexpr PlainBytes() : plain() {
    for (int b = 0x20; b < 0x7F; ++b) plain[b] = b != '"' && b != '\\';
  }
};
constexpr PlainBytes kPlainBytes;
} // namespace

void JsonBytesAsText(JsonWriter* json, const char* bytes, size_t size) {
  const CodePage* page = json->out->code_page != nullptr ? json->out->code_page : DefaultCodePage();
  // In a double-byte page a second byte may be plain: one character at a time.
  if (DoubleBytePage(page)) {
    PutDecodedText(json, page, bytes, size);
    return;
  }
  BeginValue(json);
  PutChar(json->out, '"');
  // Runs of plain bytes at once; the runs of other bytes each decoded, escaped where it
  // must be, into a piece that goes out at once.
  const unsigned char* at = reinterpret_cast<const unsigned char*>(bytes);
  const unsigned char* const end = at + size;
  while (at != end) {
    const unsigned char* run = at;
    while (at != end && kPlainBytes.plain[*at]) ++at;
    PutBytes(json->out, reinterpret_cast<const char*>(run), (size_t)(at - run));
    char piece[6 * 64];
    size_t used = 0;
    while (at != end && !kPlainBytes.plain[*at] && used <= sizeof piece - 6)
      used += EscapedCharacter(DecodeCharacter(page, at++, 1).character, piece + used);
    PutBytes(json->out, piece, used);
  }
  PutChar(json->out, '"');
}

void JsonHex(JsonWriter* json, const unsigned char* bytes, size_t size) {
  BeginValue(json);
  PutChar(json->out, '"');
  char piece[512];
  size_t used = 0;
  for (size_t i = 0; i < size; ++i) {
    piece[used] = kHexDigits[bytes[i] >> 4];
    piece[used + 1] = kHexDigits[bytes[i] & 0xF];
    used += 2;
    if (used == sizeof piece) {
      PutBytes(json->out, piece, used);
      used = 0;
    }
  }
  PutBytes(json->out, piece, used);
  PutChar(json->out, '"');
}

void JsonPathText(JsonWriter* json, const char* bytes, size_t size) {
  if (!ValidUtf8(reinterpret_cast<const unsigned char*>(bytes), size)) {
    PutDecodedText(json, DefaultCodePage(), bytes, size);
    return;
  }
  // Valid UTF-8: the characters as they are, but the escapes that JSON needs and those of
  // DEL and the C1 controls (U+0080 to U+009F, C2 80 to C2 9F), which a terminal obeys.
  BeginValue(json);
  PutChar(json->out, '"');
  char escaped[6];
  for (size_t i = 0; i < size; ++i) {
    const unsigned char byte = (unsigned char)bytes[i];
    if (byte == 0xC2 && i + 1 < size && (unsigned char)bytes[i + 1] < 0xA0)
      PutBytes(json->out, escaped, EscapedCharacter((unsigned char)bytes[++i], escaped));
    else if (byte < 0x20 || byte == '"' || byte == '\\' || byte == 0x7F)
      PutBytes(json->out, escaped, EscapedCharacter(byte, escaped));
    else
      PutChar(json->out, (char)byte);
  }
  PutChar(json->out, '"');
}

void JsonCharset(JsonWriter* json) {
  const CodePage* page = json->out->code_page;
  JsonKey(json, "charset");
  JsonAscii(json, CodePageName(page != nullptr ? page : DefaultCodePage()));
}

void JsonTextAndHex(JsonWriter* json, const char* key, const char* bytes, size_t size) {
  char hex_key[64];
  const size_t length = strlen(key);
  // The suffix and its zero byte take 5, so keys of up to 59 characters fit; for a longer one
  // neither member is written.
  if (length + 5 > sizeof hex_key) return;
  memcpy(hex_key, key, length);
  memcpy(hex_key + length, "_hex", 5);
  JsonKey(json, key);
  JsonBytesAsText(json, bytes, size);
  JsonKey(json, hex_key);
  JsonHex(json, reinterpret_cast<const unsigned char*>(bytes), size);
}

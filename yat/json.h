// A small strict writer of JSON Lines: one object per line, keys in the order written,
// texts from a package decoded as windows-1252 (in the WHATWG sense: every byte one
// character), exact bytes as lowercase hexadecimal, numbers as numbers.
//
// The writer keeps only whether the container it is in has a member yet; the caller
// opens and closes in order, as the shapes of info and list need.
#ifndef YAT_YAT_JSON_H
#define YAT_YAT_JSON_H

#include <stddef.h>
#include <stdint.h>

#include "yat/output.h"

enum { kJsonMaxDepth = 8 };

struct JsonWriter {
  Output* out;
  int depth;
  bool after_key; // the next value is a member's, after its key
  bool has_member[kJsonMaxDepth];
};

void InitJson(JsonWriter* json, Output* out);

// Containers: an object or array as a value (after a key, in an array, or at the top).
void JsonBeginObject(JsonWriter* json);
void JsonEndObject(JsonWriter* json); // the top-level one ends its line
void JsonBeginArray(JsonWriter* json);
void JsonEndArray(JsonWriter* json);

// A member's key (ASCII of our own); its value follows.
void JsonKey(JsonWriter* json, const char* key);

void JsonUnsigned(JsonWriter* json, uint64_t value);
void JsonBool(JsonWriter* json, bool value);
void JsonNull(JsonWriter* json);
// An ASCII text of our own (messages, tags).
void JsonAscii(JsonWriter* json, const char* text);
// size bytes from a package, decoded as windows-1252.
void JsonBytesAsText(JsonWriter* json, const char* bytes, size_t size);
// size bytes as lowercase hexadecimal, two digits a byte.
void JsonHex(JsonWriter* json, const unsigned char* bytes, size_t size);
// A text that is UTF-8 when it is valid UTF-8 (a path from the command line), else
// decoded as windows-1252.
void JsonPathText(JsonWriter* json, const char* bytes, size_t size);

// The member "charset": the code page that the texts are decoded from.
void JsonCharset(JsonWriter* json);

// Both members "KEY": the text and "KEY_hex": its bytes.
void JsonTextAndHex(JsonWriter* json, const char* key, const char* bytes, size_t size);

#endif

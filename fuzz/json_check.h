// A small strict reader of the JSON that yat writes, for the fuzz target and the tests:
// RFC 8259 with nothing lenient (no trailing commas, no leading zeros, no raw controls or
// invalid UTF-8 in strings, no lone surrogates), and a check of yat's own promises
// about the values (no raw DEL or C1 control in a string either).
#ifndef YAT_FUZZ_JSON_CHECK_H
#define YAT_FUZZ_JSON_CHECK_H

#include <string>
#include <utility>
#include <vector>

namespace jsoncheck {

struct Value {
  enum Kind { kNull, kBool, kNumber, kString, kArray, kObject } kind = kNull;
  std::string text; // a string's characters in UTF-8; a number as written
  bool truth = false;
  std::vector<Value> items;
  std::vector<std::pair<std::string, Value>> members;
  const Value* Member(const std::string& key) const; // null when absent
};

// Parses one JSON text (whitespace around it allowed); false with the reason in *why.
bool Parse(const std::string& text, Value* value, std::string* why);

// The windows-1252 decoding (WHATWG: every byte one character) of bytes, in UTF-8.
std::string DecodeWindows1252(const std::string& bytes);
void DecodeWindows1252Into(const std::string& bytes, std::string* out); // *out replaced

// Checks every line of text (each ended by a line feed) is an object with "schema": 1
// and that every member KEY_hex holds lowercase hexadecimal whose bytes decode to the
// sibling KEY (windows-1252; for "package" UTF-8 when the bytes are valid UTF-8), in
// strings and in arrays of strings alike. False with the reason in *why.
bool CheckLines(const std::string& text, std::string* why);

} // namespace jsoncheck

#endif

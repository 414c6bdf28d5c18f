// The strict JSON reader and the checks of yat's JSON Lines.
#include "fuzz/json_check.h"

#include <stdint.h>
#include <string.h>

namespace jsoncheck {

namespace {

// Reads text from at up to end (a line of a longer text, in place).
struct Reader {
  const std::string& text;
  size_t at;
  size_t end;
  std::string why;
  int depth;
};

bool Fail(Reader* r, const char* what) {
  if (r->why.empty()) r->why = std::string(what) + " at byte " + std::to_string(r->at);
  return false;
}

void SkipSpace(Reader* r) {
  while (r->at < r->end && strchr(" \t\r\n", r->text[r->at]) != nullptr && r->text[r->at] != '\0')
    ++r->at;
}

void PutUtf8(uint32_t c, std::string* out) {
  if (c < 0x80) {
    *out += (char)c;
  } else if (c < 0x800) {
    *out += (char)(0xC0 | (c >> 6));
    *out += (char)(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    *out += (char)(0xE0 | (c >> 12));
    *out += (char)(0x80 | ((c >> 6) & 0x3F));
    *out += (char)(0x80 | (c & 0x3F));
  } else {
    *out += (char)(0xF0 | (c >> 18));
    *out += (char)(0x80 | ((c >> 12) & 0x3F));
    *out += (char)(0x80 | ((c >> 6) & 0x3F));
    *out += (char)(0x80 | (c & 0x3F));
  }
}

// One UTF-8 character at r->at, strictly; false for anything ill-formed.
bool ReadUtf8(Reader* r, uint32_t* c) {
  const std::string& t = r->text;
  const unsigned char lead = (unsigned char)t[r->at];
  size_t more = 0;
  uint32_t value = 0;
  if (lead < 0x80) {
    *c = lead;
    ++r->at;
    return true;
  }
  if (lead >= 0xC2 && lead <= 0xDF) {
    more = 1;
    value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    more = 2;
    value = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    more = 3;
    value = lead & 0x07;
  } else {
    return Fail(r, "invalid UTF-8");
  }
  if (r->end - r->at <= more) return Fail(r, "cut UTF-8");
  for (size_t k = 1; k <= more; ++k) {
    const unsigned char next = (unsigned char)t[r->at + k];
    if ((next & 0xC0) != 0x80) return Fail(r, "invalid UTF-8");
    value = (value << 6) | (next & 0x3F);
  }
  const uint32_t least = more == 1 ? 0x80 : more == 2 ? 0x800 : 0x10000;
  if (value < least || value > 0x10FFFF || (value >= 0xD800 && value < 0xE000))
    return Fail(r, "invalid UTF-8");
  r->at += more + 1;
  *c = value;
  return true;
}

bool ReadHex4(Reader* r, uint32_t* value) {
  if (r->end - r->at < 4) return Fail(r, "cut \\u escape");
  uint32_t v = 0;
  for (int k = 0; k < 4; ++k) {
    const char h = r->text[r->at++];
    v <<= 4;
    if (h >= '0' && h <= '9')
      v |= (uint32_t)(h - '0');
    else if (h >= 'a' && h <= 'f')
      v |= (uint32_t)(h - 'a' + 10);
    else if (h >= 'A' && h <= 'F')
      v |= (uint32_t)(h - 'A' + 10);
    else
      return Fail(r, "bad \\u escape");
  }
  *value = v;
  return true;
}

bool ReadString(Reader* r, std::string* out) {
  ++r->at; // the opening quote
  for (;;) {
    if (r->at >= r->end) return Fail(r, "unterminated string");
    const unsigned char c = (unsigned char)r->text[r->at];
    if (c == '"') {
      ++r->at;
      return true;
    }
    if (c < 0x20) return Fail(r, "raw control in a string");
    if (c != '\\') {
      uint32_t character = 0;
      if (!ReadUtf8(r, &character)) return false;
      // yat's promise beyond RFC 8259: no DEL and no C1 control goes out raw.
      if (character >= 0x7F && character < 0xA0) return Fail(r, "raw DEL or C1 control");
      PutUtf8(character, out);
      continue;
    }
    if (++r->at >= r->end) return Fail(r, "cut escape");
    const char e = r->text[r->at++];
    switch (e) {
    case '"': *out += '"'; break;
    case '\\': *out += '\\'; break;
    case '/': *out += '/'; break;
    case 'b': *out += '\b'; break;
    case 'f': *out += '\f'; break;
    case 'n': *out += '\n'; break;
    case 'r': *out += '\r'; break;
    case 't': *out += '\t'; break;
    case 'u': {
      uint32_t v = 0;
      if (!ReadHex4(r, &v)) return false;
      if (v >= 0xDC00 && v < 0xE000) return Fail(r, "lone low surrogate");
      if (v >= 0xD800 && v < 0xDC00) {
        uint32_t low = 0;
        if (r->end - r->at < 2 || r->text.compare(r->at, 2, "\\u") != 0)
          return Fail(r, "lone high surrogate");
        r->at += 2;
        if (!ReadHex4(r, &low)) return false;
        if (low < 0xDC00 || low >= 0xE000) return Fail(r, "bad surrogate pair");
        v = 0x10000 + ((v - 0xD800) << 10) + (low - 0xDC00);
      }
      PutUtf8(v, out);
      break;
    }
    default: return Fail(r, "unknown escape");
    }
  }
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool ReadNumber(Reader* r, std::string* out) {
  const std::string& t = r->text;
  const size_t start = r->at;
  if (r->at < r->end && t[r->at] == '-') ++r->at;
  if (r->at >= r->end || !IsDigit(t[r->at])) return Fail(r, "bad number");
  if (t[r->at] == '0') {
    ++r->at;
  } else {
    while (r->at < r->end && IsDigit(t[r->at])) ++r->at;
  }
  if (r->at < r->end && t[r->at] == '.') {
    ++r->at;
    if (r->at >= r->end || !IsDigit(t[r->at])) return Fail(r, "bad fraction");
    while (r->at < r->end && IsDigit(t[r->at])) ++r->at;
  }
  if (r->at < r->end && (t[r->at] == 'e' || t[r->at] == 'E')) {
    ++r->at;
    if (r->at < r->end && (t[r->at] == '+' || t[r->at] == '-')) ++r->at;
    if (r->at >= r->end || !IsDigit(t[r->at])) return Fail(r, "bad exponent");
    while (r->at < r->end && IsDigit(t[r->at])) ++r->at;
  }
  *out = t.substr(start, r->at - start);
  return true;
}

bool ReadValue(Reader* r, Value* value);

bool ReadContainer(Reader* r, Value* value, bool object) {
  if (++r->depth > 64) return Fail(r, "nested too deep");
  ++r->at;
  value->kind = object ? Value::kObject : Value::kArray;
  const char close = object ? '}' : ']';
  SkipSpace(r);
  if (r->at < r->end && r->text[r->at] == close) {
    ++r->at;
    --r->depth;
    return true;
  }
  // Room for the members of one of yat's objects at once: each growth of the vector is an
  // allocation, which under the sanitizer costs more than the parse around it.
  if (object) value->members.reserve(16);
  for (;;) {
    SkipSpace(r);
    if (object) {
      std::string key;
      if (r->at >= r->end || r->text[r->at] != '"') return Fail(r, "expected a key");
      if (!ReadString(r, &key)) return false;
      for (const auto& member : value->members)
        if (member.first == key) return Fail(r, "repeated key");
      SkipSpace(r);
      if (r->at >= r->end || r->text[r->at] != ':') return Fail(r, "expected ':'");
      ++r->at;
      value->members.emplace_back(std::move(key), Value());
      if (!ReadValue(r, &value->members.back().second)) return false;
    } else {
      value->items.push_back(Value());
      if (!ReadValue(r, &value->items.back())) return false;
    }
    SkipSpace(r);
    if (r->at >= r->end) return Fail(r, "unterminated container");
    const char next = r->text[r->at++];
    if (next == close) break;
    if (next != ',') return Fail(r, "expected ',' or the end");
  }
  --r->depth;
  return true;
}

bool ReadWord(Reader* r, const char* word) {
  const size_t length = strlen(word);
  if (r->end - r->at < length || r->text.compare(r->at, length, word) != 0)
    return Fail(r, "unknown word");
  r->at += length;
  return true;
}

bool ReadValue(Reader* r, Value* value) {
  SkipSpace(r);
  if (r->at >= r->end) return Fail(r, "expected a value");
  const char c = r->text[r->at];
  switch (c) {
  case '{': return ReadContainer(r, value, true);
  case '[': return ReadContainer(r, value, false);
  case '"': value->kind = Value::kString; return ReadString(r, &value->text);
  case 't':
    value->kind = Value::kBool;
    value->truth = true;
    return ReadWord(r, "true");
  case 'f': value->kind = Value::kBool; return ReadWord(r, "false");
  case 'n': value->kind = Value::kNull; return ReadWord(r, "null");
  default: value->kind = Value::kNumber; return ReadNumber(r, &value->text);
  }
}

bool FromHex(const std::string& hex, std::string* bytes) {
  if (hex.size() % 2 != 0) return false;
  for (size_t i = 0; i < hex.size(); i += 2) {
    int v = 0;
    for (size_t k = i; k < i + 2; ++k) {
      const char h = hex[k];
      v <<= 4;
      if (h >= '0' && h <= '9')
        v |= h - '0';
      else if (h >= 'a' && h <= 'f')
        v |= h - 'a' + 10;
      else
        return false; // lowercase only
    }
    *bytes += (char)v;
  }
  return true;
}

bool ValidUtf8(const std::string& bytes) {
  Reader r = {bytes, 0, bytes.size(), std::string(), 0};
  while (r.at < r.end) {
    uint32_t c = 0;
    if (!ReadUtf8(&r, &c)) return false;
  }
  return true;
}

bool CheckPair(const std::string& key, const Value& text, const Value& hex, std::string* why) {
  if (text.kind != Value::kString || hex.kind != Value::kString) {
    *why = key + ": not two strings";
    return false;
  }
  // Kept from pair to pair, so that a check allocates only when a pair is longer.
  static std::string bytes;
  bytes.clear();
  if (!FromHex(hex.text, &bytes)) {
    *why = key + "_hex: not lowercase hexadecimal";
    return false;
  }
  static std::string decoded;
  const bool as_is = key == "package" && ValidUtf8(bytes);
  if (!as_is) DecodeWindows1252Into(bytes, &decoded);
  if ((as_is ? bytes : decoded) != text.text) {
    *why = key + ": the text is not the decoding of its _hex bytes";
    return false;
  }
  return true;
}

bool CheckValue(const Value& value, std::string* why) {
  for (const Value& item : value.items)
    if (!CheckValue(item, why)) return false;
  for (const auto& member : value.members) {
    if (!CheckValue(member.second, why)) return false;
    const std::string& key = member.first;
    if (key.size() < 4 || key.compare(key.size() - 4, 4, "_hex") != 0) continue;
    static std::string base;
    base.assign(key, 0, key.size() - 4);
    if (base.empty()) continue; // a bare "hex": bytes without a text
    const Value* text = value.Member(base);
    if (text == nullptr) {
      *why = key + " without " + base;
      return false;
    }
    const Value& hex = member.second;
    if (hex.kind == Value::kArray) {
      if (text->kind != Value::kArray || text->items.size() != hex.items.size()) {
        *why = key + ": arrays of different shapes";
        return false;
      }
      for (size_t i = 0; i < hex.items.size(); ++i)
        if (!CheckPair(base, text->items[i], hex.items[i], why)) return false;
    } else if (!CheckPair(base, *text, hex, why)) {
      return false;
    }
  }
  return true;
}

} // namespace

const Value* Value::Member(const std::string& key) const {
  for (const auto& member : members)
    if (member.first == key) return &member.second;
  return nullptr;
}

namespace {

// The JSON text from begin to end of text.
bool ParseRange(const std::string& text, size_t begin, size_t end, Value* value, std::string* why) {
  Reader r = {text, begin, end, std::string(), 0};
  if (!ReadValue(&r, value)) {
    *why = r.why;
    return false;
  }
  SkipSpace(&r);
  if (r.at != end) {
    *why = "text after the value at byte " + std::to_string(r.at);
    return false;
  }
  return true;
}

} // namespace

bool Parse(const std::string& text, Value* value, std::string* why) {
  return ParseRange(text, 0, text.size(), value, why);
}

std::string DecodeWindows1252(const std::string& bytes) {
  std::string out;
  DecodeWindows1252Into(bytes, &out);
  return out;
}

void DecodeWindows1252Into(const std::string& bytes, std::string* out) {
  static const uint32_t kHigh[32] = {
      0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
      0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
  out->clear();
  for (const char byte : bytes) {
    const unsigned char b = (unsigned char)byte;
    PutUtf8(b >= 0x80 && b < 0xA0 ? kHigh[b - 0x80] : b, out);
  }
}

bool CheckLines(const std::string& text, std::string* why) {
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find('\n', start);
    if (end == std::string::npos) {
      *why = "a line without its line feed";
      return false;
    }
    Value value;
    if (!ParseRange(text, start, end, &value, why)) return false;
    const Value* schema = value.Member("schema");
    if (value.kind != Value::kObject || schema == nullptr || schema->kind != Value::kNumber ||
        schema->text != "1") {
      *why = "a line that is no object with \"schema\": 1";
      return false;
    }
    if (!CheckValue(value, why)) return false;
    start = end + 1;
  }
  return true;
}

} // namespace jsoncheck

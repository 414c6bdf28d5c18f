// The strict JSON reader and the checks of yat's JSON Lines.
#include "fuzz/json_check.h"

#include <stdint.h>
#include <string.h>

namespace jsoncheck {

namespace {

// Reads text from at up to end (a line of a longer text, in place).
struct Reader {
  // Held by reference, so the text must outlive the reader.
  const std::string& text;
  // A byte offset into the whole text, not into the line; at stays at or below end, which keeps
  // end - at from wrapping.
  size_t at;
  size_t end;
  std::string why;
  // Containers now open; ReadFlatContainer raises it on entry and lowers it on success.
  int depth;
};

// Returns false so that a caller can fail and return in one statement. The first reason is kept,
// since it names the place nearest the cause; the position is counted from the start of the whole
// text.
bool Fail(Reader* r, const char* what) {
  if (r->why.empty()) r->why = std::string(what) + " at byte " + std::to_string(r->at);
  return false;
}

void SkipSpace(Reader* r) {
  // strchr also finds the list's own terminating NUL, so without the last test a NUL byte in the
  // text would pass as whitespace.
  while (r->at < r->end && strchr(" \t\r\n", r->text[r->at]) != nullptr && r->text[r->at] != '\0')
    ++r->at;
}

// The UTF-8 of c at out; its length.
size_t Utf8Of(uint32_t c, char* out) {
  // The caller must leave room for four bytes and pass a valid character, as surrogates are not
  // refused here. 0x20AC takes the third form: 0xE0 | 2, 0x80 | 0x02, 0x80 | 0x2C, that is E2 82
  // AC.
  if (c < 0x80) {
    out[0] = (char)c;
    return 1;
  }
  if (c < 0x800) {
    out[0] = (char)(0xC0 | (c >> 6));
    out[1] = (char)(0x80 | (c & 0x3F));
    return 2;
  }
  if (c < 0x10000) {
    out[0] = (char)(0xE0 | (c >> 12));
    out[1] = (char)(0x80 | ((c >> 6) & 0x3F));
    out[2] = (char)(0x80 | (c & 0x3F));
    return 3;
  }
  out[0] = (char)(0xF0 | (c >> 18));
  out[1] = (char)(0x80 | ((c >> 12) & 0x3F));
  out[2] = (char)(0x80 | ((c >> 6) & 0x3F));
  out[3] = (char)(0x80 | (c & 0x3F));
  return 4;
}

void PutUtf8(uint32_t c, std::string* out) {
  char bytes[4];
  out->append(bytes, Utf8Of(c, bytes));
}

// One UTF-8 character at r->at, strictly; false for anything ill-formed.
bool ReadUtf8(Reader* r, uint32_t* c) {
  // The caller has checked that at is before end. The position moves on success alone, so a
  // failure is reported at the lead byte.
  const std::string& t = r->text;
  const unsigned char lead = (unsigned char)t[r->at];
  size_t more = 0;
  uint32_t value = 0;
  if (lead < 0x80) {
    *c = lead;
    ++r->at;
    return true;
  }
  // 0xC0 and 0xC1 could start nothing but overlong forms, and 0x80 to 0xBF are continuation bytes,
  // so none of them may lead.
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
  // The lead and its continuation bytes need more + 1 bytes before end; a character may not run on
  // into the next line.
  if (r->end - r->at <= more) return Fail(r, "cut UTF-8");
  for (size_t k = 1; k <= more; ++k) {
    const unsigned char next = (unsigned char)t[r->at + k];
    if ((next & 0xC0) != 0x80) return Fail(r, "invalid UTF-8");
    value = (value << 6) | (next & 0x3F);
  }
  // The smallest value that needs this many bytes. E0 80 80 gives 0, below 0x800, and is refused
  // as overlong.
  const uint32_t least = more == 1 ? 0x80 : more == 2 ? 0x800 : 0x10000;
  // Also refuses surrogates, such as ED A0 80 (0xD800), and values past Unicode's last, such as F4
  // 90 80 80 (0x110000).
  if (value < least || value > 0x10FFFF || (value >= 0xD800 && value < 0xE000))
    return Fail(r, "invalid UTF-8");
  r->at += more + 1;
  *c = value;
  return true;
}

// Takes four digits of either case and moves past each as it reads it. The value is stored only
// when all four are good.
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

// Printable ASCII but the quote and the backslash: what a string holds as it is.
struct PlainBytes {
  // Indexed by an unsigned byte. Controls, DEL and all bytes from 0x80 stay false, which sends
  // them to the slower checks in ReadString.
  bool plain[256];
  constexpr PlainBytes() : plain() {
    for (int b = 0x20; b < 0x7F; ++b) plain[b] = b != '"' && b != '\\';
  }
};
constexpr PlainBytes kPlain;

// Starts on the opening quote and appends the decoded characters to out without clearing it, so
// several strings can share one buffer. On failure, out may hold part of the string.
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
    if (kPlain.plain[c]) {
      // A run of printable ASCII but the quote and the backslash, at once.
      const char* const start = r->text.data() + r->at;
      const char* const end = r->text.data() + r->end;
      // The first byte was found plain just above, so each run takes at least one byte and the
      // loop moves on.
      const char* at = start + 1;
      while (at != end && kPlain.plain[(unsigned char)*at]) ++at;
      out->append(start, (size_t)(at - start));
      r->at += (size_t)(at - start);
      continue;
    }
    // What is left here is DEL or a byte from 0x80 up.
    if (c != '\\') {
      const size_t start = r->at;
      uint32_t character = 0;
      if (!ReadUtf8(r, &character)) return false;
      // yat's promise beyond RFC 8259: no DEL and no C1 control goes out raw.
      if (character >= 0x7F && character < 0xA0) return Fail(r, "raw DEL or C1 control");
      out->append(r->text, start, r->at - start); // well formed: the character's UTF-8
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
      // A low surrogate counts only as the second half of a pair, which the next branch reads
      // whole.
      if (v >= 0xDC00 && v < 0xE000) return Fail(r, "lone low surrogate");
      if (v >= 0xD800 && v < 0xDC00) {
        uint32_t low = 0;
        if (r->end - r->at < 2 || r->text.compare(r->at, 2, "\\u") != 0)
          return Fail(r, "lone high surrogate");
        r->at += 2;
        if (!ReadHex4(r, &low)) return false;
        if (low < 0xDC00 || low >= 0xE000) return Fail(r, "bad surrogate pair");
        // Each half carries ten bits. D83D then DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
        // 0x1F600.
        v = 0x10000 + ((v - 0xD800) << 10) + (low - 0xDC00);
      }
      // An escaped control is accepted, NUL included; the ban on raw controls concerns the bytes
      // of the line, not the characters they stand for.
      PutUtf8(v, out);
      break;
    }
    default: return Fail(r, "unknown escape");
    }
  }
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A number at r->at, strictly, passed over.
bool SkipNumber(Reader* r) {
  const std::string& t = r->text;
  if (r->at < r->end && t[r->at] == '-') ++r->at;
  if (r->at >= r->end || !IsDigit(t[r->at])) return Fail(r, "bad number");
  // A leading zero ends the integer part. In 01 the 1 is left unread, and the caller then refuses
  // it as something other than a comma, a closing bracket or the end.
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
  return true;
}

// Checks the word's own letters only; in truex the x is left for the caller to refuse.
bool ReadWord(Reader* r, const char* word) {
  const size_t length = strlen(word);
  if (r->end - r->at < length || r->text.compare(r->at, length, word) != 0)
    return Fail(r, "unknown word");
  r->at += length;
  return true;
}

// Appends to bytes, so the caller clears it first. Empty input succeeds and adds nothing; an odd
// count of digits fails.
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

// Borrows the strict reader and drops its reason. No bytes at all count as valid.
bool ValidUtf8(const std::string& bytes) {
  Reader r = {bytes, 0, bytes.size(), std::string(), 0};
  while (r.at < r.end) {
    uint32_t c = 0;
    if (!ReadUtf8(&r, &c)) return false;
  }
  return true;
}

// A JSON text is read into a flat table of nodes, the strings' characters in one buffer:
// CheckLines keeps both from line to line, so that once they have grown a line costs no
// allocation; Parse makes its tree of values from them.
constexpr uint32_t kNone = UINT32_MAX;

struct Node {
  Value::Kind kind;
  // Offsets rather than pointers, because the buffer may move as it grows.
  uint32_t key, key_size;   // a member's key, in the characters
  // For a kBool, text_size alone tells the truth: 1 for true, 0 for false.
  uint32_t text, text_size; // a string's characters; a number's bytes in the line
  // Indexes into the node table, kNone where there is none.
  uint32_t first, next;     // the first item or member, the next of its container
};

// A node is added before its children, so the root is node 0.
struct Flat {
  std::vector<Node> nodes;
  std::string characters;
};

// Byte by byte: keys are short, and a call of memcmp costs more under the sanitizers.
bool SameKey(const Flat& flat, const Node& node, const char* key, size_t size) {
  if (node.key_size != size) return false;
  const char* other = flat.characters.data() + node.key;
  for (size_t i = 0; i < size; ++i)
    if (other[i] != key[i]) return false;
  return true;
}

// Declared ahead because values and containers read each other in turn.
bool ReadFlatValue(Reader* r, Flat* flat, uint32_t* index);

bool ReadFlatContainer(Reader* r, Flat* flat, uint32_t self, bool object) {
  // 64 levels pass and the 65th fails. This bounds the recursion here, and in ToValue, which walks
  // the same nesting.
  if (++r->depth > 64) return Fail(r, "nested too deep");
  ++r->at;
  // The node is reached by its index each time, as reading an item may grow the table and move
  // every node.
  flat->nodes[self].kind = object ? Value::kObject : Value::kArray;
  const char close = object ? '}' : ']';
  SkipSpace(r);
  // An empty container is accepted only here. After a comma an item is required, so [1,] fails.
  if (r->at < r->end && r->text[r->at] == close) {
    ++r->at;
    --r->depth;
    return true;
  }
  uint32_t last = kNone;
  for (;;) {
    SkipSpace(r);
    uint32_t key = 0, key_size = 0;
    if (object) {
      if (r->at >= r->end || r->text[r->at] != '"') return Fail(r, "expected a key");
      key = (uint32_t)flat->characters.size();
      if (!ReadString(r, &flat->characters)) return false;
      key_size = (uint32_t)flat->characters.size() - key;
      const char* text = flat->characters.data() + key;
      for (uint32_t m = flat->nodes[self].first; m != kNone; m = flat->nodes[m].next)
        if (SameKey(*flat, flat->nodes[m], text, key_size)) return Fail(r, "repeated key");
      SkipSpace(r);
      if (r->at >= r->end || r->text[r->at] != ':') return Fail(r, "expected ':'");
      ++r->at;
    }
    uint32_t item = 0;
    if (!ReadFlatValue(r, flat, &item)) return false;
    // Set after the value is read, because ReadFlatValue creates the node and leaves its key
    // empty.
    flat->nodes[item].key = key;
    flat->nodes[item].key_size = key_size;
    if (last == kNone)
      flat->nodes[self].first = item;
    else
      flat->nodes[last].next = item;
    last = item;
    SkipSpace(r);
    if (r->at >= r->end) return Fail(r, "unterminated container");
    const char next = r->text[r->at++];
    if (next == close) break;
    if (next != ',') return Fail(r, "expected ',' or the end");
  }
  --r->depth;
  return true;
}

bool ReadFlatValue(Reader* r, Flat* flat, uint32_t* index) {
  SkipSpace(r);
  if (r->at >= r->end) return Fail(r, "expected a value");
  const uint32_t self = (uint32_t)flat->nodes.size();
  *index = self;
  flat->nodes.push_back({Value::kNull, 0, 0, 0, 0, kNone, kNone});
  // Good until the next push_back. The container cases pass self instead, and a string or number
  // adds no node.
  Node* node = &flat->nodes.back();
  switch (r->text[r->at]) {
  case '{': return ReadFlatContainer(r, flat, self, true);
  case '[': return ReadFlatContainer(r, flat, self, false);
  case '"': {
    node->kind = Value::kString;
    node->text = (uint32_t)flat->characters.size();
    if (!ReadString(r, &flat->characters)) return false;
    flat->nodes[self].text_size = (uint32_t)flat->characters.size() - flat->nodes[self].text;
    return true;
  }
  case 't':
    node->kind = Value::kBool;
    node->text_size = 1; // true
    return ReadWord(r, "true");
  case 'f': node->kind = Value::kBool; return ReadWord(r, "false");
  case 'n': node->kind = Value::kNull; return ReadWord(r, "null");
  default:
    // Anything else must be a number; a stray character is reported by SkipNumber as one.
    node->kind = Value::kNumber;
    node->text = (uint32_t)r->at;
    if (!SkipNumber(r)) return false;
    flat->nodes[self].text_size = (uint32_t)(r->at - flat->nodes[self].text);
    return true;
  }
}

// The JSON text from begin to end of text, whitespace around it allowed.
bool ReadText(const std::string& text, size_t begin, size_t end, Flat* flat, std::string* why) {
  // Clearing keeps the capacity, which is what makes a reused Flat cheap.
  flat->nodes.clear();
  flat->characters.clear();
  Reader r = {text, begin, end, std::string(), 0};
  uint32_t root = 0;
  if (!ReadFlatValue(&r, flat, &root)) {
    *why = r.why;
    return false;
  }
  SkipSpace(&r);
  // One value must fill the whole range; a second one on the same line is refused.
  if (r.at != end) {
    *why = "text after the value at byte " + std::to_string(r.at);
    return false;
  }
  return true;
}

// Appends to members and items, so value must be fresh, and text must be the one that flat was
// read from, since numbers are copied out of it.
void ToValue(const std::string& text, const Flat& flat, uint32_t index, Value* value) {
  const Node& node = flat.nodes[index];
  value->kind = node.kind;
  if (node.kind == Value::kString) value->text.assign(flat.characters, node.text, node.text_size);
  if (node.kind == Value::kNumber) value->text.assign(text, node.text, node.text_size);
  value->truth = node.kind == Value::kBool && node.text_size == 1;
  for (uint32_t m = node.first; m != kNone; m = flat.nodes[m].next) {
    if (node.kind == Value::kObject) {
      value->members.emplace_back(flat.characters.substr(flat.nodes[m].key, flat.nodes[m].key_size),
                                  Value());
      // The pointer to the new member holds through the call, which adds to that member's own
      // lists and not to this one.
      ToValue(text, flat, m, &value->members.back().second);
    } else {
      value->items.push_back(Value());
      ToValue(text, flat, m, &value->items.back());
    }
  }
}

} // namespace

// The pointer is into members and lasts while that list is unchanged; null when the key is absent.
const Value* Value::Member(const std::string& key) const {
  for (const auto& member : members)
    if (member.first == key) return &member.second;
  return nullptr;
}

// On failure value is left untouched and why says where reading stopped.
bool Parse(const std::string& text, Value* value, std::string* why) {
  Flat flat;
  if (!ReadText(text, 0, text.size(), &flat, why)) return false;
  ToValue(text, flat, 0, value);
  return true;
}

std::string DecodeWindows1252(const std::string& bytes) {
  std::string out;
  DecodeWindows1252Into(bytes, &out);
  return out;
}

// Replaces what out held; out must not be the same string as bytes. Bytes outside 0x80 to 0x9F
// keep their number as the character, while those inside go through the table: 0x80 becomes
// 0x20AC, three bytes of UTF-8.
void DecodeWindows1252Into(const std::string& bytes, std::string* out) {
  static const uint32_t kHigh[32] = {
      0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
      0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
  // At most three bytes a character, written in place.
  out->resize(3 * bytes.size());
  char* const start = &(*out)[0];
  char* at = start;
  for (const char byte : bytes) {
    const unsigned char b = (unsigned char)byte;
    at += Utf8Of(b >= 0x80 && b < 0xA0 ? kHigh[b - 0x80] : b, at);
  }
  out->resize((size_t)(at - start));
}

namespace {

std::string KeyOf(const Flat& flat, const Node& node) {
  return flat.characters.substr(node.key, node.key_size);
}

bool CheckFlatPair(const Flat& flat, const std::string& key, const Node& text, const Node& hex,
                   std::string* why) {
  if (text.kind != Value::kString || hex.kind != Value::kString) {
    *why = key + ": not two strings";
    return false;
  }
  // Kept between calls to save allocations. FromHex appends, hence the clear; the other two are
  // overwritten.
  static std::string hex_text, bytes, decoded;
  hex_text.assign(flat.characters, hex.text, hex.text_size);
  bytes.clear();
  if (!FromHex(hex_text, &bytes)) {
    *why = key + "_hex: not lowercase hexadecimal";
    return false;
  }
  // A package's path stays as it is when its bytes are valid UTF-8. So c3 a9 stands for one
  // character under this key, but for two, U+00C3 and U+00A9, under any other.
  const bool as_is = key == "package" && ValidUtf8(bytes);
  if (!as_is) DecodeWindows1252Into(bytes, &decoded);
  const std::string& expected = as_is ? bytes : decoded;
  if (expected.size() != text.text_size ||
      flat.characters.compare(text.text, text.text_size, expected) != 0) {
    *why = key + ": the text is not the decoding of its _hex bytes";
    return false;
  }
  return true;
}

// Every KEY_hex member of every object against its sibling KEY.
bool CheckFlatPairs(const Flat& flat, std::string* why) {
  // The flat table holds every object at any depth, so no recursion is needed.
  for (const Node& container : flat.nodes) {
    if (container.kind != Value::kObject) continue;
    for (uint32_t m = container.first; m != kNone; m = flat.nodes[m].next) {
      const Node& hex = flat.nodes[m];
      const char* base = flat.characters.data() + hex.key;
      // For a key shorter than four bytes this wraps, which is harmless because the length test
      // below comes before any use of it.
      const size_t base_size = hex.key_size - 4;
      // A bare "hex" holds bytes without a text.
      if (hex.key_size <= 4 || base[base_size] != '_' || base[base_size + 1] != 'h' ||
          base[base_size + 2] != 'e' || base[base_size + 3] != 'x')
        continue;
      const Node* text = nullptr;
      // Searched from the first member, so the text may stand before or after its _hex.
      for (uint32_t s = container.first; s != kNone && text == nullptr; s = flat.nodes[s].next)
        if (SameKey(flat, flat.nodes[s], base, base_size)) text = &flat.nodes[s];
      const std::string key(base, base_size);
      if (text == nullptr) {
        *why = KeyOf(flat, hex) + " without " + key;
        return false;
      }
      if (hex.kind != Value::kArray) {
        if (!CheckFlatPair(flat, key, *text, hex, why)) return false;
        continue;
      }
      // A text that is no array skips the loop and fails the test after it.
      uint32_t t = text->kind == Value::kArray ? text->first : kNone;
      uint32_t h = hex.first;
      for (; t != kNone && h != kNone; t = flat.nodes[t].next, h = flat.nodes[h].next)
        if (!CheckFlatPair(flat, key, flat.nodes[t], flat.nodes[h], why)) return false;
      // With equal lengths both end at kNone. If one list is longer, its index is still live and
      // differs from the other's kNone.
      if (text->kind != Value::kArray || t != h) {
        *why = KeyOf(flat, hex) + ": arrays of different shapes";
        return false;
      }
    }
  }
  return true;
}

} // namespace

// Accepts empty text, as it has no line to refuse, but not an empty line, which holds no value.
// The static table is shared between calls, so two threads must not run this at once.
bool CheckLines(const std::string& text, std::string* why) {
  static Flat flat;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find('\n', start);
    if (end == std::string::npos) {
      *why = "a line without its line feed";
      return false;
    }
    if (!ReadText(text, start, end, &flat, why)) return false;
    const uint32_t root = 0;
    const Node* schema = nullptr;
    if (flat.nodes[root].kind == Value::kObject)
      for (uint32_t m = flat.nodes[root].first; m != kNone && schema == nullptr;
           m = flat.nodes[m].next)
        if (SameKey(flat, flat.nodes[m], "schema", 6)) schema = &flat.nodes[m];
    // Compared as written, so 1.0 or 1e0 is refused though equal in value.
    if (schema == nullptr || schema->kind != Value::kNumber ||
        text.compare(schema->text, schema->text_size, "1") != 0) {
      *why = "a line that is no object with \"schema\": 1";
      return false;
    }
    if (!CheckFlatPairs(flat, why)) return false;
    start = end + 1;
  }
  return true;
}

} // namespace jsoncheck

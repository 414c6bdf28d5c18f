// yat's name policy over any bytes as a destination, decoded from a code page that the
// input picks, with the A to Z folding that the paths are compared by.
//
// Input: PAGE DRIVE NAME. PAGE picks one of the code pages --charset takes, DRIVE is the
// install drive. NAME goes through the policy as it is and, split at its first zero
// byte, as two names, each plain, flat, with its drive kept and as raw names.
//
// What must hold: a refusal has its reason; the same bytes give the same path every
// time; an accepted path is valid UTF-8 whose components, read back with '\' between
// them, are the decoding of the name after its drive and leading backslashes (so a name
// is split only where a backslash is a character of its own, never inside one); no
// component is empty, "." or "..", ends in a dot or a space, is a device name or longer
// than 255 bytes, or holds a separator, a control character (as a terminal takes them),
// or one of : < > " | ? *; raw names are the stored bytes of the same components; flat
// is the last component; a kept drive is the first; two accepted paths are equal after
// folding exactly when the folded comparison says so.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "package/folding.h"
#include "system/names.h"
#include "system/terminal.h"
#include "yat/code_pages.h"
#include "yat/paths.h"

namespace {

const char* const kPageNames[] = {"windows-1250", "windows-1251", "windows-1252", "windows-1253",
                                  "windows-1254", "windows-1255", "windows-1256", "windows-1257",
                                  "windows-1258", "windows-874",  "cp932",        "cp936",
                                  "cp949",        "cp950"};
const size_t kPageCount = sizeof kPageNames / sizeof kPageNames[0];

void Check(bool ok, const char* what) {
  if (!ok) {
    fprintf(stderr, "fuzz_names: %s\n", what);
    abort();
  }
}

struct Outcome {
  NameVerdict verdict;
  SafePath path;
};

Outcome Run(const char* name, size_t size, const NamePolicy& policy) {
  Outcome o;
  o.verdict = MakeSafePath(name, (uint32_t)size, policy, &o.path);
  Check(o.verdict <= kNameTooLong, "a verdict the policy names");
  Check((o.verdict == kNameAccepted) == (NameVerdictText(o.verdict)[0] == '\0'),
        "a refusal has its reason, an accepted name none");
  return o;
}

bool SamePath(const SafePath& a, const SafePath& b) {
  return a.drive == b.drive && a.count == b.count && a.length == b.length &&
         memcmp(a.starts, b.starts, a.count * sizeof a.starts[0]) == 0 &&
         memcmp(a.text, b.text, a.length + 1u) == 0;
}

std::string Component(const SafePath& p, uint16_t i) {
  const size_t start = p.starts[i];
  const size_t end = i + 1 < p.count ? p.starts[i + 1] - 1u : p.length;
  return std::string(p.text + start, end - start);
}

// The characters of well-formed UTF-8 (no surrogate, nothing over long), or false.
bool Utf8Characters(const std::string& text, std::u32string* out) {
  out->clear();
  const unsigned char* s = reinterpret_cast<const unsigned char*>(text.data());
  for (size_t i = 0; i < text.size();) {
    const unsigned char b = s[i];
    size_t n = 0;
    uint32_t c = 0, least = 0;
    if (b < 0x80) {
      n = 1, c = b;
    } else if (b >= 0xC2 && b < 0xE0) {
      n = 2, c = b & 0x1F, least = 0x80;
    } else if (b >= 0xE0 && b < 0xF0) {
      n = 3, c = b & 0x0F, least = 0x800;
    } else if (b >= 0xF0 && b < 0xF5) {
      n = 4, c = b & 0x07, least = 0x10000;
    } else {
      return false;
    }
    if (i + n > text.size()) return false;
    for (size_t k = 1; k < n; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) return false;
      c = (c << 6) | (s[i + k] & 0x3F);
    }
    if (c < least || c > 0x10FFFF || (c >= 0xD800 && c < 0xE000)) return false;
    out->push_back(c);
    i += n;
  }
  return true;
}

// Every component of a decoded path as a file of its folder may be named.
void CheckComponents(const SafePath& p) {
  Check(p.count >= 1 && p.count <= kMaxComponents, "one to 64 components");
  Check(p.length <= kMaxPathBytes && strlen(p.text) == p.length, "the path ends at its length");
  Check(p.starts[0] == 0, "the first component starts the path");
  std::u32string characters;
  for (uint16_t i = 0; i < p.count; ++i) {
    Check(i == 0 || p.text[p.starts[i] - 1] == '/', "components are joined by '/'");
    const std::string c = Component(p, i);
    Check(c.size() <= kMaxComponentBytes, "a component of 255 bytes at most");
    Check(Utf8Characters(c, &characters), "a component is valid UTF-8");
    Check(!characters.empty(), "no empty component");
    Check(c != "." && c != "..", "no component . or ..");
    Check(characters.back() != '.' && characters.back() != ' ',
          "no component ends in a dot or a space");
    std::string latin;
    for (uint32_t ch : characters) {
      Check(!TerminalControl(ch), "no control character");
      Check(ch >= 0x80 || strchr("/\\:<>\"|?*", (int)ch) == nullptr,
            "no separator or reserved character");
      Check(ch != 0xFFFD, "nothing undecodable");
      latin.push_back(ch < 0x100 ? (char)ch : '\x01');
    }
    Check(!WindowsDeviceName(latin.c_str()), "no device name");
  }
}

// The name after its drive and the backslashes that lead it: what the components are.
size_t PathStart(const char* name, size_t size) {
  size_t at = 0;
  const unsigned char first = size > 0 ? (unsigned char)name[0] : 0;
  if (size >= 2 && name[1] == ':' &&
      ((first >= 'a' && first <= 'z') || (first >= 'A' && first <= 'Z') || first == '!'))
    at = 2;
  while (at < size && name[at] == '\\') ++at;
  return at;
}

std::string WithBackslashes(const SafePath& p) {
  std::string s(p.text, p.length);
  for (char& c : s)
    if (c == '/') c = '\\';
  return s;
}

std::string Decoded(const CodePage* page, const char* bytes, size_t size, bool* ok) {
  std::string out(size * 3 + 4, '\0');
  size_t length = 0;
  *ok = DecodeText(page, bytes, size, &out[0], out.size(), &length);
  out.resize(*ok ? length : 0);
  return out;
}

std::string Folded(const SafePath& p) {
  std::string s(p.text, p.length);
  for (char& c : s) c = (char)FoldAsciiLetter((unsigned char)c);
  return s;
}

// One name under the four policies; the plain decoded outcome, for the folding.
Outcome CheckName(const char* name, size_t size, const CodePage* page, char install) {
  NamePolicy policy = {};
  policy.install_drive = install;
  policy.code_page = page;
  const Outcome plain = Run(name, size, policy);
  const Outcome again = Run(name, size, policy);
  Check(plain.verdict == again.verdict, "the same verdict on a rerun");
  if (plain.verdict == kNameAccepted) {
    Check(SamePath(plain.path, again.path), "the same path on a rerun");
    CheckComponents(plain.path);
    const size_t start = PathStart(name, size);
    bool decodes = false;
    const std::string whole = Decoded(page, name + start, size - start, &decodes);
    Check(decodes, "an accepted name decodes");
    Check(whole == WithBackslashes(plain.path),
          "the components are the name's decoding, split at its backslashes");
  }

  NamePolicy flat = policy;
  flat.flat = true;
  const Outcome f = Run(name, size, flat);
  Check(f.verdict == plain.verdict, "flat refuses what the plain policy refuses");
  if (f.verdict == kNameAccepted) {
    Check(f.path.count == 1 && f.path.drive == plain.path.drive, "flat is one component");
    Check(std::string(f.path.text, f.path.length) == Component(plain.path, plain.path.count - 1),
          "flat is the last component");
  }

  NamePolicy keep = policy;
  keep.keep_drive = true;
  const Outcome k = Run(name, size, keep);
  if (plain.verdict != kNameAccepted) {
    Check(k.verdict == plain.verdict || k.verdict == kNameTooManyComponents ||
              k.verdict == kNameTooLong,
          "a kept drive refuses what the plain policy refuses");
  } else if (k.verdict == kNameAccepted) {
    CheckComponents(k.path);
    const char drive =
        plain.path.drive == '!' ? (char)FoldAsciiLetter((unsigned char)install) : plain.path.drive;
    Check(k.path.count == plain.path.count + 1 && k.path.text[0] == drive &&
              strcmp(k.path.text + 2, plain.path.text) == 0,
          "a kept drive is the first component");
  } else {
    Check(k.verdict == kNameTooManyComponents || k.verdict == kNameTooLong,
          "a kept drive refuses only for its length");
  }

  NamePolicy raw = policy;
  raw.raw_names = true;
  const Outcome r = Run(name, size, raw);
  if (plain.verdict == kNameAccepted) {
    Check(r.verdict == kNameAccepted && r.path.count == plain.path.count,
          "raw names take what decoded ones take");
    const size_t start = PathStart(name, size);
    Check(std::string(name + start, size - start) == WithBackslashes(r.path),
          "raw names are the stored bytes");
    for (uint16_t i = 0; i < r.path.count; ++i) {
      const std::string stored = Component(r.path, i);
      bool decodes = false;
      Check(Decoded(page, stored.data(), stored.size(), &decodes) == Component(plain.path, i) &&
                decodes,
            "a raw component decodes to the decoded one: split between characters");
    }
  } else if (r.verdict == kNameAccepted) {
    Check(plain.verdict == kNameComponentTooLong || plain.verdict == kNameTooLong,
          "raw names refuse what decoded ones refuse, but for length");
  }
  return plain;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  CharsetChoice choice = {};
  Check(ParseCharset(kPageNames[data[0] % kPageCount], &choice) && choice.page != nullptr,
        "a code page");
  const char install = (char)('a' + data[1] % 26); // as --drive takes it
  const char* name = reinterpret_cast<const char*>(data + 2);
  const size_t length = size - 2;
  CheckName(name, length, choice.page, install);

  const char* zero = static_cast<const char*>(memchr(name, 0, length));
  if (zero == nullptr) return 0;
  const Outcome a = CheckName(name, (size_t)(zero - name), choice.page, install);
  const Outcome b = CheckName(zero + 1, length - (size_t)(zero + 1 - name), choice.page, install);
  if (a.verdict == kNameAccepted && b.verdict == kNameAccepted) {
    const std::string fa = Folded(a.path), fb = Folded(b.path);
    std::u32string characters;
    Check(fa.size() == a.path.length && Utf8Characters(fa, &characters),
          "folding keeps a path's length and its UTF-8");
    Check((fa == fb) == SameName(a.path.text, b.path.text),
          "folded paths are equal exactly when the folded comparison says so");
    if (a.path.length == b.path.length)
      Check((fa == fb) == SameFoldedBytes(a.path.text, b.path.text, a.path.length),
            "the same for paths of one length");
  }
  return 0;
}

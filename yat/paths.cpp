// The name policy: destination bytes to components that every system writes as named.
#include "yat/paths.h"

#include <string.h>

#include "system/names.h"
#include "system/terminal.h"
#include "yat/code_pages.h"
#include "yat/encoding.h"

namespace {

bool DriveLetter(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '!';
}

bool ReservedCharacter(uint32_t c) {
  return c != 0 && c < 0x80 && strchr("/:<>\"|?*", (int)c) != nullptr;
}

// What a byte below 0x80 is in a name. DecodeCharacter gives such a byte itself, alone,
// on every code page, and it is the same byte in UTF-8 and raw: most names need no
// decoding, and the table says what TerminalControl and ReservedCharacter would.
enum AsciiKind : uint8_t { kAsciiPlain, kAsciiControl, kAsciiReserved };
struct AsciiKinds {
  uint8_t kind[0x80];
};
constexpr AsciiKinds MakeAsciiKinds() {
  AsciiKinds kinds = {};
  for (int c = 0; c < 0x20; ++c) kinds.kind[c] = kAsciiControl;
  kinds.kind[0x7F] = kAsciiControl;
  for (const char* r = "/:<>\"|?*"; *r != '\0'; ++r) kinds.kind[(unsigned char)*r] = kAsciiReserved;
  return kinds;
}
constexpr AsciiKinds kAsciiKinds = MakeAsciiKinds();

// Checks one component as decoded; written holds it as it goes to disk, latin its
// characters below 0x100 as bytes (the rest as 0x01), for the device-name test.
NameVerdict CheckComponent(const char* latin, size_t characters, uint32_t last) {
  if (characters == 0) return kNameEmptyComponent;
  if ((characters == 1 && latin[0] == '.') ||
      (characters == 2 && latin[0] == '.' && latin[1] == '.'))
    return kNameDotComponent;
  if (last == '.' || last == ' ') return kNameTrailingDotOrSpace;
  if (WindowsDeviceName(latin)) return kNameDeviceName;
  return kNameAccepted;
}

} // namespace

const char* NameVerdictText(NameVerdict verdict) {
  switch (verdict) {
  case kNameAccepted: return "";
  case kNameEmpty: return "names no file";
  case kNameNoFile: return "names a drive or folder, not a file";
  case kNameZeroInside: return "holds a zero byte";
  case kNameEmptyComponent: return "has an empty component";
  case kNameDotComponent: return "has a component . or ..";
  case kNameControlByte: return "has a control byte";
  case kNameUndecodable: return "has a byte that its code page does not decode";
  case kNameReservedByte: return "has one of / : < > \" | ? * in a component";
  case kNameDeviceName: return "has a Windows device name as a component";
  case kNameTrailingDotOrSpace: return "has a component that ends in a dot or a space";
  case kNameComponentTooLong: return "has a component longer than 255 bytes";
  case kNameTooManyComponents: return "has more than 64 components";
  case kNameTooLong: return "is longer than 4096 bytes";
  }
  return "";
}

namespace {

// MakeSafePath, with the bytes below 0x80 taken by kAsciiKinds (ascii_shortcut) or
// decoded one by one as every other character.
template <bool ascii_shortcut>
NameVerdict SafePathOf(const char* name, uint32_t length, const NamePolicy& policy, SafePath* out) {
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(name);
  const CodePage* page = policy.code_page != nullptr ? policy.code_page : DefaultCodePage();
  out->drive = '!';
  out->count = 0;
  out->length = 0;
  out->text[0] = '\0';
  if (length == 0) return kNameEmpty;
  // The model's strings end at a zero byte; one inside would cut the name short there.
  if (memchr(bytes, 0, length) != nullptr) return kNameZeroInside;

  size_t at = 0;
  if (length >= 2 && DriveLetter(bytes[0]) && bytes[1] == ':') {
    out->drive = (char)FoldAsciiLetter(bytes[0]);
    at = 2;
  }
  while (at < length && bytes[at] == '\\') ++at;
  if (at == length) return kNameNoFile;

  size_t written = 0;
  if (policy.keep_drive) {
    out->text[0] =
        out->drive == '!' ? (char)FoldAsciiLetter((unsigned char)policy.install_drive) : out->drive;
    out->starts[0] = 0;
    out->count = 1;
    written = 1;
  }
  // One component at a time, one character at a time: a backslash is a separator only
  // where it is a character of its own, never the second byte of one.
  for (;;) {
    if (out->count == kMaxComponents) return kNameTooManyComponents;
    if (out->count > 0) {
      if (written + 1 > kMaxPathBytes) return kNameTooLong;
      out->text[written++] = '/';
    }
    out->starts[out->count++] = (uint16_t)written;
    const size_t start = written;
    char latin[kMaxComponentBytes + 1];
    size_t characters = 0;
    uint32_t last = 0;
    while (at < length && bytes[at] != '\\') {
      if (ascii_shortcut && bytes[at] < 0x80) {
        const unsigned char byte = bytes[at];
        const uint8_t kind = kAsciiKinds.kind[byte];
        if (kind == kAsciiControl) return kNameControlByte;
        if (kind == kAsciiReserved) return kNameReservedByte;
        if (written + 1 > kMaxPathBytes) return kNameTooLong;
        out->text[written++] = (char)byte;
        if (written - start > kMaxComponentBytes) return kNameComponentTooLong;
        latin[characters++] = (char)byte;
        last = byte;
        ++at;
        continue;
      }
      const DecodedCharacter c = DecodeCharacter(page, bytes + at, length - at);
      if (!c.defined) return kNameUndecodable;
      if (TerminalControl(c.character)) return kNameControlByte;
      if (ReservedCharacter(c.character)) return kNameReservedByte;
      char encoded[3];
      size_t size = c.length;
      if (policy.raw_names)
        memcpy(encoded, bytes + at, size);
      else
        size = PutUtf8(c.character, encoded);
      if (written + size > kMaxPathBytes) return kNameTooLong;
      memcpy(out->text + written, encoded, size);
      written += size;
      if (written - start > kMaxComponentBytes) return kNameComponentTooLong;
      latin[characters++] = c.character < 0x100 ? (char)c.character : '\x01';
      last = c.character;
      at += c.length;
    }
    latin[characters] = '\0';
    const NameVerdict verdict = CheckComponent(latin, characters, last);
    if (verdict != kNameAccepted) return verdict;
    if (at == length) break;
    ++at;
  }
  out->text[written] = '\0';
  out->length = (uint16_t)written;
  if (policy.flat && out->count > 1) {
    const uint16_t start = out->starts[out->count - 1];
    out->length = (uint16_t)(written - start);
    memmove(out->text, out->text + start, out->length + 1u);
    out->starts[0] = 0;
    out->count = 1;
  }
  return kNameAccepted;
}

} // namespace

NameVerdict MakeSafePath(const char* name, uint32_t length, const NamePolicy& policy,
                         SafePath* out) {
  return SafePathOf<true>(name, length, policy, out);
}

NameVerdict MakeSafePathByCharacter(const char* name, uint32_t length, const NamePolicy& policy,
                                    SafePath* out) {
  return SafePathOf<false>(name, length, policy, out);
}

// The name policy: destination bytes to components that every system writes as named.
#include "yat/paths.h"

#include <string.h>

#include "system/names.h"
#include "yat/encoding.h"

namespace {

bool DriveLetter(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '!';
}

bool ReservedByte(unsigned char c) { return c != 0 && strchr("/:<>\"|?*", c) != nullptr; }

// Checks one component of the stored bytes.
NameVerdict CheckComponent(const unsigned char* bytes, size_t length) {
  if (length == 0) return kNameEmptyComponent;
  if ((length == 1 && bytes[0] == '.') || (length == 2 && bytes[0] == '.' && bytes[1] == '.'))
    return kNameDotComponent;
  for (size_t i = 0; i < length; ++i) {
    if (bytes[i] < 0x20) return kNameControlByte;
    if (ReservedByte(bytes[i])) return kNameReservedByte;
  }
  if (bytes[length - 1] == '.' || bytes[length - 1] == ' ') return kNameTrailingDotOrSpace;
  // A device name has at most seven bytes before its first dot; longer components have
  // more than that before their first dot, or a dot early enough to fit.
  char name[kMaxComponentBytes + 1];
  if (length > kMaxComponentBytes) return kNameComponentTooLong;
  memcpy(name, bytes, length);
  name[length] = '\0';
  if (WindowsDeviceName(name)) return kNameDeviceName;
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
  case kNameReservedByte: return "has one of / : < > \" | ? * in a component";
  case kNameDeviceName: return "has a Windows device name as a component";
  case kNameTrailingDotOrSpace: return "has a component that ends in a dot or a space";
  case kNameComponentTooLong: return "has a component longer than 255 bytes";
  case kNameTooManyComponents: return "has more than 64 components";
  case kNameTooLong: return "is longer than 4096 bytes";
  }
  return "";
}

NameVerdict MakeSafePath(const char* name, uint32_t length, const NamePolicy& policy,
                         SafePath* out) {
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(name);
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
  for (;;) {
    size_t end = at;
    while (end < length && bytes[end] != '\\') ++end;
    const NameVerdict verdict = CheckComponent(bytes + at, end - at);
    if (verdict != kNameAccepted) return verdict;
    if (out->count == kMaxComponents) return kNameTooManyComponents;
    if (out->count > 0) {
      if (written + 1 > kMaxPathBytes) return kNameTooLong;
      out->text[written++] = '/';
    }
    out->starts[out->count++] = (uint16_t)written;
    const size_t start = written;
    for (size_t i = at; i < end; ++i) {
      char encoded[3];
      const size_t size = policy.raw_names ? (encoded[0] = (char)bytes[i], 1)
                                           : PutUtf8(Windows1252Character(bytes[i]), encoded);
      if (written + size > kMaxPathBytes) return kNameTooLong;
      memcpy(out->text + written, encoded, size);
      written += size;
    }
    if (written - start > kMaxComponentBytes) return kNameComponentTooLong;
    if (end == length) break;
    at = end + 1;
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

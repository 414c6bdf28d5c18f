// Messages on standard error, each one line, shown as a terminal can show them.
#include "yat/messages.h"

#include <getopt.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "system/terminal.h"
#include "yat/console.h"
#include "yat/encoding.h"
#include "yat/output.h"
#include "yat/platform.h"
#include "yat/yat.h"

namespace {

// How standard error shows the bytes of a message (a package's names among them).
NameForm ErrorForm() {
  static int form = -1; // decided once per process
  // Standard error sent to a file or pipe gets the bytes raw; whether the terminal takes UTF-8 is
  // asked only when there is one.
  if (form < 0)
    form = !StandardErrorIsTerminal() ? kNamesRaw
           : TerminalTakesUtf8()      ? kNamesTerminalUtf8
                                      : kNamesTerminal8Bit;
  return (NameForm)form;
}

// A control character as a backslash escape, as GNU tools quote names in messages:
// \n, \t and the like, else three octal digits (\033). Returns the bytes written.
size_t PutEscape(unsigned char byte, char* out) {
  static const char kLetters[] = "abtnvfr"; // 0x07 to 0x0D
  out[0] = '\\';
  if (byte >= 0x07 && byte <= 0x0D) {
    out[1] = kLetters[byte - 0x07];
    return 2;
  }
  out[1] = (char)('0' + (byte >> 6));
  out[2] = (char)('0' + ((byte >> 3) & 7));
  out[3] = (char)('0' + (byte & 7));
  return 4;
}

// The length of the valid UTF-8 sequence of two to four bytes at text, or 0.
size_t Utf8Sequence(const unsigned char* text, size_t size) {
  const unsigned char lead = text[0];
  const size_t length = lead >= 0xC2 && lead <= 0xDF   ? 2
                        : lead >= 0xE0 && lead <= 0xEF ? 3
                        : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                       : 0;
  if (length == 0 || length > size) return 0;
  for (size_t i = 1; i < length; ++i)
    if ((text[i] & 0xC0) != 0x80) return 0;
  return length;
}

// A package's path is the user's text, not the package's: on a UTF-8 terminal one that
// is UTF-8 is shown as it is, as a file gets it (its controls escaped), and only other
// bytes are decoded as a package's names are.
NameForm PathForm(const char* path, size_t size) {
  const NameForm form = ErrorForm();
  if (form != kNamesTerminalUtf8) return form;
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(path);
  for (size_t i = 0; i < size; ++i) {
    if (bytes[i] < 0x80) continue;
    const size_t sequence = Utf8Sequence(bytes + i, size - i);
    if (sequence == 0) return form;
    i += sequence - 1;
  }
  return kNamesRaw;
}

} // namespace

size_t ShowMessage(NameForm form, const char* text, size_t size, char* shown) {
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text);
  size_t used = 0;
  for (size_t i = 0; i < size; ++i) {
    const unsigned char byte = bytes[i];
    if (byte < 0x80 && TerminalControl(byte)) {
      used += PutEscape(byte, shown + used);
    } else if (byte < 0x80) {
      shown[used++] = (char)byte;
    } else if (form == kNamesTerminalUtf8) {
      const uint32_t character = Windows1252Character(byte);
      used += TerminalControl(character) ? PutEscape(byte, shown + used)
                                         : PutUtf8(character, shown + used);
    } else if (form == kNamesTerminal8Bit) {
      // An 8-bit terminal takes every byte from 0x80 to 0x9F as a control.
      if (TerminalControl(byte))
        used += PutEscape(byte, shown + used);
      else
        shown[used++] = (char)byte;
    } else {
      // To a file or a pipe the bytes go as they are, save those that a reader could
      // take as a C1 control: one of 0x80 to 0x9F outside a UTF-8 character (a
      // windows-1252 name's), and a C1 control in UTF-8.
      const size_t sequence = Utf8Sequence(bytes + i, size - i);
      if (sequence == 2 && byte == 0xC2 && TerminalControl(bytes[i + 1])) {
        used += PutEscape(byte, shown + used);
        used += PutEscape(bytes[++i], shown + used);
      } else if (sequence > 0) {
        memcpy(shown + used, bytes + i, sequence);
        used += sequence;
        i += sequence - 1;
      } else if (TerminalControl(byte)) {
        used += PutEscape(byte, shown + used);
      } else {
        shown[used++] = (char)byte;
      }
    }
  }
  return used;
}

namespace {

// A line of at most about 4 KiB: a name of megabytes is cut short in a message. Every
// control character in it is escaped, wherever it goes, so that a message is one line
// and a name can neither forge another nor send the terminal a sequence.
void SayLine(const char* lead, const char* about, const char* format, va_list args,
             const char* tail) {
  char text[4096];
  int length = vsnprintf(text, sizeof text, format, args);
  if (length < 0) length = 0;
  if ((size_t)length >= sizeof text) length = (int)sizeof text - 1;
  // The line in one piece, for a console whole: lead and tail are short texts of our
  // own, the package's path is the user's, the rest may hold a package's names.
  char line[128 + 2 * kShownPerByte * sizeof text + 2 + 128];
  size_t used = 0;
  const size_t lead_length = strlen(lead) < 128 ? strlen(lead) : 128;
  memcpy(line, lead, lead_length);
  used += lead_length;
  if (about != nullptr) {
    const size_t size = strlen(about) < sizeof text ? strlen(about) : sizeof text;
    used += ShowMessage(PathForm(about, size), about, size, line + used);
    memcpy(line + used, ": ", 2);
    used += 2;
  }
  used += ShowMessage(ErrorForm(), text, (size_t)length, line + used);
  const size_t tail_length = strlen(tail) < 127 ? strlen(tail) : 127;
  memcpy(line + used, tail, tail_length);
  used += tail_length;
  line[used++] = '\n';
  fflush(stdout);
  WriteErrorText(line, used);
}

} // namespace

void Say(const char* format, ...) {
  va_list args;
  va_start(args, format);
  SayLine("yat: ", nullptr, format, args, "");
  va_end(args);
}

void SayAbout(const char* package, const char* format, ...) {
  va_list args;
  va_start(args, format);
  SayLine("yat: ", package, format, args, "");
  va_end(args);
}

// For "list" the message opens with "yat list: " and ends with "; see 'yat list --help'"; for null
// the command and its blank drop out of both.
int UsageError(const char* command, const char* format, ...) {
  char lead[64];
  char tail[64];
  snprintf(lead, sizeof lead, "yat%s%s: ", command != nullptr ? " " : "",
           command != nullptr ? command : "");
  snprintf(tail, sizeof tail, "; see 'yat%s%s --help'", command != nullptr ? " " : "",
           command != nullptr ? command : "");
  va_list args;
  va_start(args, format);
  SayLine(lead, nullptr, format, args, tail);
  va_end(args);
  return kYatUsage;
}

int RefuseCombination(const char* command, const char* first, const char* second) {
  return UsageError(command, "cannot combine %s and %s", first, second);
}

int OptionError(const char* command, int result, char** argv, const struct option* longs) {
  const char* word = optind > 0 ? argv[optind - 1] : "";
  if (strncmp(word, "--", 2) != 0) {
    if (optopt > 0x20 && optopt < 0x7F) {
      if (result == ':') return UsageError(command, "option '-%c' needs a value", optopt);
      return UsageError(command, "unknown option '-%c'", optopt);
    }
    return UsageError(command, "unknown option '%s'", word);
  }
  // A long option as typed, without a value given with '='.
  const char* name = word + 2;
  const size_t length = strcspn(name, "=");
  const int shown = length > 64 ? 64 : (int)length;
  int prefixed = 0;
  char candidates[512] = "";
  for (const struct option* o = longs; o != nullptr && o->name != nullptr; ++o) {
    if (strncmp(o->name, name, length) != 0) continue;
    const size_t used = strlen(candidates);
    snprintf(candidates + used, sizeof candidates - used, "%s'--%s'", used > 0 ? " " : "", o->name);
    if (o->name[length] == '\0') {
      if (result == ':') return UsageError(command, "option '--%s' needs a value", o->name);
      if (name[length] == '=' && o->has_arg == no_argument)
        return UsageError(command, "option '--%s' takes no value", o->name);
    }
    ++prefixed;
  }
  if (result == ':') return UsageError(command, "option '--%.*s' needs a value", shown, name);
  // As GNU getopt says it: the options the abbreviation could be.
  if (prefixed > 1)
    return UsageError(command, "ambiguous option '--%.*s'; possibilities: %s", shown, name,
                      candidates);
  return UsageError(command, "unknown option '--%.*s'", shown, name);
}

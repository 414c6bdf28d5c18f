// Messages on standard error, each one line, shown as a terminal can show them.
#include "yat/messages.h"

#include <getopt.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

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

// A line of at most about 4 KiB: a name of megabytes is cut short in a message.
void SayLine(const char* lead, const char* about, const char* format, va_list args,
             const char* tail) {
  char text[4096];
  int length = vsnprintf(text, sizeof text, format, args);
  if (length < 0) length = 0;
  // vsnprintf returns the length the whole text would have had: for one of 5000 bytes that is
  // 5000, though only 4095 were stored. Without the cut ShowName would read past the buffer.
  if ((size_t)length >= sizeof text) length = (int)sizeof text - 1;
  // Three bytes of room for each byte of input. The path is cut to the size of text below because
  // it shares this buffer.
  char shown[3 * sizeof text];
  fflush(stdout);
  // The lead and tail skip ShowName, so they should hold only the program's own words; anything
  // from a package or the user belongs in about or the arguments.
  fputs(lead, stderr);
  if (about != nullptr) {
    const size_t size = strlen(about) < sizeof text ? strlen(about) : sizeof text;
    fwrite(shown, 1, ShowName(ErrorForm(), about, size, shown), stderr);
    fputs(": ", stderr);
  }
  fwrite(shown, 1, ShowName(ErrorForm(), text, (size_t)length, shown), stderr);
  fputs(tail, stderr);
  fputc('\n', stderr);
  fflush(stderr);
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

// Works out from the typed word and the option table what getopt_long disliked, as its result
// alone is only '?' or ':'.
int OptionError(const char* command, int result, char** argv, const struct option* longs) {
  const char* word = optind > 0 ? argv[optind - 1] : "";
  if (strncmp(word, "--", 2) != 0) {
    // Only printable ASCII is shown as a single character. Another byte may be one part of a
    // longer character, so then the whole word is shown.
    if (optopt > 0x20 && optopt < 0x7F) {
      if (result == ':') return UsageError(command, "option '-%c' needs a value", optopt);
      return UsageError(command, "unknown option '-%c'", optopt);
    }
    return UsageError(command, "unknown option '%s'", word);
  }
  // A long option as typed, without a value given with '='.
  const char* name = word + 2;
  // For "--language=french" this is 8, so the value stays out of the comparison and the message.
  const size_t length = strcspn(name, "=");
  const int shown = length > 64 ? 64 : (int)length;
  int prefixed = 0;
  for (const struct option* o = longs; o != nullptr && o->name != nullptr; ++o) {
    if (strncmp(o->name, name, length) != 0) continue;
    // The table's name ends where the typed one does, so it was given in full and the message can
    // be exact: "--json=1" is told that --json takes no value.
    if (o->name[length] == '\0') {
      if (result == ':') return UsageError(command, "option '--%s' needs a value", o->name);
      if (name[length] == '=' && o->has_arg == no_argument)
        return UsageError(command, "option '--%s' takes no value", o->name);
    }
    ++prefixed;
  }
  // Reached by an abbreviation such as "--language-i" without its value. With a '?' the count
  // decides: "--lan" begins both language and language-index and is ambiguous, while a count of 0
  // or 1 is reported as unknown.
  if (result == ':') return UsageError(command, "option '--%.*s' needs a value", shown, name);
  if (prefixed > 1) return UsageError(command, "ambiguous option '--%.*s'", shown, name);
  return UsageError(command, "unknown option '--%.*s'", shown, name);
}

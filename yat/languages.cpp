// The EPOC language codes and the choice of a package's language.
#include "yat/languages.h"

#include <stdio.h>
#include <string.h>

#include "package/folding.h"
#include "yat/open.h"

namespace {

// Indexed by code.
const char* const kLanguageNames[] = {"Test",
                                      "English",
                                      "French",
                                      "German",
                                      "Spanish",
                                      "Italian",
                                      "Swedish",
                                      "Danish",
                                      "Norwegian",
                                      "Finnish",
                                      "American English",
                                      "Swiss French",
                                      "Swiss German",
                                      "Portuguese",
                                      "Turkish",
                                      "Icelandic",
                                      "Russian",
                                      "Hungarian",
                                      "Dutch",
                                      "Belgian Flemish",
                                      "Australian English",
                                      "Belgian French",
                                      "Austrian German",
                                      "New Zealand English",
                                      "International French",
                                      "Czech",
                                      "Slovak",
                                      "Polish",
                                      "Slovenian",
                                      "Taiwan Chinese",
                                      "Hong Kong Chinese",
                                      "PRC Chinese",
                                      "Japanese",
                                      "Thai"};
// 34 names, so the named codes run from 0 (Test) to 33 (Thai). A new name must go at the end,
// because the position in the table is the code.
const uint16_t kNamedCodes = sizeof kLanguageNames / sizeof kLanguageNames[0];

// ASCII only. Hyphen and space compare equal, so a name can be typed as one shell word:
// american-english matches "American English".
unsigned char FoldForName(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return (unsigned char)(c + ('a' - 'A'));
  if (c == '-') return ' ';
  return c;
}

bool SameLanguageName(const char* typed, const char* name) {
  for (; *typed != '\0' && *name != '\0'; ++typed, ++name)
    if (FoldForName((unsigned char)*typed) != FoldForName((unsigned char)*name)) return false;
  // Both must end together, or "Swiss" would match "Swiss French".
  return *typed == '\0' && *name == '\0';
}

// A decimal number of at most five digits, nothing else; false otherwise.
bool ParseDecimal(const char* text, uint32_t* value) {
  // Five digits reach at most 99999, so the sum below cannot overflow; callers still check the
  // 16-bit limit. Leading zeros count as digits: 00002 is 2, but 000002 is refused.
  if (*text == '\0' || strlen(text) > 5) return false;
  uint32_t number = 0;
  for (const char* c = text; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9') return false;
    number = number * 10 + (uint32_t)(*c - '0');
  }
  *value = number;
  return true;
}

// The package's languages as "German (3), English (1)", cut short with "..." when long.
void ListLanguages(const Package* package, char* text, size_t size) {
  size_t used = 0;
  text[0] = '\0';
  for (uint16_t i = 0; i < package->language_count; ++i) {
    // The two extra bytes hold the ", " that precedes every language but the first, so
    // FormatLanguage still gets its full kLanguageTextSize after it.
    char one[kLanguageTextSize + 2];
    snprintf(one, sizeof one, "%s", i > 0 ? ", " : "");
    FormatLanguage(package->languages[i], one + strlen(one), kLanguageTextSize);
    const size_t length = strlen(one);
    if (used + length + 4 >= size) {
      snprintf(text + used, size - used, ", ...");
      return;
    }
    // The extra byte is the terminating NUL, so text is a complete string after each pass and the
    // next language overwrites that NUL.
    memcpy(text + used, one, length + 1);
    used += length;
  }
}

} // namespace

// Returns nullptr for a code past the table, which a package may still carry; FormatLanguage and
// LanguageFolder then fall back to the number.
const char* LanguageName(uint16_t code) {
  return code < kNamedCodes ? kLanguageNames[code] : nullptr;
}

// By hand, cut short as snprintf cuts: info labels each data length of every entry with
// its language.
void FormatLanguage(uint16_t code, char* text, size_t size) {
  // With no room at all, even the closing NUL would be written out of bounds.
  if (size == 0) return;
  size_t at = 0;
  const auto put = [&](const char* part) {
    // Stops one byte short of size, which keeps a place for the NUL.
    for (; *part != '\0' && at + 1 < size; ++part) text[at++] = *part;
  };
  // The largest code, 65535, needs five digits and the NUL. The digits are filled from the end
  // backwards: 42 puts '2' at index 6 and '4' at index 5, and first ends at 5.
  char digits[8];
  size_t first = sizeof digits - 1;
  digits[first] = '\0';
  unsigned value = code;
  // The body runs before the test so that code 0 gives "0" and not an empty text.
  do {
    digits[--first] = (char)('0' + value % 10);
    value /= 10;
  } while (value != 0);
  const char* name = LanguageName(code);
  if (name != nullptr) {
    put(name);
    put(" (");
    put(digits + first);
    put(")");
  } else {
    put("code ");
    put(digits + first);
  }
  text[at] = '\0';
}

// The index of the matching name is the code: french gives 2. *code is left alone when nothing
// matches.
bool LanguageCodeOfName(const char* name, uint16_t* code) {
  for (uint16_t i = 0; i < kNamedCodes; ++i) {
    if (SameLanguageName(name, kLanguageNames[i])) {
      *code = i;
      return true;
    }
  }
  return false;
}

// The choice when no option is given; ResolveLanguage turns it into position 0 and reads neither
// the code nor the index.
LanguageChoice FirstLanguage() { return {kLanguageFirst, 0, 0}; }

namespace {

bool ParseLanguageCode(const char* value, bool allow_all, LanguageChoice* choice, char* why,
                       size_t why_size) {
  uint32_t number = 0;
  // Where all is not allowed, the word falls through to the name look-up and is refused there as
  // an unknown language.
  if (allow_all && SameLanguageName(value, "all")) {
    *choice = {kLanguageAll, 0, 0};
    return true;
  }
  // No name in the table starts with a digit, so the first character settles which form was meant,
  // and 2x is reported as a bad number. A number without a name, such as 40, is accepted: whether
  // the package has it is for ResolveLanguage to find out.
  if (value[0] >= '0' && value[0] <= '9') {
    if (!ParseDecimal(value, &number) || number > 0xFFFF) {
      snprintf(why, why_size,
               "invalid language code '%.64s' (use a number from 0 to 65535 or a name such as "
               "french)",
               value);
      return false;
    }
    *choice = {kLanguageByCode, (uint16_t)number, 0};
    return true;
  }
  uint16_t code = 0;
  if (!LanguageCodeOfName(value, &code)) {
    snprintf(why, why_size,
             "unknown language '%.64s' (an EPOC language code, such as 2, or its name, such as "
             "french or american-english)",
             value);
    return false;
  }
  *choice = {kLanguageByCode, code, 0};
  return true;
}

bool ParseLanguageIndex(const char* value, LanguageChoice* choice, char* why, size_t why_size) {
  uint32_t number = 0;
  // Indexes count from 1. Refusing 0 here is what lets ResolveLanguage subtract 1 without wrapping
  // round.
  if (!ParseDecimal(value, &number) || number == 0 || number > 0xFFFF) {
    snprintf(why, why_size, "invalid language index '%.64s' (use a number from 1 to 65535)", value);
    return false;
  }
  *choice = {kLanguageByIndex, 0, number};
  return true;
}

} // namespace

// Appends to the message already in why, which must be NUL-terminated within why_size. If the
// package does not open, the message stays as it was.
void AddLanguagesOfPackage(const char* path, char* why, size_t why_size) {
  OpenedPackage opened;
  PackageTrouble trouble;
  if (!OpenPackage(path, &opened, &trouble)) return;
  char languages[kLanguageWhySize / 2];
  // The list is copied into a local buffer while the package is still open.
  ListLanguages(opened.package, languages, sizeof languages);
  ClosePackage(&opened);
  const size_t used = strlen(why);
  snprintf(why + used, why_size - used, "; the languages of %.128s: %s", path, languages);
}

LanguageOptions NoLanguageOptions() { return {FirstLanguage(), false, false}; }

// Call it once per option with the same options, whose flags remember the kinds seen so far.
// Repeating one kind replaces the earlier choice; mixing the two kinds gives kLanguageBoth, in
// either order and without a text in why. An invalid value leaves choice and flags unchanged.
LanguageTake TakeLanguageOption(LanguageOptions* options, bool by_index, const char* value,
                                bool allow_all, char* why, size_t why_size) {
  const bool parsed = by_index
                          ? ParseLanguageIndex(value, &options->choice, why, why_size)
                          : ParseLanguageCode(value, allow_all, &options->choice, why, why_size);
  if (!parsed) return kLanguageInvalid;
  (by_index ? options->by_index : options->by_code) = true;
  return options->by_code && options->by_index ? kLanguageBoth : kLanguageTaken;
}

// Turns the choice into a zero-based position in the package's languages. Use *position only after
// true: a code listed twice sets it and still fails. The messages start with a verb, so the caller
// has to supply the subject.
bool ResolveLanguage(const Package* package, const LanguageChoice* choice, uint16_t* position,
                     char* why, size_t why_size) {
  char languages[kLanguageWhySize / 2];
  char name[kLanguageTextSize];
  switch (choice->ask) {
  case kLanguageFirst: *position = 0; return true;
  case kLanguageByIndex:
    if (choice->index <= package->language_count) {
      *position = (uint16_t)(choice->index - 1);
      return true;
    }
    ListLanguages(package, languages, sizeof languages);
    snprintf(why, why_size, "has %u languages, so none at index %u: %s",
             (unsigned)package->language_count, (unsigned)choice->index, languages);
    return false;
  case kLanguageByCode: {
    uint32_t found = 0;
    // Goes on past the first match to count repeats, since a code listed twice is ambiguous: with
    // languages 3, 1, 3, code 3 is found twice and refused, while code 1 gives position 1.
    for (uint16_t i = 0; i < package->language_count; ++i) {
      if (package->languages[i] != choice->code) continue;
      if (found++ == 0) *position = i;
    }
    FormatLanguage(choice->code, name, sizeof name);
    if (found == 1) return true;
    if (found > 1) {
      snprintf(why, why_size,
               "lists %s %u times among its languages; choose one with --language-index", name,
               (unsigned)found);
      return false;
    }
    ListLanguages(package, languages, sizeof languages);
    snprintf(why, why_size, "has no language %s: its languages are %s", name, languages);
    return false;
  }
  // Falls to the refusal below, as all has no single position.
  case kLanguageAll: break;
  }
  snprintf(why, why_size, "needs one language here, not all");
  return false;
}

void DescribeVariant(const Package* package, const FileEntry* entry, uint32_t variant, char* text,
                     size_t size) {
  // Without the bit the entry's data belongs to no one language, and variant is not read. With it,
  // variant indexes the package's languages and must be below language_count.
  if ((entry->multi & kMultiBit) == 0) {
    snprintf(text, size, "the data");
    return;
  }
  char language[kLanguageTextSize];
  FormatLanguage(package->languages[variant], language, sizeof language);
  snprintf(text, size, "the data of %s", language);
}

// position must be below language_count. Spaces become hyphens, so a folder has the form that
// LanguageCodeOfName accepts; a code without a name gives its number.
void LanguageFolder(const Package* package, uint16_t position, char* name, size_t size) {
  const uint16_t code = package->languages[position];
  const char* known = LanguageName(code);
  if (known == nullptr)
    snprintf(name, size, "%u", (unsigned)code);
  else
    snprintf(name, size, "%s", known);
  for (char* c = name; *c != '\0'; ++c) *c = *c == ' ' ? '-' : (char)FoldAsciiLetter(*c);
  // A code the table lists twice gets the folder of its position from then on.
  for (uint16_t i = 0; i < position; ++i)
    if (package->languages[i] == code) {
      const size_t used = strlen(name);
      // Only earlier positions are compared, so the first keeps the bare name: with languages 3,
      // 1, 3, position 0 gives german and position 2 gives german-3. The suffix counts from 1, as
      // --language-index does.
      snprintf(name + used, size - used, "-%u", (unsigned)position + 1);
      break;
    }
}

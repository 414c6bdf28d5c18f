// EPOC language codes, their names, and the language a command works in.
//
// A package carries a table of language codes; every name table, and the data of every
// record with the multi bit, holds one entry per language in that order. The user asks
// for a language by code or name (--language) or by its position in the table
// (--language-index, from 1); nothing asked means the first language.
#ifndef YAT_YAT_LANGUAGES_H
#define YAT_YAT_LANGUAGES_H

#include <stddef.h>
#include <stdint.h>

#include "package/loader.h"

// The EPOC name of a language code ("French" for 2), or null for a code without one.
const char* LanguageName(uint16_t code);
// "French (2)" for a named code, "code 99" for any other; ends in a zero within size.
void FormatLanguage(uint16_t code, char* text, size_t size);
// The code of a language name: case-insensitive, a hyphen standing for a space
// ("american-english", "American English"); false for no such name.
bool LanguageCodeOfName(const char* name, uint16_t* code);

enum LanguageAsk {
  kLanguageFirst,   // nothing asked: the package's first language
  kLanguageByCode,  // --language, by code or name
  kLanguageByIndex, // --language-index N
  kLanguageAll      // --language all (extract only)
};

struct LanguageChoice {
  LanguageAsk ask;
  uint16_t code;  // kLanguageByCode
  uint32_t index; // kLanguageByIndex, from 1
};

// A choice of nothing asked: the first language.
LanguageChoice FirstLanguage();

// The pair of options that choose a language, --language L and --language-index N, as
// every command that takes them parses them: one of the two at most, the last value of
// it counting.
struct LanguageOptions {
  LanguageChoice choice; // FirstLanguage() when neither came
  bool by_code;          // --language came
  bool by_index;         // --language-index came
};
LanguageOptions NoLanguageOptions();

// Takes the value of --language (by_index false: a decimal code from 0 to 65535, a name,
// or with allow_all the word "all") or of --language-index (by_index true: a decimal
// from 1 to 65535). kLanguageTaken, kLanguageInvalid with the reason in why, or
// kLanguageBoth when the other one of the pair came too.
enum LanguageTake { kLanguageTaken, kLanguageInvalid, kLanguageBoth };
LanguageTake TakeLanguageOption(LanguageOptions* options, bool by_index, const char* value,
                                bool allow_all, char* why, size_t why_size);

// Where a choice lands in a package's language table: true with *position (from 0),
// or false with the reason for the package ("has no language French (2); its languages
// are German (3), English (1)", "lists French (2) twice; choose one with
// --language-index"). kLanguageAll cannot be resolved to one position.
bool ResolveLanguage(const Package* package, const LanguageChoice* choice, uint16_t* position,
                     char* why, size_t why_size);

// The variant of an entry that a language position gives: that position for a record
// with the multi bit, the record's one variant otherwise.
inline uint16_t VariantForLanguage(const FileEntry* entry, uint16_t position) {
  return (entry->multi & kMultiBit) ? position : 0;
}

// After the reason that --language cannot be parsed: the languages of the package at
// path ("; the languages of demo.yat: English (1), French (2)"), appended to why when
// it can be read, so that the user sees what to ask for.
void AddLanguagesOfPackage(const char* path, char* why, size_t why_size);

enum { kLanguageTextSize = 32, kLanguageWhySize = 512 };

// The folder of the language at position under --language all: its name as --language
// takes it ("english", "swiss-french", "1234" for a code without one), with "-N" (its
// position from 1) for a code that the table lists again.
void LanguageFolder(const Package* package, uint16_t position, char* name, size_t size);

// "the data of French (2)" for a variant of a record with one per language, "the data"
// for the one variant of any other; ends in a zero within size.
void DescribeVariant(const Package* package, const FileEntry* entry, uint32_t variant, char* text,
                     size_t size);

#endif

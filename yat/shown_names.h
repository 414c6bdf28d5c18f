// A package's names as an output's form shows them, decoded from the package's code
// page.
#ifndef YAT_YAT_SHOWN_NAMES_H
#define YAT_YAT_SHOWN_NAMES_H

#include <stddef.h>

#include "yat/output.h"

struct CodePage;

// The bytes of a name as form shows them, decoded from page (null: windows-1252), into
// shown, which holds 3 * size bytes. Decoded forms never show a control character nor
// a byte the page cannot decode: each is one '?'. Returns the bytes written.
size_t ShowNameIn(NameForm form, const CodePage* page, const char* name, size_t size, char* shown);

// How many of the first size bytes of a name make whole characters of page, at most
// limit (at least 1 when size is): where a long name may be cut into pieces.
size_t WholeCharacters(const CodePage* page, const char* name, size_t size, size_t limit);

#endif

// A package's names as an output's form shows them, decoded from the package's code
// page; and the paths of the command line, which are the system's own text.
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

// A path as form shows it, into shown (3 * size bytes): valid UTF-8 as it is in the
// decoded form (controls as '?'), other bytes as a name of windows-1252.
size_t ShowPath(NameForm form, const char* path, size_t size, char* shown);

#endif

// The name policy of yat extract: what an entry's destination bytes become below the
// folder the files go to, or why they are refused. One pure function, the same on every
// system, so that test, --dry-run, the fuzz target and the writing agree.
//
// A destination is a backslash-separated EPOC path: an optional drive ("c:", "!:" for
// the drive chosen at install), then folders and a file name. The drive and any leading
// backslashes are dropped (as tar drops a leading '/'), or the drive becomes the first
// folder with keep_drive. Every component must be a name that every system can write
// as one file of its folder: the Windows rules hold everywhere, since packages go onto
// FAT cards and shares.
#ifndef YAT_YAT_PATHS_H
#define YAT_YAT_PATHS_H

#include <stddef.h>
#include <stdint.h>

struct CodePage;

enum {
  kMaxComponentBytes = 255, // one component, as written
  kMaxComponents = 64,
  kMaxPathBytes = 4096 // the whole relative path, as written, separators included
};

struct NamePolicy {
  bool keep_drive;    // the drive as the first folder
  char install_drive; // the folder that "!:" (and a name without a drive) goes to
  bool raw_names;     // the bytes as stored, not decoded to UTF-8
  bool flat;          // the last component alone (every component is still checked)
  // What the bytes are decoded from (null: windows-1252); names are split into
  // components and checked as decoded, with raw_names too.
  const CodePage* code_page;
};

enum NameVerdict {
  kNameAccepted,
  kNameEmpty,      // no destination at all: the entry names no file (skipped, no failure)
  kNameNoFile,     // a drive or backslashes and nothing else
  kNameZeroInside, // the stored length runs past a zero byte
  kNameEmptyComponent,
  kNameDotComponent, // "." or ".."
  kNameControlByte,  // a control character: below 0x20, DEL, or C1 as decoded
  kNameUndecodable,  // bytes that the code page gives no character
  kNameReservedByte, // one of / : < > " | ? *
  kNameDeviceName,   // CON, NUL, COM1, ... with or without an extension
  kNameTrailingDotOrSpace,
  kNameComponentTooLong,
  kNameTooManyComponents,
  kNameTooLong
};

// Why a name is refused, as the messages say it ("" for kNameAccepted).
const char* NameVerdictText(NameVerdict verdict);

struct SafePath {
  // The drive the name was meant for, A to Z folded: a letter, or '!' for the install
  // drive and for a name without one. Entries of different drives that meet at one path
  // are warned about.
  char drive;
  uint16_t count;                  // components
  uint16_t length;                 // bytes of text
  uint16_t starts[kMaxComponents]; // where each component starts in text
  // The components as written on disk (UTF-8, or the stored bytes with raw_names),
  // each ended by '/' except the last, which ends with a zero byte.
  char text[kMaxPathBytes + 1];
};

// Maps the length bytes of a destination to a safe relative path. *out is complete
// only for kNameAccepted.
NameVerdict MakeSafePath(const char* bytes, uint32_t length, const NamePolicy& policy,
                         SafePath* out);
// The same, every character decoded, the bytes below 0x80 too: what MakeSafePath's
// shortcut for them must agree with, byte for byte.
NameVerdict MakeSafePathByCharacter(const char* bytes, uint32_t length, const NamePolicy& policy,
                                    SafePath* out);

#endif

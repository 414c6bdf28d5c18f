// How the programs compare the names of a package: the letters A to Z without regard to
// case and every other byte as it is, with no locale, as velkat finds an entry by name
// and as yat folds the paths it writes.
#ifndef YAT_PACKAGE_FOLDING_H
#define YAT_PACKAGE_FOLDING_H

#include <stddef.h>

// A to Z as a to z, every other byte as it is.
inline unsigned char FoldAsciiLetter(unsigned char c) {
  return (c >= 'A' && c <= 'Z') ? (unsigned char)(c + ('a' - 'A')) : c;
}

// Equal when the lengths are and every byte is after FoldAsciiLetter.
inline bool SameName(const char* a, const char* b) {
  const unsigned char* x = reinterpret_cast<const unsigned char*>(a);
  const unsigned char* y = reinterpret_cast<const unsigned char*>(b);
  for (; *x != 0 && *y != 0; ++x, ++y)
    if (FoldAsciiLetter(*x) != FoldAsciiLetter(*y)) return false;
  return *x == *y;
}

// The same for two names of length bytes each.
inline bool SameFoldedBytes(const char* a, const char* b, size_t length) {
  for (size_t i = 0; i < length; ++i)
    if (FoldAsciiLetter((unsigned char)a[i]) != FoldAsciiLetter((unsigned char)b[i])) return false;
  return true;
}

#endif

// Destinations whose base names a careless fold, hash or probe would confuse, for the
// tests of velkat's lookup and of what yat says it reaches: entry by entry, which name
// finds which entry is in tests/unit/name_index_test.cpp.
#ifndef YAT_TESTS_SUPPORT_AWKWARD_NAMES_H
#define YAT_TESTS_SUPPORT_AWKWARD_NAMES_H

#include <string>
#include <vector>

namespace support {

inline const std::vector<std::string> kAwkwardNames = {
    "c:\\a\\ReadMe.txt",
    "d:\\b\\readme.TXT", // the same name under A-Z folding: this later one wins
    "",                  // never matches, not even the empty name
    "c:\\dir\\",         // an empty base name
    "plain.dat",         // no backslash: the whole name
    "c:\\x\\\xe9t\xe9.txt",
    "c:\\x\\\xc9T\xc9.TXT", // Latin-1 capitals: 0x20 apart from the line above, not folded
    "c:\\p\\prefix_long_name_a.dat",
    "c:\\p\\prefix_long_name_b.dat",
    "c:\\p\\prefix_long_name_a.da",
    "c:\\q\\@[`{.txt", // the bytes next to A-Z and a-z, 0x20 apart but not letters
    "",                // later than the empty base name above, and still never found
};

} // namespace support

#endif

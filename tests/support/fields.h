// Where the fields of a package's tables lie, from the layout header's names: for tests
// that break one field of a built package. The builder lays packages out by its own
// literal numbers, so a test that patches through these names checks the two against
// each other.
#ifndef YAT_TESTS_SUPPORT_FIELDS_H
#define YAT_TESTS_SUPPORT_FIELDS_H

#include <stdint.h>

#include "package/layout.h"

namespace support {

// The data length and the data offset of one variant of the file record at record,
// which carries variants of each.
inline uint32_t DataLengthField(uint32_t record, uint32_t variant) {
  return record + kFileRecordFixedSize + kTableValueSize * variant;
}
inline uint32_t DataOffsetField(uint32_t record, uint32_t variants, uint32_t variant) {
  return record + kFileRecordFixedSize + kTableValueSize * (variants + variant);
}

// The length and the offset of one language's string in a name table of languages
// entries at table: the component-name table, or a requisite's past its fixed part.
inline uint32_t NameLengthField(uint32_t table, uint32_t language) {
  return table + kTableValueSize * language;
}
inline uint32_t NameOffsetField(uint32_t table, uint32_t languages, uint32_t language) {
  return table + kTableValueSize * (languages + language);
}

// A requisite record's own name table.
inline uint32_t RequisiteNames(uint32_t record) { return record + kRequisiteFixedSize; }

} // namespace support

#endif

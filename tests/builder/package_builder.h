// Writes YAT packages from a short description, for tests, fuzz seeds, benchmarks and
// the shipped example. Structures are laid out the way a package tool lays them out:
// header, language table, file records, requisites, component-name table, then the
// strings, then the file data. The layout it used is returned so that a test can break
// any field afterwards.
//
// The builder spells the record sizes and field offsets as its own literal numbers and
// does not include the layout header: it is the independent check of that header and of
// the readers built on it. Tests patch fields through the header's names
// (tests/support/fields.h), so a wrong name there shows against the builder's layout.
#ifndef YAT_TESTS_PACKAGE_BUILDER_H
#define YAT_TESTS_PACKAGE_BUILDER_H

#include <stdint.h>

#include <array>
#include <string>
#include <vector>

namespace builder {

struct File {
  uint32_t multi = 0;
  uint32_t file_type = 0;
  uint32_t detail = 0;
  std::string source;
  std::string dest;
  // One per variant: one when bit 0 of multi is clear, else one per language. Missing
  // variants are written empty; extra ones are ignored.
  std::vector<std::string> data;
};

struct Requisite {
  std::array<unsigned char, 12> fixed{};
  std::vector<std::string> names; // one per language; missing ones are empty
};

struct Description {
  std::vector<uint16_t> languages = {1};
  std::vector<File> files;
  std::vector<Requisite> requisites;
  std::vector<std::string> components; // one per language; missing ones are empty
  // Strings with the same text are written once and shared by every name that has it.
  bool share_strings = false;
  // The identifiers and zero-tested fields as a real package has them.
  uint32_t first_uid = 0x1000006D;
  uint32_t second_uid = 0x10000419;
};

// Where each structure went.
struct Layout {
  uint32_t languages = 0;
  uint32_t files = 0;
  uint32_t requisites = 0;
  uint32_t components = 0;
  std::vector<uint32_t> file_records; // position of each record's fixed part
  std::vector<uint32_t> requisite_records;
  std::vector<uint32_t> source_names; // position of each record's source name
  std::vector<uint32_t> dest_names;
  std::vector<std::vector<uint32_t>> data; // [record][variant]
};

std::vector<unsigned char> Build(const Description& description, Layout* layout = nullptr);

// A file record with the fields in record order; its source name is made from the
// destination's base name.
File MakeFile(const std::string& dest, std::vector<std::string> data, uint32_t multi = 0,
              uint32_t file_type = 0, uint32_t detail = 0);

// Number of variants that a record of this multi word carries.
uint32_t Variants(const Description& description, const File& file);

// Little-endian patches for breaking a built package.
void PutU16(std::vector<unsigned char>& bytes, uint32_t position, uint16_t value);
void PutU32(std::vector<unsigned char>& bytes, uint32_t position, uint32_t value);
uint32_t GetU32(const std::vector<unsigned char>& bytes, uint32_t position);

// A package of count files in the given number of languages, multi bit set, names of
// 30 to 60 bytes and a few bytes of data per variant: the shape of a large real one.
Description Synthetic(uint32_t count, uint16_t languages);

// Writes a package of one file whose length bytes of data are a hole at the end of the
// file: a large entry that costs no disk. The data starts right after the structures, or
// at the next multiple of align when align is above 1.
bool WriteHoleEntry(const std::string& path, const std::string& dest, uint32_t length,
                    uint32_t align = 1);

} // namespace builder

#endif

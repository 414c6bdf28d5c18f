/*
 * Turns a description of files, requisites and component names into the bytes of a package. Build
 * first adds up sizes to fix the position of every table, string and piece of data in a Layout,
 * then writes the tables from it and appends the strings and the data. Both passes must visit
 * records and variants in the same order, or the stored positions would point at the wrong bytes.
 * MakeFile and Synthetic prepare input for Build, while WriteHoleEntry patches its result before
 * writing it to disk.
 */
#include "tests/builder/package_builder.h"

#include <unistd.h>

#include <map>

#include "tests/support/files.h"

namespace builder {

namespace {

void Append(std::vector<unsigned char>& bytes, const std::string& text) {
  bytes.insert(bytes.end(), text.begin(), text.end());
}

// Strings go to one area after the tables; with sharing, equal texts share one place.
struct StringArea {
  bool share;
  // Package position of bytes[0], so that Place returns positions in the package and not in the
  // area.
  uint32_t base;
  std::vector<unsigned char> bytes;
  // Filled only when sharing; otherwise a repeated text is stored again at a new place.
  std::map<std::string, uint32_t> placed;

  uint32_t Place(const std::string& text) {
    if (share) {
      auto found = placed.find(text);
      if (found != placed.end()) return found->second;
    }
    const uint32_t at = base + (uint32_t)bytes.size();
    Append(bytes, text);
    if (share) placed[text] = at;
    return at;
  }
};

// A missing text counts as empty, so short lists still give every language or variant a length of
// 0 and a position.
std::string At(const std::vector<std::string>& texts, size_t i) {
  return i < texts.size() ? texts[i] : std::string();
}

} // namespace

uint32_t Variants(const Description& description, const File& file) {
  return (file.multi & 1u) ? (uint32_t)description.languages.size() : 1u;
}

void PutU16(std::vector<unsigned char>& bytes, uint32_t position, uint16_t value) {
  bytes.at(position) = (unsigned char)value;
  bytes.at(position + 1) = (unsigned char)(value >> 8);
}

// Lowest byte first: 0x1000006D is stored as 6D 00 00 10. A position past the end throws from at()
// instead of growing the package.
void PutU32(std::vector<unsigned char>& bytes, uint32_t position, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes.at(position + i) = (unsigned char)(value >> (8 * i));
}

uint32_t GetU32(const std::vector<unsigned char>& bytes, uint32_t position) {
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | bytes.at(position + i);
  return value;
}

std::vector<unsigned char> Build(const Description& d, Layout* layout_out) {
  Layout layout;
  const uint32_t languages = (uint32_t)d.languages.size();
  // The header takes the first 68 bytes. With one language, one single-variant file and no
  // requisites, the languages are at 68, the file record at 70, the components at 106 and the
  // strings from 114.
  uint32_t at = 68;
  layout.languages = at;
  at += 2 * languages;
  layout.files = at;
  for (const File& file : d.files) {
    layout.file_records.push_back(at);
    at += 28 + 8 * Variants(d, file);
  }
  layout.requisites = at;
  for (size_t i = 0; i < d.requisites.size(); ++i) {
    layout.requisite_records.push_back(at);
    at += 12 + 8 * languages;
  }
  layout.components = at;
  at += 8 * languages;

  // The strings start right after the component table, so at must already include all the tables
  // here.
  StringArea strings{d.share_strings, at, {}, {}};
  std::vector<std::vector<uint32_t>> requisite_names(d.requisites.size());
  std::vector<uint32_t> component_names;
  for (const File& file : d.files) {
    layout.source_names.push_back(strings.Place(file.source));
    layout.dest_names.push_back(strings.Place(file.dest));
  }
  for (size_t r = 0; r < d.requisites.size(); ++r)
    for (uint32_t l = 0; l < languages; ++l)
      requisite_names[r].push_back(strings.Place(At(d.requisites[r].names, l)));
  for (uint32_t l = 0; l < languages; ++l)
    component_names.push_back(strings.Place(At(d.components, l)));
  // The size of the string area is final only after the last Place call; the data positions depend
  // on it.
  at += (uint32_t)strings.bytes.size();

  for (const File& file : d.files) {
    std::vector<uint32_t> places;
    for (uint32_t v = 0; v < Variants(d, file); ++v) {
      places.push_back(at);
      at += (uint32_t)At(file.data, v).size();
    }
    layout.data.push_back(places);
  }

  // Covers the header and tables up to the base of the strings. Whatever is not written below
  // stays zero.
  std::vector<unsigned char> bytes(layout.components + 8 * languages, 0);
  PutU32(bytes, 4, d.first_uid);
  PutU32(bytes, 8, d.second_uid);
  PutU16(bytes, 18, (uint16_t)languages);
  PutU16(bytes, 20, (uint16_t)d.files.size());
  PutU16(bytes, 22, (uint16_t)d.requisites.size());
  PutU32(bytes, 48, layout.languages);
  PutU32(bytes, 52, layout.files);
  PutU32(bytes, 56, layout.requisites);
  PutU32(bytes, 64, layout.components);
  for (uint32_t l = 0; l < languages; ++l) PutU16(bytes, layout.languages + 2 * l, d.languages[l]);
  for (size_t i = 0; i < d.files.size(); ++i) {
    const File& file = d.files[i];
    const uint32_t record = layout.file_records[i];
    const uint32_t variants = Variants(d, file);
    PutU32(bytes, record + 0, file.multi);
    PutU32(bytes, record + 4, file.file_type);
    PutU32(bytes, record + 8, file.detail);
    PutU32(bytes, record + 12, (uint32_t)file.source.size());
    PutU32(bytes, record + 16, layout.source_names[i]);
    PutU32(bytes, record + 20, (uint32_t)file.dest.size());
    PutU32(bytes, record + 24, layout.dest_names[i]);
    for (uint32_t v = 0; v < variants; ++v) {
      // All lengths come first, then all positions: with two variants the lengths are at 28 and
      // 32, the positions at 36 and 40.
      PutU32(bytes, record + 28 + 4 * v, (uint32_t)At(file.data, v).size());
      PutU32(bytes, record + 28 + 4 * (variants + v), layout.data[i][v]);
    }
  }
  for (size_t r = 0; r < d.requisites.size(); ++r) {
    const uint32_t record = layout.requisite_records[r];
    for (int b = 0; b < 12; ++b) bytes[record + b] = d.requisites[r].fixed[b];
    for (uint32_t l = 0; l < languages; ++l) {
      PutU32(bytes, record + 12 + 4 * l, (uint32_t)At(d.requisites[r].names, l).size());
      PutU32(bytes, record + 12 + 4 * (languages + l), requisite_names[r][l]);
    }
  }
  for (uint32_t l = 0; l < languages; ++l) {
    PutU32(bytes, layout.components + 4 * l, (uint32_t)At(d.components, l).size());
    PutU32(bytes, layout.components + 4 * (languages + l), component_names[l]);
  }
  // The block ends exactly at the strings' base, so appending puts each string at the position
  // already recorded for it.
  bytes.insert(bytes.end(), strings.bytes.begin(), strings.bytes.end());
  for (const File& file : d.files)
    for (uint32_t v = 0; v < Variants(d, file); ++v) Append(bytes, At(file.data, v));
  if (layout_out != nullptr) *layout_out = layout;
  return bytes;
}

File MakeFile(const std::string& dest, std::vector<std::string> data, uint32_t multi,
              uint32_t file_type, uint32_t detail) {
  File file;
  file.multi = multi;
  file.file_type = file_type;
  file.detail = detail;
  // Without a backslash rfind gives npos, and adding 1 wraps it to 0, so the whole destination is
  // taken as the base name.
  file.source = dest.empty() ? "" : "src\\" + dest.substr(dest.rfind('\\') + 1);
  file.dest = dest;
  file.data = std::move(data);
  return file;
}

Description Synthetic(uint32_t count, uint16_t languages) {
  Description d;
  // A Description starts with language 1 in its list; without clearing, it would be there twice.
  d.languages.clear();
  for (uint16_t l = 0; l < languages; ++l) d.languages.push_back((uint16_t)(1 + l));
  for (uint16_t l = 0; l < languages; ++l) d.components.push_back("Synthetic " + std::to_string(l));
  d.files.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    File file;
    file.multi = 1;
    file.file_type = i % 5;
    file.detail = i % 3;
    // 30 to 60 bytes of destination name
    std::string stem = "c:\\apps\\syn\\f" + std::to_string(i);
    while (stem.size() < 26 + i % 31) stem += 'x';
    // The 13-byte prefix and at most 10 digits stay under 26, so the padding alone sets the
    // length: i = 30 gives 56 bytes, 60 with the extension.
    file.dest = stem + ".dat";
    file.source = "src\\file" + std::to_string(i) + ".dat";
    for (uint16_t l = 0; l < languages; ++l)
      file.data.push_back("data " + std::to_string(i) + " lang " + std::to_string(l) + "\n");
    d.files.push_back(file);
  }
  return d;
}

bool WriteHoleEntry(const std::string& path, const std::string& dest, uint32_t length,
                    uint32_t align) {
  Description d;
  // The single variant is empty, so the built package ends where its data would start.
  d.files = {MakeFile(dest, {""})};
  Layout layout;
  std::vector<unsigned char> bytes = Build(d, &layout);
  // Rounds up to a multiple of align: 131 bytes with align 512 become 512. It must precede the
  // patches, which take the final size as the data's position.
  if (align > 1) bytes.resize((bytes.size() + align - 1) / align * align, 0);
  // With one variant, its length is at offset 28 of the record and its position at 32.
  PutU32(bytes, layout.file_records[0] + 28, length);
  PutU32(bytes, layout.file_records[0] + 32, (uint32_t)bytes.size());
  return support::WriteFile(path, bytes) &&
         truncate(path.c_str(), (off_t)bytes.size() + length) == 0;
}

} // namespace builder

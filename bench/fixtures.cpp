// benchfixtures: writes the packages and peer inputs that the comparison times.
//
//   benchfixtures DIR
//   benchfixtures --odd FILE   only the package below, for the floor's check
//
// DIR/sN.yat       synthetic packages of N files in 3 languages (N = 1, 4096, 16384, 65535)
// DIR/tree/...     one plain file per entry of s65535.yat, named by its destination path
//                  with "/" for "\" and no drive colon, holding its first-language data;
//                  zip -0 makes the peers' archive of the same names from it, in the
//                  order of DIR/tree.list
// DIR/big.yat      a package with one entry of 256 MiB
// DIR/big.dat      the same 256 MiB as a plain file, for cp and for the zip member
// DIR/huge.yat     a package with one entry of 1 GiB that the file holds as a hole
// DIR/empty.yat    a package without files: the size of a run that copies nothing
// DIR/xN.yat       packages of N files of 100 bytes in one language, each base name once
//                  (N = 16384, 65535), for extracting every file
// DIR/xtreeN/...   the same N files side by side, as extracting them leaves them; tar and
//                  zip -0 make the peers' archives from them, in the order of DIR/xtreeN.list
// DIR/small/N.yat  1,000 small packages (10 files in 2 languages), for yat info --json
//                  over all of them in one run against one velkat l for each
// DIR/odd.yat      a small package of what honest ones rarely hold: base names that
//                  hide others, data that overlaps, controls, quotes, backslashes, the
//                  high bytes of windows-1252 and a zero byte in names, an empty and a
//                  folder-like destination, a language without a name, a requisite
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/builder/package_builder.h"
#include "tests/support/fields.h"
#include "tests/support/files.h"

namespace {

// 1 gives the fixed cost of a run, which the per-entry figures leave out.
const uint32_t kScaleCounts[] = {1, 4096, 16384, 65535};
const uint16_t kLanguages = 3;
const uint32_t kBigSize = 256u << 20;
const char kBigName[] = "c:\\apps\\big\\big.dat";
const uint32_t kExtractCounts[] = {16384, 65535};
const size_t kExtractSize = 100;
const uint32_t kSmallPackages = 1000;

bool MakeDirs(const std::string& path) {
  for (size_t at = 1; at <= path.size(); ++at) {
    if (at < path.size() && path[at] != '/') continue;
    const std::string prefix = path.substr(0, at);
    if (mkdir(prefix.c_str(), 0755) != 0 && errno != EEXIST) return false;
  }
  return true;
}

// c:\apps\syn\f1.dat becomes c/apps/syn/f1.dat: the peers' archives hold the same names
// in their own separator.
std::string TreePath(const std::string& dest) {
  std::string path;
  for (char c : dest) {
    if (c == ':') continue;
    path += c == '\\' ? '/' : c;
  }
  return path;
}

// Also writes dir.list, the paths in package order, for zip -@.
bool WriteTree(const std::string& dir, const builder::Description& d) {
  std::string made;
  std::string list;
  for (const builder::File& file : d.files) {
    list += TreePath(file.dest) + "\n";
    const std::string path = dir + "/" + TreePath(file.dest);
    const std::string parent = path.substr(0, path.rfind('/'));
    if (parent != made) {
      if (!MakeDirs(parent)) return false;
      made = parent;
    }
    const std::string& data = file.data.empty() ? std::string() : file.data[0];
    if (!support::WriteFile(path, data)) return false;
  }
  return support::WriteFile(dir + ".list", list);
}

// Bytes that no file system can store as holes and no peer can shortcut.
void FillChunk(std::vector<unsigned char>& chunk, uint64_t* state) {
  for (size_t i = 0; i < chunk.size(); i += 8) {
    *state ^= *state << 13;
    *state ^= *state >> 7;
    *state ^= *state << 17;
    for (int b = 0; b < 8; ++b) chunk[i + b] = (unsigned char)(*state >> (8 * b));
  }
}

// The package is built with an empty entry whose length and offset are then pointed at
// the 256 MiB appended after it, so the data never has to sit in memory twice.
bool WriteBig(const std::string& dir) {
  builder::Description d;
  builder::File file;
  file.source = "big.dat";
  file.dest = kBigName;
  d.files.push_back(file);
  d.components = {"Big"};
  builder::Layout layout;
  std::vector<unsigned char> head = builder::Build(d, &layout);
  const uint32_t record = layout.file_records[0];
  builder::PutU32(head, support::DataLengthField(record, 0), kBigSize);
  builder::PutU32(head, support::DataOffsetField(record, 1, 0), (uint32_t)head.size());

  FILE* package = fopen((dir + "/big.yat").c_str(), "wb");
  FILE* plain = fopen((dir + "/big.dat").c_str(), "wb");
  bool ok = package != nullptr && plain != nullptr &&
            fwrite(head.data(), 1, head.size(), package) == head.size();
  std::vector<unsigned char> chunk(1u << 20);
  uint64_t state = 0x9E3779B97F4A7C15ull;
  for (uint32_t done = 0; ok && done < kBigSize; done += (uint32_t)chunk.size()) {
    FillChunk(chunk, &state);
    ok = fwrite(chunk.data(), 1, chunk.size(), package) == chunk.size() &&
         fwrite(chunk.data(), 1, chunk.size(), plain) == chunk.size();
  }
  if (package != nullptr && fclose(package) != 0) ok = false;
  if (plain != nullptr && fclose(plain) != 0) ok = false;
  return ok;
}

// Names of 9 to 13 bytes, as an application's files have them; data of exactly
// kExtractSize bytes that differ from file to file.
builder::Description ExtractAll(uint32_t count) {
  builder::Description d;
  d.components = {"Extract all"};
  d.files.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    const std::string base = "file" + std::to_string(i) + ".dat";
    std::string data = "file " + std::to_string(i) + " ";
    while (data.size() < kExtractSize - 1) data += (char)('a' + (data.size() + i) % 26);
    data += '\n';
    d.files.push_back(builder::MakeFile("c:\\apps\\all\\" + base, {data}));
  }
  return d;
}

// The files of d side by side under dir, by base name, and dir.list, their names in
// package order.
bool WriteFlatTree(const std::string& dir, const builder::Description& d) {
  if (!MakeDirs(dir)) return false;
  std::string list;
  for (const builder::File& file : d.files) {
    const std::string base = file.dest.substr(file.dest.rfind('\\') + 1);
    list += base + "\n";
    if (!support::WriteFile(dir + "/" + base, file.data[0])) return false;
  }
  return support::WriteFile(dir + ".list", list);
}

// Every byte from 1 to 255 appears in some name, and a zero byte inside one.
bool WriteOdd(const std::string& path) {
  builder::Description d;
  d.languages = {1, 99};
  d.components = {"Odd \"one\" \\ \x7f", std::string("Autre \x80\x81\x9d\xe9\0tail", 16)};
  std::string every;
  for (int byte = 1; byte < 256; ++byte)
    if (byte != '\\') every += (char)byte;
  d.files = {builder::MakeFile("c:\\a\\Same.txt", {"one", "un"}, 1),
             builder::MakeFile("c:\\b\\same.TXT", {"two"}),
             builder::MakeFile("", {}, 0, 2),
             builder::MakeFile("c:\\dir\\", {"x"}, 0, 1, 1),
             builder::MakeFile("c:\\" + every, {"every byte"}, 0, 3, 2),
             builder::MakeFile(std::string("c:\\zero\0after", 14), {"z"}, 0, 4),
             builder::MakeFile("c:\\last\\SAME.txt", {"three", "trois"}, 1, 7, 9)};
  d.files[5].source = std::string("src\0hidden", 10);
  builder::Requisite requisite;
  requisite.fixed = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  requisite.names = {"Needs \x01\x1f", "\xff\xfe"};
  d.requisites = {requisite};
  builder::Layout layout;
  std::vector<unsigned char> bytes = builder::Build(d, &layout);
  // The second entry's data over the first's, the fourth's over the fifth's.
  builder::PutU32(bytes, support::DataOffsetField(layout.file_records[1], 1, 0), layout.data[0][0]);
  builder::PutU32(bytes, support::DataLengthField(layout.file_records[3], 0), 12);
  return support::WriteFile(path, bytes);
}

} // namespace

int main(int argc, char** argv) {
  if (argc == 3 && strcmp(argv[1], "--odd") == 0) return WriteOdd(argv[2]) ? 0 : 1;
  if (argc != 2) {
    fprintf(stderr, "usage: benchfixtures DIR | --odd FILE\n");
    return 2;
  }
  const std::string dir = argv[1];
  if (!MakeDirs(dir)) {
    fprintf(stderr, "benchfixtures: cannot make %s\n", dir.c_str());
    return 1;
  }
  for (uint32_t count : kScaleCounts) {
    const builder::Description d = builder::Synthetic(count, kLanguages);
    const std::string path = dir + "/s" + std::to_string(count) + ".yat";
    if (!support::WriteFile(path, builder::Build(d))) {
      fprintf(stderr, "benchfixtures: cannot write %s\n", path.c_str());
      return 1;
    }
    if (count == 65535 && !WriteTree(dir + "/tree", d)) {
      fprintf(stderr, "benchfixtures: cannot write the tree under %s\n", dir.c_str());
      return 1;
    }
  }
  for (uint32_t count : kExtractCounts) {
    const builder::Description d = ExtractAll(count);
    const std::string name = std::to_string(count);
    if (!support::WriteFile(dir + "/x" + name + ".yat", builder::Build(d)) ||
        !WriteFlatTree(dir + "/xtree" + name, d)) {
      fprintf(stderr, "benchfixtures: cannot write x%s.yat and its files in %s\n", name.c_str(),
              dir.c_str());
      return 1;
    }
  }
  const std::vector<unsigned char> small = builder::Build(builder::Synthetic(10, 2));
  if (!MakeDirs(dir + "/small")) {
    fprintf(stderr, "benchfixtures: cannot make %s/small\n", dir.c_str());
    return 1;
  }
  for (uint32_t i = 0; i < kSmallPackages; ++i) {
    const std::string path = dir + "/small/" + std::to_string(1000 + i) + ".yat";
    if (!support::WriteFile(path, small)) {
      fprintf(stderr, "benchfixtures: cannot write %s\n", path.c_str());
      return 1;
    }
  }
  // A hole in the file: the memory of an extraction measured for a size that no disk
  // would be spent on.
  if (!builder::WriteHoleEntry(dir + "/huge.yat", "c:\\apps\\huge\\huge.dat", 1u << 30) ||
      !support::WriteFile(dir + "/empty.yat", builder::Build(builder::Description()))) {
    fprintf(stderr, "benchfixtures: cannot write huge.yat and empty.yat in %s\n", dir.c_str());
    return 1;
  }
  if (!WriteOdd(dir + "/odd.yat")) {
    fprintf(stderr, "benchfixtures: cannot write odd.yat in %s\n", dir.c_str());
    return 1;
  }
  if (!WriteBig(dir)) {
    fprintf(stderr, "benchfixtures: cannot write big.yat and big.dat in %s\n", dir.c_str());
    return 1;
  }
  return 0;
}

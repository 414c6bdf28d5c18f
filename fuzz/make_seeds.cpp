// Writes the seed corpora under DIR/loader, DIR/budget, DIR/extract, DIR/module,
// DIR/agreement and DIR/yat: packages of several shapes made by the package builder,
// broken variants of them, and small forms of packages that once cost minutes.
//
//   make_seeds DIR
#include <stdio.h>
#include <sys/stat.h>

#include <string>
#include <utility>
#include <vector>

#include "package/layout.h"
#include "tests/builder/package_builder.h"
#include "tests/support/fields.h"
#include "tests/support/files.h"

namespace {

using Bytes = std::vector<unsigned char>;

std::vector<std::pair<std::string, Bytes>> Packages() {
  std::vector<std::pair<std::string, Bytes>> out;

  builder::Description minimal;
  minimal.components = {"Empty"};
  out.push_back({"minimal", builder::Build(minimal)});

  builder::Description one;
  one.components = {"One"};
  one.files = {builder::MakeFile("c:\\system\\apps\\one\\one.app", {"one app data\n"})};
  builder::Layout one_layout;
  const Bytes one_bytes = builder::Build(one, &one_layout);
  out.push_back({"one-file", one_bytes});

  builder::Description multi;
  multi.languages = {1, 2, 3};
  multi.components = {"Multi", "Multi fr", "Multi de"};
  multi.files = {
      builder::MakeFile("!:\\system\\apps\\m\\m.rsc", {"english\n", "french\n", "german\n"}, 1),
      builder::MakeFile("!:\\system\\apps\\m\\m.app", {"app\n"}),
      builder::MakeFile("readme.txt", {"read me\n"}, 3, 1, 0)};
  builder::Layout multi_layout;
  const Bytes multi_bytes = builder::Build(multi, &multi_layout);
  out.push_back({"three-languages", multi_bytes});

  builder::Description requisites;
  requisites.languages = {1, 2};
  requisites.components = {"Req", "Req fr"};
  builder::Requisite r;
  r.fixed = {0x00, 0x10, 0x00, 0x10, 0x06, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
  r.names = {"EPOC Release 5", "EPOC Version 5"};
  requisites.requisites = {r, r};
  requisites.files = {builder::MakeFile("c:\\a.txt", {"a\n", "b\n"}, 1)};
  builder::Layout requisite_layout;
  const Bytes requisite_bytes = builder::Build(requisites, &requisite_layout);
  out.push_back({"requisites", requisite_bytes});

  builder::Description types;
  types.components = {"Types"};
  types.files = {builder::MakeFile("c:\\t\\ff.bin", {"ff"}, 0, 0),
                 builder::MakeFile("c:\\t\\text.txt", {"shown"}, 0, 1, 0),
                 builder::MakeFile("c:\\t\\text2.txt", {"shown"}, 0, 1, 7),
                 builder::MakeFile("", {}, 0, 2),
                 builder::MakeFile("c:\\t\\run.exe", {"MZ"}, 0, 3, 1),
                 builder::MakeFile("c:\\t\\null.ini", {}, 0, 4),
                 builder::MakeFile("c:\\t\\odd.bin", {"??"}, 0, 5),
                 builder::MakeFile("c:\\t\\dir\\", {"x"}),
                 builder::MakeFile("c:\\t\\a/b", {"slash"}),
                 builder::MakeFile("c:\\t\\d:e", {"colon"}),
                 builder::MakeFile(std::string("c:\\t\\zero\0byte", 14), {"zero"}),
                 builder::MakeFile("c:\\t\\empty.dat", {""})};
  out.push_back({"file-types", builder::Build(types)});

  builder::Description shared;
  shared.share_strings = true;
  shared.components = {"Shared"};
  shared.files = {builder::MakeFile("c:\\one\\same.txt", {"first\n"}),
                  builder::MakeFile("c:\\two\\same.txt", {"second\n"}),
                  builder::MakeFile("c:\\two\\same.txt", {"third\n"}),
                  builder::MakeFile("SAME.TXT", {"fourth\n"})};
  out.push_back({"shared-strings", builder::Build(shared)});

  // Broken variants.
  Bytes b = one_bytes;
  b.resize(67);
  out.push_back({"broken-header-67", b});
  b = one_bytes;
  builder::PutU16(b, kHeaderLanguageCount, 0);
  out.push_back({"broken-no-languages", b});
  b = one_bytes;
  builder::PutU32(b, one_layout.file_records[0] + kRecordDestNameOffset, (uint32_t)b.size() + 4);
  out.push_back({"broken-name-past-end", b});
  b = one_bytes;
  builder::PutU32(b, one_layout.file_records[0] + kRecordDestNameLength, 0xFFFFFFFF);
  out.push_back({"broken-name-length-max", b});
  b = one_bytes;
  builder::PutU32(b, support::DataLengthField(one_layout.file_records[0], 0), 0xFFFFFFFF);
  out.push_back({"broken-data-length-max", b});
  b = one_bytes;
  builder::PutU32(b, support::DataOffsetField(one_layout.file_records[0], 1, 0),
                  (uint32_t)b.size() - 2);
  out.push_back({"broken-data-past-end", b});
  b = one_bytes;
  builder::PutU32(b, kHeaderFilesOffset, 0x80000000);
  out.push_back({"broken-files-offset-high", b});
  b = one_bytes;
  builder::PutU16(b, kHeaderFileCount, 0xFFFF);
  out.push_back({"broken-file-count-max", b});
  b = multi_bytes;
  b.resize(multi_layout.file_records[1] + 30);
  out.push_back({"broken-tables-cut", b});
  b = requisite_bytes;
  builder::PutU32(b,
                  support::NameOffsetField(
                      support::RequisiteNames(requisite_layout.requisite_records[1]), 2, 1),
                  0xFFFFFF00);
  out.push_back({"broken-requisite-name", b});
  b = requisite_bytes;
  builder::PutU32(b, support::NameLengthField(requisite_layout.components, 1), 0x7FFFFFFF);
  out.push_back({"broken-component-length", b});
  return out;
}

bool Write(const std::string& path, const Bytes& bytes) {
  if (!support::WriteFile(path, bytes)) {
    fprintf(stderr, "make_seeds: cannot write %s\n", path.c_str());
    return false;
  }
  return true;
}

// For the budget target's load of the input as the start of a file of 32 MiB: thirty
// records that share one name of 16 MiB past the input, 480 MiB of names, which only
// the absolute cap stops. The target takes one input in 16 by an FNV-1a hash of its
// bytes; the header's second byte, which the loader keeps and never reads, is chosen so
// that this one is taken.
Bytes CapAmplification() {
  builder::Description d;
  d.components = {"Cap"};
  for (int i = 0; i < 30; ++i) d.files.push_back(builder::MakeFile("n", {""}));
  builder::Layout layout;
  Bytes bytes = builder::Build(d, &layout);
  for (const uint32_t record : layout.file_records) {
    builder::PutU32(bytes, record + kRecordDestNameLength, 16u << 20);
    builder::PutU32(bytes, record + kRecordDestNameOffset, 1u << 20);
  }
  for (int second = 0; second < 256; ++second) {
    bytes[1] = (unsigned char)second;
    uint32_t hash = 2166136261u;
    for (const unsigned char byte : bytes) hash = (hash ^ byte) * 16777619u;
    if (hash % 16 == 0) break;
  }
  return bytes;
}

// For yat's writers: names holding every byte but zero, quotes and backslashes, in three
// languages, two requisites, and data that overlaps.
Bytes NamesPackage() {
  std::string every;
  for (int c = 1; c < 256; ++c) every += (char)c;
  builder::Description d;
  d.languages = {3, 1, 99};
  d.components = {every, "\"quoted\" \\ name", ""};
  d.requisites.resize(2);
  d.requisites[0].names = {"eins", every, "\x9b[31m"};
  d.requisites[1].names = {"", "two", "\x1b]0;title\x07"};
  d.files = {builder::MakeFile("c:\\" + every, {"abc", "de", "f"}, 1),
             builder::MakeFile("c:\\dir\\same.txt", {"same"}, 0, 1),
             builder::MakeFile("c:\\DIR\\SAME.TXT", {"same"}, 0, 1, 1)};
  d.share_strings = true;
  return builder::Build(d);
}

// Requisite names scattered over the file, in small: 12 languages and 30 requisites
// whose names, one byte each and shared by all 30, lie one at the end of each 1 KiB
// block after the structures, in 16 KiB. The budget target reads its file through the
// stream's blocks of 1 KiB, so this is the package of 65,535 languages whose names lie
// one in each 64 KiB block of 4 GiB, where each name once cost a block's read.
Bytes ScatteredNames() {
  const uint16_t kLanguages = 12;
  const uint32_t kRequisites = 30;
  const uint32_t table = 8u * kLanguages;
  const uint32_t requisites = kHeaderSize + 2u * kLanguages;
  const uint32_t components = requisites + kRequisites * (kRequisiteFixedSize + table);
  const uint32_t end = components + table;
  const uint32_t first_block = end / 1024 + 1;
  Bytes bytes((first_block + kLanguages) * 1024, 'n');
  for (uint32_t i = 0; i < end; ++i) bytes[i] = 0;
  builder::PutU32(bytes, kHeaderFirstUid, kFirstUid);
  builder::PutU32(bytes, kHeaderSecondUid, kSecondUid);
  builder::PutU16(bytes, kHeaderLanguageCount, kLanguages);
  builder::PutU16(bytes, kHeaderRequisiteCount, (uint16_t)kRequisites);
  builder::PutU32(bytes, kHeaderLanguagesOffset, kHeaderSize);
  builder::PutU32(bytes, kHeaderRequisitesOffset, requisites);
  builder::PutU32(bytes, kHeaderComponentNameOffset, components); // all empty
  for (uint32_t i = 0; i < kLanguages; ++i) builder::PutU16(bytes, kHeaderSize + 2 * i, 1);
  for (uint32_t r = 0; r < kRequisites; ++r) {
    const uint32_t names = requisites + r * (kRequisiteFixedSize + table) + kRequisiteFixedSize;
    for (uint32_t i = 0; i < kLanguages; ++i) {
      builder::PutU32(bytes, names + 4 * i, 1);
      builder::PutU32(bytes, names + 4u * kLanguages + 4 * i, (first_block + i) * 1024 + 1023);
    }
  }
  return bytes;
}

// Entries that share a base name, in small: 63 entries named same.txt and a last one of
// a long directory and \same.txt, 64 in all, the fewest that velkat indexes. It stands
// for the package of 65,535 such entries whose index once searched the long name at
// every collision; the extraction target counts the bytes that the index searches.
Bytes SharedBaseName() {
  builder::Description d;
  d.share_strings = true;
  d.components = {"Same"};
  for (int i = 0; i < 63; ++i) d.files.push_back(builder::MakeFile("same.txt", {"s"}));
  d.files.push_back(builder::MakeFile(std::string(8000, 'x') + "\\same.txt", {"last"}));
  return builder::Build(d);
}

// Control text and answers for the extraction target, put before the package.
Bytes ExtractSeed(const std::string& control, const std::string& answers, const Bytes& package) {
  Bytes bytes(control.begin(), control.end());
  bytes.push_back(0);
  bytes.insert(bytes.end(), answers.begin(), answers.end());
  bytes.push_back(0);
  bytes.insert(bytes.end(), package.begin(), package.end());
  return bytes;
}

} // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: make_seeds DIR\n");
    return 2;
  }
  const std::string dir = argv[1];
  for (const char* sub : {"", "/loader", "/budget", "/extract", "/module", "/agreement", "/yat",
                          "/yat_extract", "/library"})
    mkdir((dir + sub).c_str(), 0755);
  const auto packages = Packages();
  bool ok = true;
  for (const auto& package : packages) {
    ok = Write(dir + "/loader/" + package.first + ".yat", package.second) && ok;
    ok = Write(dir + "/budget/" + package.first + ".yat", package.second) && ok;
    ok = Write(dir + "/module/" + package.first + ".yat", package.second) && ok;
    ok = Write(dir + "/agreement/" + package.first + ".yat", package.second) && ok;
    ok = Write(dir + "/yat/" + package.first + ".yat", package.second) && ok;
  }
  ok = Write(dir + "/yat/names.yat", NamesPackage()) && ok;
  ok = Write(dir + "/budget/cap-amplification.yat", CapAmplification()) && ok;
  ok = Write(dir + "/budget/scattered-names.yat", ScatteredNames()) && ok;
  ok = Write(dir + "/extract/shared-base-name",
             ExtractSeed("q\nsame.txt\nother", "", SharedBaseName())) &&
       ok;
  struct Run {
    const char* package;
    const char* control;
    const char* answers;
  } runs[] = {
      {"one-file", "\n#0", ""},
      {"one-file", "\n+#0", "y\n"},
      {"three-languages", "\n+m.rsc\n+M.APP\nreadme.txt", "n\nyes\n"},
      {"three-languages", "y\n+#0\n#1\n#2\n#0", ""},
      {"three-languages", "q\n+#0\nmissing", ""},
      {"file-types", "\n#0\n#1\n#4\n#7\n#8\n#9\n#b\n", "a\n"},
      {"file-types", "\n+empty.dat\n+ff.bin\n+run.exe", "x\n\ns\nA\n"},
      {"shared-strings", "\nsame.txt\nsame.txt\nSAME.TXT", "y\nn\n"},
      {"broken-data-length-max", "y\none.app", ""},
      {"broken-data-past-end", "\n+one.app", "y\n"},
  };
  for (const Run& run : runs) {
    for (const auto& package : packages) {
      if (package.first != run.package) continue;
      static int n = 0;
      const std::string name = dir + "/extract/" + std::to_string(n++) + "-" + package.first;
      ok = Write(name, ExtractSeed(run.control, run.answers, package.second)) && ok;
    }
  }
  // yat extract: a control byte of options, then the package; and a package of the
  // names that the name policy refuses or that meet at one path.
  builder::Description hostile;
  for (const char* dest :
       {"..\\..\\evil", "c:\\a\\..\\b", "c:\\a\\\\b", "c:\\a/b", "c:\\nul.txt", "c:\\f", "c:\\F\\g",
        "c:\\Sys\\A.txt", "e:\\sys\\a.TXT", "\\lead.txt", "c:\\trail. ", ""})
    hostile.files.push_back(builder::MakeFile(dest, {dest}));
  std::vector<std::pair<std::string, Bytes>> yat_packages = packages;
  yat_packages.push_back({"hostile", builder::Build(hostile)});
  const unsigned char controls[] = {0x00, 0x01, 0x02, 0x04, 0x18, 0x40, 0x80};
  for (const auto& package : yat_packages)
    for (unsigned char control : controls) {
      if (control != 0 && package.first != "three-languages" && package.first != "hostile")
        continue;
      Bytes seed(1, control);
      seed.insert(seed.end(), package.second.begin(), package.second.end());
      char suffix[8];
      snprintf(suffix, sizeof suffix, "-%02x", control);
      ok = Write(dir + "/yat_extract/" + package.first + suffix, seed) && ok;
    }
  // libyat: a count of calls (bit 7: through the read callback), the calls, three bytes
  // each, then the package. One script reaches every call, the other reads, walks and
  // extracts the chosen entry.
  const Bytes scripts[] = {
      {0, 0, 0, 1, 0, 1, 2, 0, 3, 3, 4, 0, 4, 0, 5, 5, 0, 1, 6, 0, 0, 8, 0, 0, 7, 3, 0},
      {4, 1, 7, 4, 2, 200, 5, 1, 0, 2, 5, 9, 7, 1, 36}};
  for (const auto& package : yat_packages)
    for (size_t k = 0; k < 2; ++k)
      for (unsigned char reader : {0x00, 0x80}) {
        Bytes seed(1, (unsigned char)(scripts[k].size() / 3) | reader);
        seed.insert(seed.end(), scripts[k].begin(), scripts[k].end());
        seed.insert(seed.end(), package.second.begin(), package.second.end());
        const std::string name =
            package.first + "-" + std::to_string(k) + (reader ? "-reader" : "");
        ok = Write(dir + "/library/" + name, seed) && ok;
      }
  return ok ? 0 : 1;
}

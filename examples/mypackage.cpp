// mypackage: a package of one's own, for testing a tool that reads .yat files, written
// with the package builder's library (tests/builder/package_builder.h). Copy this file,
// change the description, and build it with make mypackage:
//
//   make mypackage
//   build/native/examples/mypackage my.yat
//   velkat l my.yat
//
// The builder takes a description (languages, file records, requisites, component
// names) and lays the package out as a package tool would. It writes what it is told,
// also what a tool should refuse: change a field of the result to test that.
#include <stdio.h>

#include <vector>

#include "tests/builder/package_builder.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    fputs("usage: mypackage OUT\n", stderr);
    return 2;
  }

  builder::Description d;
  d.languages = {1, 2, 3}; // EPOC language codes: English, French, German
  d.components = {"My App", "Mon appli", "Meine App"}; // one per language

  // MakeFile(destination, data, multi, type, detail). Multi 1: a variant of the data
  // for each language, in the order of d.languages.
  d.files.push_back(builder::MakeFile("!:\\system\\apps\\myapp\\myapp.rsc",
                                      {"Hello\n", "Bonjour\n", "Hallo\n"}, 1));
  // Multi 0: one variant for every language. Type 0 is a file (FF).
  d.files.push_back(builder::MakeFile("!:\\system\\apps\\myapp\\myapp.app", {"app image\n"}));
  // Type 1 is a text shown while installing; detail 0 lets the user continue (FT:TC).
  d.files.push_back(builder::MakeFile("readme.txt", {"Thank you for installing.\n"}, 0, 1, 0));
  // Odd names: a blank, a Latin-1 byte, and a later entry with the same base name in
  // another case, which hides the earlier one from velkat e.
  d.files.push_back(builder::MakeFile("c:\\data\\my file.txt", {"the first\n"}));
  d.files.push_back(builder::MakeFile("c:\\data\\caf\xe9.txt", {"coffee\n"}));
  d.files.push_back(builder::MakeFile("c:\\other\\My File.txt", {"the later\n"}));

  // A requisite: another package that must be installed first, as its 12-byte fixed
  // part (here a UID and a version) and a name in each language.
  builder::Requisite system;
  system.fixed = {0x00, 0x10, 0x00, 0x10, 0x06, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
  system.names = {"EPOC Release 5", "EPOC Version 5", "EPOC Version 5"};
  d.requisites = {system};

  const std::vector<unsigned char> bytes = builder::Build(d);
  FILE* out = fopen(argv[1], "wb");
  const bool written = out != nullptr && fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
  if (out == nullptr || fclose(out) != 0 || !written) {
    fprintf(stderr, "mypackage: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}

// yatbuild: writes the packages that the tests, the benchmarks and the example use.
//
//   yatbuild demo OUT                      the shipped example, examples/demo.yat
//   yatbuild synthetic COUNT LANGUAGES OUT COUNT files in LANGUAGES languages
//   yatbuild --help
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "tests/builder/package_builder.h"
#include "tests/support/files.h"

namespace {

// Builds the description in memory only; main passes it to Build and writes the bytes. Types 1 to
// 4 are set by hand below, while app, resource and bitmap keep the builder's default file_type.
builder::Description Demo() {
  builder::Description d;
  d.languages = {1, 2}; // English, French
  d.components = {"Velkat Demo", "Velkat Demo (FR)"};
  builder::File app;
  app.source = "demo.app";
  app.dest = "!:\\system\\apps\\demo\\demo.app";
  // The literal is split because a hex escape takes every hex digit after it, so the E of EPOC
  // would join \x7f. The length counts 1 byte for the escape and 28 for the text, 29 in all,
  // without the closing NUL.
  app.data = {std::string("\x7f"
                          "EPOC demo application image\n",
                          29)};
  builder::File resource;
  resource.multi = 1;
  resource.source = "demo.rsc";
  resource.dest = "!:\\system\\apps\\demo\\demo.rsc";
  // One variant for each entry of d.languages, in the same order: English, then French.
  resource.data = {"Hello, world\n", "Bonjour, le monde\n"};
  builder::File readme;
  readme.file_type = 1; // shown while installing
  readme.detail = 0;
  readme.source = "readme.txt";
  readme.dest = "readme.txt";
  readme.data = {"Velkat demo package.\nMade by yatbuild for the velkat tests.\n"};
  builder::File bitmap;
  bitmap.source = "demo.mbm";
  bitmap.dest = "!:\\system\\apps\\demo\\demo.mbm";
  bitmap.data = {std::string(64, '\x55')};
  builder::File component;
  component.file_type = 2;
  component.source = "helper.yat";
  component.dest = "";
  builder::File run;
  run.file_type = 3;
  run.detail = 0;
  run.source = "setup.exe";
  run.dest = "c:\\system\\temp\\setup.exe";
  run.data = {"MZ setup\n"};
  builder::File placeholder;
  placeholder.file_type = 4;
  placeholder.dest = "!:\\system\\apps\\demo\\demo.ini";
  // A vector keeps its order, so this line, not the order of the blocks above, sets the order of
  // the entries.
  d.files = {app, resource, readme, bitmap, component, run, placeholder};
  builder::Requisite system;
  system.fixed = {0x00, 0x10, 0x00, 0x10, 0x06, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
  // Two names for the two languages, like d.components.
  system.names = {"EPOC Release 5", "EPOC Version 5"};
  d.requisites = {system};
  return d;
}

const char kUsage[] =
    "usage: yatbuild demo OUT\n"
    "       yatbuild synthetic COUNT LANGUAGES OUT\n"
    "\n"
    "  demo       the example package, examples/demo.yat\n"
    "  synthetic  COUNT files in LANGUAGES languages, each with a variant per language\n"
    "             (COUNT and LANGUAGES from 1 to 65535)\n";

int Usage() {
  fputs(kUsage, stderr);
  return 2;
}

// A count field of the format: a plain decimal number from 1 to 65535, nothing else.
bool ParseCount(const char* what, const char* text, uint16_t* value) {
  char* end = nullptr;
  // strtoul sets errno on overflow but never clears it, so a value left from an earlier call would
  // reject a good number.
  errno = 0;
  const unsigned long number = strtoul(text, &end, 10);
  // The first character must be a digit because strtoul itself skips blanks and takes a sign: "
  // 5", "+5" and "-1" stop here, as does empty text. "12x" fails because end stops at the x, and 0
  // and 65536 fail the range. On failure *value is left alone.
  if (text[0] < '0' || text[0] > '9' || *end != '\0' || errno != 0 || number < 1 ||
      number > 65535) {
    fprintf(stderr, "yatbuild: %s must be a number from 1 to 65535, not \"%s\"\n", what, text);
    return false;
  }
  *value = (uint16_t)number;
  return true;
}

} // namespace

int main(int argc, char** argv) {
  builder::Description d;
  const char* out = nullptr;
  // Help that was asked for goes to stdout with status 0; Usage prints the same text to stderr and
  // gives 2.
  if (argc == 2 && (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0)) {
    fputs(kUsage, stdout);
    return 0;
  }
  if (argc == 3 && strcmp(argv[1], "demo") == 0) {
    d = Demo();
    out = argv[2];
  } else if (argc == 5 && strcmp(argv[1], "synthetic") == 0) {
    uint16_t count = 0;
    uint16_t languages = 0;
    // A bad COUNT ends the test early, so only the first wrong argument is reported.
    if (!ParseCount("COUNT", argv[2], &count) || !ParseCount("LANGUAGES", argv[3], &languages))
      return 2;
    d = builder::Synthetic(count, languages);
    out = argv[4];
  } else {
    return Usage();
  }
  // The other branches have returned, so out and d are both set here.
  if (!support::WriteFile(out, builder::Build(d))) {
    fprintf(stderr, "yatbuild: cannot write %s\n", out);
    return 1;
  }
  return 0;
}

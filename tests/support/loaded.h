// A package loaded from bytes in memory, together with its stream and the bytes
// themselves, released with the test. A header for the suites, which link the test build
// of the package library; the test-support library links no package library.
#ifndef YAT_TESTS_SUPPORT_LOADED_H
#define YAT_TESTS_SUPPORT_LOADED_H

#include <string>
#include <utility>
#include <vector>

#include "package/loader.h"
#include "package/stream.h"
#include "tests/builder/package_builder.h"

namespace support {

struct Loaded {
  std::vector<unsigned char> bytes;
  PackageStream* stream = nullptr;
  Package* package = nullptr; // null when the bytes do not load

  explicit Loaded(std::vector<unsigned char> from) : bytes(std::move(from)) {
    stream = OpenMemoryStream(bytes.data(), bytes.size());
    package = LoadPackage(stream);
  }
  explicit Loaded(const builder::Description& description) : Loaded(builder::Build(description)) {}
  ~Loaded() {
    FreePackage(package);
    CloseStream(stream);
  }
  Loaded(const Loaded&) = delete;
  Loaded& operator=(const Loaded&) = delete;
};

// A package of one file for each destination, each holding "x".
inline builder::Description FilesNamed(const std::vector<std::string>& dests) {
  builder::Description d;
  for (const std::string& dest : dests) d.files.push_back(builder::MakeFile(dest, {"x"}));
  return d;
}

} // namespace support

#endif

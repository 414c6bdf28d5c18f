// What the module tests share: the six exports reached either in-process or through
// the test host (the built Yat.fmt loaded by path), host records filled with a
// pattern so that every byte the module writes shows, and a whole walk of a package.
#ifndef YAT_TESTS_MODULE_SUPPORT_H
#define YAT_TESTS_MODULE_SUPPORT_H

#include <gtest/gtest.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "fmtmodule/exports.h"
#include "tests/support/files.h"

namespace modtest {

struct ModuleApi {
  IsArchiveFn is_archive = nullptr;
  OpenArchiveFn open_archive = nullptr;
  GetArcItemFn get_arc_item = nullptr;
  CloseArchiveFn close_archive = nullptr;
  GetFormatNameFn get_format_name = nullptr;
  GetDefaultCommandsFn get_default_commands = nullptr;
};

// The module's functions linked into the test program.
ModuleApi InProcessApi();

// The test host: loads the module at path with dlopen and looks the six exports up by
// name. False, with the reason in *error, when the module or an export is missing.
bool LoadModule(const std::string& path, ModuleApi* api, void** handle, std::string* error);
// The built Yat.fmt, loaded once per process.
const ModuleApi& LoadedApi();

// A byte of the fill pattern; never zero, and different at neighbouring places.
unsigned char PatternByte(size_t i);

// A host item record and item-information record, each larger than the module's
// fields reach, filled with the pattern.
class HostRecords {
public:
  enum { kItemBytes = 320 + 64, kInfoBytes = kHostItemInfoMinSize + 64 };
  HostRecords() { Refill(); }
  void Refill();
  HostItem* item() { return reinterpret_cast<HostItem*>(item_); }
  HostItemInfo* info() { return reinterpret_cast<HostItemInfo*>(info_); }
  // Every byte still as filled.
  ::testing::AssertionResult Untouched() const;
  // Exactly the four fields of this item written, up to their terminating zeros, and
  // every other byte as filled.
  ::testing::AssertionResult Hold(uint32_t size, const std::string& name,
                                  const std::string& path) const;
  // Every byte outside the module's four fields as filled, and each text field
  // terminated within its capacity.
  ::testing::AssertionResult FieldsOnly() const;
  uint32_t Size() const;
  std::string Name() const;
  std::string System() const;
  std::string Path() const;

private:
  unsigned char item_[kItemBytes];
  unsigned char info_[kInfoBytes];
};

struct Item {
  uint32_t size;
  std::string name;
  std::string path;
  bool operator==(const Item& o) const {
    return size == o.size && name == o.name && path == o.path;
  }
};
void PrintTo(const Item& item, std::ostream* os);

struct Walk {
  int opened = 0;          // OpenArchive's result
  std::vector<Item> items; // one per result of 1, in order
  int end = -1;            // the result that ended the walk
  int closed = 0;          // CloseArchive's result
};

// OpenArchive, GetArcItem while it gives 1 (each item checked to touch only its
// fields, with "EPOC" as the system), CloseArchive. The walk stops after limit items.
Walk WalkPackage(const ModuleApi& api, const std::string& path, size_t limit = 70000);

// Writes bytes to name in dir and returns its path.
std::string WritePackage(const support::TempDir& dir, const std::vector<unsigned char>& bytes,
                         const std::string& name = "p.yat");

// For the tests that run once in-process and once through the test host.
enum class Via { kInProcess, kHost };

class ModuleTest : public ::testing::TestWithParam<Via> {
protected:
  void SetUp() override { ASSERT_NE(api().is_archive, nullptr); }
  const ModuleApi& api() const;
  bool InProcess() const { return GetParam() == Via::kInProcess; }
  std::string Write(const std::vector<unsigned char>& bytes, const std::string& name = "p.yat") {
    return WritePackage(dir_, bytes, name);
  }
  Walk WalkOf(const std::vector<unsigned char>& bytes) { return WalkPackage(api(), Write(bytes)); }
  support::TempDir dir_;
};

std::string ViaName(const ::testing::TestParamInfo<Via>& info);
void PrintTo(Via via, std::ostream* os);

} // namespace modtest

// Declares a suite of module tests and runs it both ways.
#define MODULE_SUITE(Suite)                                                                        \
  class Suite : public modtest::ModuleTest {};                                                     \
  INSTANTIATE_TEST_SUITE_P(                                                                        \
      , Suite, ::testing::Values(modtest::Via::kInProcess, modtest::Via::kHost), modtest::ViaName)

#endif

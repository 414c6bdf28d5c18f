// The built Yat.fmt as a host sees it: loaded by path, six exports and nothing else,
// no descriptors left behind, and item sizes that velkat agrees with.
#include <dlfcn.h>

#include <map>

#include "tests/builder/package_builder.h"
#include "tests/module/module_support.h"
#include "tests/support/run.h"

namespace {

using modtest::Item;
using modtest::Walk;

TEST(Host, LoadsByPathAndHidesEverythingButTheExports) {
  modtest::ModuleApi api;
  void* handle = nullptr;
  std::string error;
  ASSERT_TRUE(modtest::LoadModule(YAT_FMT_PATH, &api, &handle, &error)) << error;
  for (const char* hidden : {"CreateFileA", "GetFileSize", "SetFilePointer", "ReadFile",
                             "CloseHandle", "lstrcpyA", "StandInOpenHandles", "g_cursor"})
    EXPECT_EQ(dlsym(handle, hidden), nullptr) << hidden;
  // A second load of the same path is the same module, with the same state.
  modtest::ModuleApi again;
  void* handle_again = nullptr;
  ASSERT_TRUE(modtest::LoadModule(YAT_FMT_PATH, &again, &handle_again, &error)) << error;
  EXPECT_EQ(again.get_arc_item, api.get_arc_item);
  dlclose(handle_again);
  dlclose(handle);
}

// Counted while the listing holds a descriptor of its own, the same each time.
int OpenDescriptors() { return (int)support::ListDirectory("/proc/self/fd").size(); }

TEST(Host, ThousandsOfCyclesLeaveNoDescriptorOpen) {
  const modtest::ModuleApi& api = modtest::LoadedApi();
  ASSERT_NE(api.open_archive, nullptr);
  support::TempDir dir;
  std::vector<unsigned char> good = builder::Build(builder::Synthetic(10, 2));
  std::vector<unsigned char> short_file(good.begin(), good.begin() + 40);
  std::vector<unsigned char> cut(good.begin(), good.begin() + good.size() / 2);
  const std::vector<std::string> paths = {modtest::WritePackage(dir, good, "good.yat"),
                                          modtest::WritePackage(dir, short_file, "short.yat"),
                                          modtest::WritePackage(dir, cut, "cut.yat")};
  const int before = OpenDescriptors();
  ASSERT_GT(before, 0);
  modtest::HostRecords records;
  for (int cycle = 0; cycle < 3000; ++cycle) {
    int type = 1;
    if (api.open_archive(paths[cycle % 3].c_str(), &type) != 1) {
      ASSERT_EQ(api.close_archive(0), 0);
      continue;
    }
    while (api.get_arc_item(records.item(), records.info()) == 1) {
    }
    ASSERT_NE(api.close_archive(0), 0);
  }
  EXPECT_EQ(OpenDescriptors(), before);
}

// The size shown for an item is the length that velkat extracts under the same name.
void ExpectVelkatAgrees(const std::string& package) {
  const modtest::ModuleApi in_process = modtest::InProcessApi();
  for (const modtest::ModuleApi* api : {&modtest::LoadedApi(), &in_process}) {
    const Walk walk = modtest::WalkPackage(*api, package);
    ASSERT_EQ(walk.opened, 1);
    ASSERT_EQ(walk.end, 0);
    ASSERT_FALSE(walk.items.empty());
    support::TempDir out;
    std::vector<std::string> args = {"ey", package};
    for (const Item& item : walk.items) args.push_back(item.name);
    const support::Result run = support::Velkat(args, out.path());
    ASSERT_EQ(run.status, 0) << run.out;
    for (const Item& item : walk.items) {
      ASSERT_TRUE(out.Exists(item.name)) << item.name << "\n" << run.out;
      EXPECT_EQ(out.Read(item.name).size(), item.size) << item.name;
    }
  }
}

TEST(Host, SizesMatchWhatVelkatExtracts) {
  support::TempDir dir;
  // Every fifth synthetic record is a plain file; all carry three languages.
  ExpectVelkatAgrees(
      modtest::WritePackage(dir, builder::Build(builder::Synthetic(60, 3)), "s.yat"));
  builder::Description d;
  d.languages = {1, 2};
  const std::vector<std::pair<uint32_t, std::vector<std::string>>> files = {
      {0, {"short"}},
      {1, {"first language", "second language, longer"}},
      {1, {"", "only the second language"}},
      {0, {std::string(70000, 'z')}},
      {3, {"x"}},
      {1, {"a", ""}},
  };
  for (size_t i = 0; i < files.size(); ++i) {
    builder::File file;
    file.multi = files[i].first;
    file.dest = "c:\\cross\\f" + std::to_string(i) + ".bin";
    file.data = files[i].second;
    d.files.push_back(file);
  }
  ExpectVelkatAgrees(modtest::WritePackage(dir, builder::Build(d), "mixed.yat"));
  ExpectVelkatAgrees(DEMO_PACKAGE);
}

} // namespace

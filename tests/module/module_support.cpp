/*
 * Lets the same tests drive the module either through functions linked into the test program or
 * through a shared library opened at run time, and checks what the module writes into the host's
 * records. Both ways fill a ModuleApi, and ModuleTest::api picks one by the test's parameter.
 * WalkPackage opens a package, fetches items until the module stops, and closes it. Before each
 * fetch the records are filled with a known pattern, so that comparing them with a fresh pattern
 * afterwards shows which bytes were written.
 */
#include "tests/module/module_support.h"

#include <dlfcn.h>
#include <string.h>

#include <ostream>

namespace modtest {

ModuleApi InProcessApi() {
  ModuleApi api;
  api.is_archive = &IsArchive;
  api.open_archive = &OpenArchive;
  api.get_arc_item = &GetArcItem;
  api.close_archive = &CloseArchive;
  api.get_format_name = &GetFormatName;
  api.get_default_commands = &GetDefaultCommands;
  return api;
}

namespace {

// Stores the address only on success; otherwise *fn stays as it was and the error names the
// missing export.
template <typename Fn> bool Find(void* handle, const char* name, Fn* fn, std::string* error) {
  void* symbol = dlsym(handle, name);
  if (symbol == nullptr) {
    *error = std::string("no export ") + name;
    return false;
  }
  *fn = reinterpret_cast<Fn>(symbol);
  return true;
}

} // namespace

// RTLD_NOW makes an unresolved symbol fail here and not in the middle of a test; RTLD_LOCAL keeps
// the library's symbols from serving libraries loaded later. The search stops at the first missing
// export, so after false the api may be partly filled, and *handle may still be open.
bool LoadModule(const std::string& path, ModuleApi* api, void** handle, std::string* error) {
  *handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (*handle == nullptr) {
    *error = dlerror();
    return false;
  }
  return Find(*handle, "IsArchive", &api->is_archive, error) &&
         Find(*handle, "OpenArchive", &api->open_archive, error) &&
         Find(*handle, "GetArcItem", &api->get_arc_item, error) &&
         Find(*handle, "CloseArchive", &api->close_archive, error) &&
         Find(*handle, "GetFormatName", &api->get_format_name, error) &&
         Find(*handle, "GetDefaultCommands", &api->get_default_commands, error);
}

// Tries to load once per process and keeps the outcome. After a failure the table is reset, so a
// partly filled one is not used, and each later call reports the failure again in the test that
// made it. The handle is never closed, because the function pointers lead into the library.
const ModuleApi& LoadedApi() {
  static ModuleApi api;
  static bool tried = false;
  static std::string error;
  if (!tried) {
    tried = true;
    void* handle = nullptr;
    if (!LoadModule(YAT_FMT_PATH, &api, &handle, &error)) api = ModuleApi();
  }
  if (api.is_archive == nullptr) ADD_FAILURE() << "cannot load " << YAT_FMT_PATH << ": " << error;
  return api;
}

// Gives 1 to 251 and never 0, so a text field the module left unwritten has no terminator. Since
// 251 is prime, neighbouring bytes differ: indexes 0, 1 and 2 give 14, 111 and 208.
unsigned char PatternByte(size_t i) { return (unsigned char)(1 + (i * 97 + 13) % 251); }

// The shift by 1000 gives the two records different bytes at the same index, so one copied over
// the other is noticed.
void HostRecords::Refill() {
  for (size_t i = 0; i < sizeof item_; ++i) item_[i] = PatternByte(i);
  for (size_t i = 0; i < sizeof info_; ++i) info_[i] = PatternByte(i + 1000);
}

namespace {

::testing::AssertionResult SameBytes(const char* what, const unsigned char* got,
                                     const unsigned char* want, size_t size) {
  for (size_t i = 0; i < size; ++i)
    if (got[i] != want[i])
      return ::testing::AssertionFailure()
             << what << " byte " << i << " is " << (int)got[i] << ", expected " << (int)want[i];
  return ::testing::AssertionSuccess();
}

void Put(unsigned char* at, const std::string& text) {
  memcpy(at, text.data(), text.size());
  at[text.size()] = 0;
}

// Stops at the capacity, so a field without a terminator yields a full-length text instead of
// reading on into what follows.
std::string TextAt(const unsigned char* at, size_t capacity) {
  size_t n = 0;
  while (n < capacity && at[n] != 0) ++n;
  return std::string(reinterpret_cast<const char*>(at), n);
}

bool Terminated(const unsigned char* at, size_t capacity) {
  return memchr(at, 0, capacity) != nullptr;
}

} // namespace

::testing::AssertionResult HostRecords::Untouched() const {
  // A new HostRecords serves as the expected image; this needs it to start with the same pattern
  // that Refill writes.
  HostRecords fresh;
  ::testing::AssertionResult item = SameBytes("HostItem", item_, fresh.item_, sizeof item_);
  if (!item) return item;
  return SameBytes("HostItemInfo", info_, fresh.info_, sizeof info_);
}

::testing::AssertionResult HostRecords::Hold(uint32_t size, const std::string& name,
                                             const std::string& path) const {
  // A text as long as its field leaves no room for the zero that Put adds, hence >= and not >.
  if (name.size() >= kHostItemNameCapacity || path.size() >= kHostInfoPathCapacity)
    return ::testing::AssertionFailure() << "expected texts do not fit their fields";
  // Starts from the pattern and writes only the expected values, so bytes behind a text's
  // terminator must still be untouched.
  HostRecords want;
  memcpy(want.item_ + kHostItemSizeOffset, &size, sizeof size);
  Put(want.item_ + kHostItemNameOffset, name);
  Put(want.info_ + kHostInfoSystemOffset, "EPOC");
  Put(want.info_ + kHostInfoPathOffset, path);
  ::testing::AssertionResult item = SameBytes("HostItem", item_, want.item_, sizeof item_);
  if (!item) return item;
  return SameBytes("HostItemInfo", info_, want.info_, sizeof info_);
}

::testing::AssertionResult HostRecords::FieldsOnly() const {
  // Looser than Hold: it needs no expected values, and bytes inside a field may have changed in
  // any way as long as the text is terminated.
  HostRecords fresh;
  for (size_t i = 0; i < sizeof item_; ++i) {
    const bool field = (i >= kHostItemSizeOffset && i < kHostItemSizeOffset + 4) ||
                       (i >= kHostItemNameOffset && i < kHostItemMinSize);
    if (!field && item_[i] != fresh.item_[i])
      return ::testing::AssertionFailure() << "HostItem byte " << i << " written";
  }
  for (size_t i = kHostItemInfoMinSize; i < sizeof info_; ++i)
    if (info_[i] != fresh.info_[i])
      return ::testing::AssertionFailure() << "HostItemInfo byte " << i << " written";
  if (!Terminated(item_ + kHostItemNameOffset, kHostItemNameCapacity) ||
      !Terminated(info_ + kHostInfoSystemOffset, kHostInfoSystemCapacity) ||
      !Terminated(info_ + kHostInfoPathOffset, kHostInfoPathCapacity))
    return ::testing::AssertionFailure() << "a text field is not terminated";
  return ::testing::AssertionSuccess();
}

uint32_t HostRecords::Size() const {
  uint32_t size;
  memcpy(&size, item_ + kHostItemSizeOffset, sizeof size);
  return size;
}

std::string HostRecords::Name() const {
  return TextAt(item_ + kHostItemNameOffset, kHostItemNameCapacity);
}

std::string HostRecords::System() const {
  return TextAt(info_ + kHostInfoSystemOffset, kHostInfoSystemCapacity);
}

std::string HostRecords::Path() const {
  return TextAt(info_ + kHostInfoPathOffset, kHostInfoPathCapacity);
}

// GoogleTest finds this through the argument's namespace and uses it to show items in failure
// messages.
void PrintTo(const Item& item, std::ostream* os) {
  *os << "{" << item.size << ", \"" << item.name << "\", \"" << item.path << "\"}";
}

Walk WalkPackage(const ModuleApi& api, const std::string& path, size_t limit) {
  Walk walk;
  // An arbitrary start value, so the check for 0 below proves that a successful open wrote the
  // type.
  int type = 0x5A5A5A5A;
  walk.opened = api.open_archive(path.c_str(), &type);
  if (walk.opened != 1) return walk;
  EXPECT_EQ(type, 0);
  HostRecords records;
  // When the limit is reached first, the last result, 1, stays in walk.end and the package is
  // still closed.
  while (walk.items.size() < limit) {
    records.Refill();
    walk.end = api.get_arc_item(records.item(), records.info());
    if (walk.end != 1) {
      // Only a reported item reaches the host's records.
      EXPECT_TRUE(records.Untouched()) << "after result " << walk.end;
      break;
    }
    EXPECT_TRUE(records.FieldsOnly());
    EXPECT_EQ(records.System(), "EPOC");
    const Item item = {records.Size(), records.Name(), records.Path()};
    // The expected values were just read from the records, so what this adds is that nothing was
    // written behind the terminators.
    EXPECT_TRUE(records.Hold(item.size, item.name, item.path));
    walk.items.push_back(item);
  }
  walk.closed = api.close_archive(0);
  return walk;
}

std::string WritePackage(const support::TempDir& dir, const std::vector<unsigned char>& bytes,
                         const std::string& name) {
  dir.Write(name, bytes);
  return dir.Path(name);
}

// The library is loaded only when a host test asks for it, so in-process tests run without it.
const ModuleApi& ModuleTest::api() const {
  static const ModuleApi in_process = InProcessApi();
  return InProcess() ? in_process : LoadedApi();
}

// GoogleTest accepts only letters, digits and underscores in these names, so the hyphenated text
// of PrintTo cannot be used.
std::string ViaName(const ::testing::TestParamInfo<Via>& info) {
  return info.param == Via::kInProcess ? "InProcess" : "Host";
}

void PrintTo(Via via, std::ostream* os) { *os << (via == Via::kInProcess ? "in-process" : "host"); }

} // namespace modtest

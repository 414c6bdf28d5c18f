// yat extract: any bytes as a package, extracted into a fresh folder, checked against the
// pass before writing.
//
// Input: one CONTROL byte, then the PACKAGE. The bits of CONTROL choose the options:
// 0 --keep-drive, 1 --flat, 2 --raw-names, 3 a language index (bits 4-5, from 1), 6 a cap
// of 256 bytes (--max-output), 7 -o over a first run of the same package.
//
// Afterwards, the folder holds exactly what the plan says: every file below it is a file
// node of the plan, holding the chosen language's data of the entry that won its path;
// every folder is one on the way to such a file; nothing else was made (no temporary, no
// file for a refused name, nothing outside); the total written is within the cap; and
// every block of memory was given back.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "fuzz/alarms.h"
#include "fuzz/folder_listing.h"
#include "package/alloc.h"
#include "package/loader.h"
#include "package/stream.h"
#include "yat/languages.h"
#include "yat/plan.h"
#include "yat/yat.h"

namespace {

const uint64_t kSmallCap = 256;

std::string g_root;
std::string g_package;
int g_package_fd = -1; // g_package, open for writing
std::string g_out;
int g_out_fd = -1; // the folder g_out, empty before each input
// The run's messages go to /dev/null; libFuzzer's own to standard error.
int g_null = -1;
int g_stderr = -1;

// Every call below works from a folder's descriptor (ListFolder): the target's own walk
// over the tree, not the run it checks, had taken more than half of each input's time in
// path lookups, opendir's buffers and a second walk to empty the folder.

// The package file is rewritten in place, over the pages of the input before: an open
// with O_TRUNC gave back every page of it and took them again, at every input.
bool WritePackage(const void* bytes, size_t size) {
  return pwrite(g_package_fd, bytes, size, 0) == (ssize_t)size &&
         ftruncate(g_package_fd, (off_t)size) == 0;
}

// Read into one buffer kept from file to file, which grows to the largest file read.
std::string ReadWhole(int folder, const char* name) {
  static std::vector<char> buffer(65536);
  const int fd = openat(folder, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) abort();
  size_t got = 0;
  ssize_t part;
  while ((part = read(fd, buffer.data() + got, buffer.size() - got)) > 0) {
    got += (size_t)part;
    if (got == buffer.size()) buffer.resize(buffer.size() * 2);
  }
  if (part < 0) abort();
  close(fd);
  return std::string(buffer.data(), got);
}

// Every path below the folder open as fd (below: its path from the root): files with
// their bytes, folders by name, each removed once seen, so that the folder is empty
// for the next input. A link or any other kind of file is a finding: the run makes none.
void Walk(int fd, const std::string& below, std::map<std::string, std::string>* files,
          std::set<std::string>* folders) {
  std::vector<FolderEntry> entries;
  if (!ListFolder(fd, &entries)) abort();
  for (const FolderEntry& each : entries) {
    const char* name = each.name.c_str();
    const std::string path = below.empty() ? each.name : below + "/" + each.name;
    // The kind that the folder's entry gives, which tmpfs and the usual disks do; asked
    // of the file where it does not.
    mode_t kind = DTTOIF(each.type);
    if (each.type == DT_UNKNOWN) {
      struct stat info;
      if (fstatat(fd, name, &info, AT_SYMLINK_NOFOLLOW) != 0) abort();
      kind = info.st_mode;
    }
    if (S_ISDIR(kind)) {
      folders->insert(path);
      const int child = openat(fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (child < 0) abort();
      Walk(child, path, files, folders);
      close(child);
      if (unlinkat(fd, name, AT_REMOVEDIR) != 0) abort();
    } else if (S_ISREG(kind)) {
      (*files)[path] = ReadWhole(fd, name);
      if (unlinkat(fd, name, 0) != 0) abort();
    } else {
      abort();
    }
  }
}

int Extract(std::vector<std::string> words) {
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(&word[0]);
  argv.push_back(nullptr);
  fflush(stderr);
  dup2(g_null, 2);
  const int status = ExtractCommand((int)words.size(), argv.data());
  fflush(stderr);
  dup2(g_stderr, 2);
  return status;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  KeepAlarmsForTheRun();
  if (freopen("/dev/null", "w", stdout) == nullptr) abort();
  g_null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  g_stderr = dup(2);
  if (g_null < 0 || g_stderr < 0) abort();
  const char* base = getenv("TMPDIR");
  if (base == nullptr || *base == '\0') base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  std::string pattern = std::string(base) + "/yat-extract-fuzz-XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (mkdtemp(buffer.data()) == nullptr) abort();
  g_root = buffer.data();
  g_package = g_root + "/p.yat";
  g_package_fd = open(g_package.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (g_package_fd < 0) abort();
  g_out = g_root + "/out";
  if (mkdir(g_out.c_str(), 0700) != 0) abort();
  g_out_fd = open(g_out.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (g_out_fd < 0) abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t control = data[0];
  const uint8_t* bytes = data + 1;
  const size_t length = size - 1;
  if (!WritePackage(bytes, length)) abort();

  std::vector<std::string> words = {"extract", "-C", g_out};
  NamePolicy policy = {false, 'c', false, false, nullptr};
  if (control & 1) {
    words.push_back("--keep-drive");
    policy.keep_drive = true;
  }
  if (control & 2) {
    words.push_back("--flat");
    policy.flat = true;
  }
  if (control & 4) {
    words.push_back("--raw-names");
    policy.raw_names = true;
  }
  const uint32_t index = (control & 8) ? 1u + ((control >> 4) & 3u) : 0;
  if (index != 0) words.insert(words.end(), {"--language-index", std::to_string(index)});
  const bool small_cap = (control & 64) != 0;
  if (small_cap) words.insert(words.end(), {"--max-output", std::to_string(kSmallCap)});
  const bool overwrite = (control & 128) != 0;
  words.push_back(g_package);

  CountAlarms();
  const sig_atomic_t alarms = AlarmsSoFar();
  const long live = AllocLiveBlocks();
  if (overwrite) {
    // A first run leaves the tree that the second replaces.
    Extract(words);
    words.insert(words.begin() + 1, "-o");
  }
  const int status = Extract(words);
  if (AllocLiveBlocks() != live) abort();
  if (status != kYatDone && status != kYatFailed) abort();

  std::map<std::string, std::string> files;
  std::set<std::string> folders;
  if (lseek(g_out_fd, 0, SEEK_SET) != 0) abort();
  Walk(g_out_fd, "", &files, &folders);

  PackageStream* stream = OpenMemoryStream(bytes, length);
  if (stream == nullptr) abort();
  Package* package = LoadPackage(stream);
  uint16_t position = 0;
  char why[kLanguageWhySize];
  LanguageChoice choice = FirstLanguage();
  if (index != 0) choice = {kLanguageByIndex, 0, index};
  // A file that the module's detection would not take is no package, whatever loads.
  const bool detected = length >= kHeaderSize && LooksLikePackage(bytes);
  if (package == nullptr || !detected ||
      !ResolveLanguage(package, &choice, &position, why, sizeof why)) {
    // Nothing of a package that cannot be read, is none, or lacks the language, is written.
    if (!files.empty() || !folders.empty() || status != kYatFailed) abort();
    FreePackage(package);
    CloseStream(stream);
    if (AllocLiveBlocks() != live) abort();
    return 0;
  }
  Plan plan;
  if (!MakePlan(package, {policy, 0, nullptr, 0, nullptr}, &plan)) abort();

  // What the run writes, in the plan's order, until the cap would be passed.
  const uint64_t cap = small_cap ? kSmallCap : 16 * (uint64_t)length + (uint64_t(1) << 30);
  uint64_t total = 0;
  bool stopped = false;
  std::map<std::string, std::string> expected;
  for (uint32_t node = 0; node < plan.node_count && !stopped; ++node) {
    const PlanNode& n = plan.nodes[node];
    if (n.folder) continue;
    const FileEntry& entry = package->files[n.entry];
    const uint16_t variant = VariantForLanguage(&entry, position);
    const uint64_t offset = entry.data_offsets[variant];
    const uint32_t data_length = entry.data_lengths[variant];
    if (data_length != 0 && offset + data_length > length) continue;
    if (total + data_length > cap) {
      stopped = true;
      break;
    }
    total += data_length;
    char path[kMaxPathBytes * 2];
    const size_t path_length = PlanNodePath(&plan, node, path, sizeof path);
    if (path_length == 0) abort();
    expected[std::string(path, path_length)] =
        std::string(reinterpret_cast<const char*>(bytes) + (data_length ? offset : 0), data_length);
  }
  if (AlarmsSoFar() == alarms) {
    if (files != expected) abort();
  } else {
    // The unit removed what it was writing as it handed the alarm on, and that file, or a
    // file of the first run that it was replacing, may be missing; what stands is still
    // only what the plan wrote (a first run writes the same bytes).
    for (const auto& file : files) {
      const auto at = expected.find(file.first);
      if (at == expected.end() || at->second != file.second) abort();
    }
  }
  // Every folder lies on the way to a file planned.
  for (const std::string& folder : folders) {
    auto at = expected.lower_bound(folder + "/");
    if (at == expected.end() || at->first.compare(0, folder.size() + 1, folder + "/") != 0) abort();
  }
  uint64_t written = 0;
  for (const auto& file : files) written += file.second.size();
  if (written > cap) abort();
  // A run that wrote everything and refused nothing succeeds.
  bool refused = false;
  for (uint32_t i = 0; i < plan.entry_count; ++i)
    refused =
        refused || plan.entries[i].fate == kFateRefused || plan.entries[i].fate == kFateConflict;
  bool all = !stopped;
  for (uint32_t node = 0; node < plan.node_count; ++node) {
    const PlanNode& n = plan.nodes[node];
    if (n.folder) continue;
    const FileEntry& entry = package->files[n.entry];
    const uint16_t variant = VariantForLanguage(&entry, position);
    if (entry.data_lengths[variant] != 0 &&
        (uint64_t)entry.data_offsets[variant] + entry.data_lengths[variant] > length)
      all = false;
  }
  if ((status == kYatDone) != (all && !refused) && AlarmsSoFar() == alarms) abort();

  FreePlan(&plan);
  FreePackage(package);
  CloseStream(stream);
  if (AllocLiveBlocks() != live) abort();
  return 0;
}

// The write door's decisions: a plan of a few entries over a folder that already holds
// files, yat extract run into it, and the verdicts checked against what stood there.
//
// Input: one CONTROL byte, then lines. CONTROL: bits 0-1 what meets a file that stands
// (0 refused, 1 -n, 2 and 3 -o), bit 2 --flat, bit 3 --charset cp932, bit 4 a second run
// with -o over the first one's folder (into a folder where nothing stood), bit 5 --max-output
// of 8 bytes. A line "+PATH" is a file that stands before the run ('/' between folders),
// "&PATH" a second name (a hard link) of the file before it, the way one file has two
// names on a system that gives it an 8.3 alias; any other line is an entry's destination.
// Entry i holds "d<i>\n", file k "o<k>\n".
//
// What must hold: every file afterwards holds the planned data of its path or is a file
// from before the run, untouched; no file from before the run goes, and none is touched
// without -o; of two names of one file, -o writes at most one; every folder is one from
// before the run or on the way to a planned file; a run that ends well with -o, or
// where nothing stood, wrote every planned file; a second -o run over a run's own folder decides
// the same and leaves the same files. The plan that folds names as Windows does (every letter's
// case) is decided here too: it is the same on a rerun, and no two entries that it writes meet
// there.
#include <dirent.h>
#include <fcntl.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "fuzz/alarms.h"
#include "fuzz/folder_listing.h"
#include "package/alloc.h"
#include "package/loader.h"
#include "package/stream.h"
#include "system/names.h"
#include "tests/builder/package_builder.h"
#include "yat/code_pages.h"
#include "yat/paths.h"
#include "yat/plan.h"
#include "yat/yat.h"

namespace {

const size_t kMaxEntries = 8;
const size_t kMaxStanding = 8;
const size_t kSmallCap = 8;

std::string g_root;
std::string g_package;
int g_package_fd = -1; // g_package, open for writing
std::string g_out;
int g_out_fd = -1; // the folder g_out, empty before each input
int g_null = -1;
int g_stderr = -1;

void Check(bool ok, const char* what) {
  if (!ok) {
    fprintf(stderr, "fuzz_door: %s\n", what);
    abort();
  }
}

struct Tree {
  std::map<std::string, std::string> files; // path: its bytes
  std::set<std::string> folders;
};

// Read into one buffer kept from file to file, which grows to the largest file read.
std::string ReadWhole(int folder, const char* name) {
  static std::vector<char> buffer(4096);
  const int fd = openat(folder, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  Check(fd >= 0, "a file of the tree opens");
  size_t got = 0;
  ssize_t part;
  while ((part = read(fd, buffer.data() + got, buffer.size() - got)) > 0) {
    got += (size_t)part;
    if (got == buffer.size()) buffer.resize(buffer.size() * 2);
  }
  Check(part == 0, "a file of the tree reads");
  close(fd);
  return std::string(buffer.data(), got);
}

// Everything below the folder open as fd; removed as it is seen when clear is set. Each
// name's kind is the listing's (ListFolder), which tmpfs and the usual disks give.
void Walk(int fd, const std::string& below, bool clear, Tree* tree) {
  std::vector<FolderEntry> entries;
  Check(lseek(fd, 0, SEEK_SET) == 0, "a folder of the tree reads");
  Check(ListFolder(fd, &entries), "a folder of the tree reads");
  for (const FolderEntry& each : entries) {
    const char* name = each.name.c_str();
    const std::string path = below.empty() ? each.name : below + "/" + each.name;
    mode_t kind = DTTOIF(each.type);
    if (each.type == DT_UNKNOWN) {
      struct stat info;
      Check(fstatat(fd, name, &info, AT_SYMLINK_NOFOLLOW) == 0, "a name of the tree");
      kind = info.st_mode;
    }
    if (S_ISDIR(kind)) {
      tree->folders.insert(path);
      const int child = openat(fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      Check(child >= 0, "a folder of the tree opens");
      Walk(child, path, clear, tree);
      close(child);
      if (clear) Check(unlinkat(fd, name, AT_REMOVEDIR) == 0, "a folder removed");
    } else {
      Check(S_ISREG(kind), "only files and folders are made");
      tree->files[path] = ReadWhole(fd, name);
      if (clear) Check(unlinkat(fd, name, 0) == 0, "a file removed");
    }
  }
}

// The package file is rewritten in place, over the pages of the input before: an open
// with O_TRUNC gave back every page of it and took them again, at every input.
bool WritePackage(const void* bytes, size_t size) {
  return pwrite(g_package_fd, bytes, size, 0) == (ssize_t)size &&
         ftruncate(g_package_fd, (off_t)size) == 0;
}

// A file that stands before the run, at its path below the output folder.
bool WriteWhole(const std::string& path, const void* bytes, size_t size) {
  const int fd = openat(g_out_fd, path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const bool ok = write(fd, bytes, size) == (ssize_t)size;
  return close(fd) == 0 && ok;
}

// A relative path of plain components, the folders on its way made; false when it
// cannot stand (a file on the way, a component that is no name).
bool PrepareParents(const std::string& path) {
  if (path.empty() || path.size() > 200) return false;
  size_t at = 0;
  for (;;) {
    const size_t end = path.find('/', at);
    const std::string component = path.substr(at, end == std::string::npos ? end : end - at);
    if (component.empty() || component == "." || component == ".." ||
        component.find('\0') != std::string::npos)
      return false;
    if (end == std::string::npos) return true;
    const std::string folder = path.substr(0, end);
    if (mkdirat(g_out_fd, folder.c_str(), 0700) != 0) {
      struct stat info;
      if (fstatat(g_out_fd, folder.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
          !S_ISDIR(info.st_mode))
        return false;
    }
    at = end + 1;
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
  Check(status == kYatDone || status == kYatFailed, "a run ends done or failed");
  return status;
}

// A path as a system that folds every letter's case compares it.
std::u32string SystemFolded(const char* text, size_t length) {
  std::u32string out;
  const unsigned char* s = reinterpret_cast<const unsigned char*>(text);
  for (size_t i = 0; i < length;) {
    uint32_t c = s[i];
    size_t n = 1;
    if (c >= 0xE0)
      n = 3, c &= 0x0F;
    else if (c >= 0xC0)
      n = 2, c &= 0x1F;
    for (size_t k = 1; k < n && i + k < length; ++k) c = (c << 6) | (s[i + k] & 0x3F);
    c = UpperCaseForTheSystem(c);
    if (c >= 'a' && c <= 'z') c -= 'a' - 'A';
    out.push_back(c);
    i += n;
  }
  return out;
}

// The plan that folds as Windows does: the same twice, and no two entries it writes meet.
void CheckSystemPlan(const Package* package, const NamePolicy& policy) {
  PlanRequest request = {policy, 0, nullptr, 0, nullptr};
  request.policy.raw_names = false;
  request.fold_like_the_system = true;
  Plan first, second;
  Check(MakePlan(package, request, &first) && MakePlan(package, request, &second),
        "a plan of a few entries");
  Check(first.entry_count == second.entry_count && first.node_count == second.node_count,
        "the same plan twice");
  std::map<std::u32string, uint32_t> written;
  for (uint32_t i = 0; i < first.entry_count; ++i) {
    const PlanEntry& a = first.entries[i];
    const PlanEntry& b = second.entries[i];
    Check(a.fate == b.fate && a.verdict == b.verdict && a.node == b.node && a.other == b.other,
          "the same verdicts twice");
    if (a.fate != kFateWritten && a.fate != kFateSuperseded) continue;
    SafePath path;
    const FileEntry& entry = package->files[i];
    Check(MakeSafePath(entry.dest_name, entry.dest_name_length, request.policy, &path) ==
              kNameAccepted,
          "a planned entry's name is accepted");
    const std::u32string key = SystemFolded(path.text, path.length);
    if (a.fate == kFateSuperseded) {
      Check(a.other > i, "a later entry supersedes");
      continue;
    }
    Check(written.emplace(key, i).second,
          "two entries that meet as the system folds them are not both written");
  }
  FreePlan(&first);
  FreePlan(&second);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  KeepAlarmsForTheRun();
  Check(freopen("/dev/null", "w", stdout) != nullptr, "standard output on the null device");
  g_null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  g_stderr = dup(2);
  Check(g_null >= 0 && g_stderr >= 0, "the null device");
  const char* base = getenv("TMPDIR");
  if (base == nullptr || *base == '\0') base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  std::string pattern = std::string(base) + "/yat-door-fuzz-XXXXXX";
  Check(mkdtemp(&pattern[0]) != nullptr, "a scratch folder");
  g_root = pattern;
  g_package = g_root + "/p.yat";
  g_out = g_root + "/out";
  g_package_fd = open(g_package.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  Check(g_package_fd >= 0, "the package file");
  Check(mkdir(g_out.c_str(), 0700) == 0, "the output folder");
  g_out_fd = open(g_out.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  Check(g_out_fd >= 0, "the output folder opens");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 4096) return 0;
  const uint8_t control = data[0];
  const int existing = control & 3;
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);

  // The lines: entries, and the files that stand before the run.
  builder::Description description;
  std::vector<std::string> standing;      // paths
  std::vector<size_t> group;              // the file each path is a name of
  std::vector<std::string> group_content; // one per file
  size_t entry_count = 0;
  for (size_t at = 0; at <= text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    if (!line.empty() && (line[0] == '+' || line[0] == '&')) {
      if (standing.size() == kMaxStanding) continue;
      const std::string path = line.substr(1);
      if (line[0] == '&' && group_content.empty()) continue;
      standing.push_back(path);
      if (line[0] == '+')
        group_content.push_back("o" + std::to_string(group_content.size()) + "\n");
      group.push_back(group_content.size() - 1);
    } else if (entry_count < kMaxEntries) {
      description.files.push_back(
          builder::MakeFile(line, {"d" + std::to_string(entry_count) + "\n"}));
      ++entry_count;
    }
  }
  const std::vector<unsigned char> bytes = builder::Build(description);
  Check(WritePackage(bytes.data(), bytes.size()), "the package written");

  // The files before the run; a name that cannot stand is left out.
  std::map<std::string, size_t> before; // path: its file
  for (size_t k = 0; k < standing.size(); ++k) {
    const std::string& path = standing[k];
    if (before.count(path) || !PrepareParents(path)) continue;
    bool made = false;
    if (k > 0 && group[k] == group[k - 1] && before.count(standing[k - 1]) &&
        before[standing[k - 1]] == group[k])
      made = linkat(g_out_fd, standing[k - 1].c_str(), g_out_fd, path.c_str(), 0) == 0;
    else if (k == 0 || group[k] != group[k - 1])
      made = WriteWhole(path, group_content[group[k]].data(), group_content[group[k]].size());
    if (made) before[path] = group[k];
  }
  Tree start;
  if (!standing.empty()) Walk(g_out_fd, "", false, &start);

  std::vector<std::string> words = {"extract", "-C", g_out};
  NamePolicy policy = {false, 'c', false, false, nullptr};
  if (existing == 1) words.push_back("-n");
  if (existing >= 2) words.push_back("-o");
  if (control & 4) {
    words.push_back("--flat");
    policy.flat = true;
  }
  if (control & 8) {
    words.insert(words.end(), {"--charset", "cp932"});
    CharsetChoice choice;
    Check(ParseCharset("cp932", &choice), "cp932");
    policy.code_page = choice.page;
  }
  const bool small_cap = (control & 32) != 0;
  if (small_cap) words.insert(words.end(), {"--max-output", std::to_string(kSmallCap)});
  words.push_back(g_package);

  CountAlarms();
  const sig_atomic_t alarms = AlarmsSoFar();
  const long live = AllocLiveBlocks();
  const int status = Extract(words);
  Check(AllocLiveBlocks() == live, "every block given back");
  // A folder that stands (made on the way to a file that could not be) counts as well.
  const bool nothing_stood = start.files.empty() && start.folders.empty();
  const bool rerun = (control & 16) != 0 && nothing_stood;
  Tree after;
  Walk(g_out_fd, "", !rerun, &after);
  if (rerun) {
    std::vector<std::string> again = words;
    if (existing < 2) again.insert(again.begin() + 1, "-o");
    again.erase(std::remove(again.begin(), again.end(), std::string("-n")), again.end());
    const int second = Extract(again);
    Tree twice;
    Walk(g_out_fd, "", true, &twice);
    // A run that an alarm came through may have left a file out (see alarms.h).
    const bool interrupted = AlarmsSoFar() != alarms;
    Check(interrupted || second == status, "a rerun with -o decides the same");
    Check(interrupted ||
              (twice.folders == after.folders && twice.files.size() == after.files.size()),
          "a rerun with -o leaves the same tree");
    for (const auto& file : after.files)
      Check(interrupted ||
                (twice.files.count(file.first) && twice.files[file.first] == file.second),
            "a rerun with -o leaves the same files");
  }

  // The plan the run made, and what it writes at each path.
  PackageStream* stream = OpenMemoryStream(bytes.data(), bytes.size());
  Check(stream != nullptr, "a stream over the package");
  Package* package = LoadPackage(stream);
  Check(package != nullptr, "the package loads");
  Plan plan;
  Check(MakePlan(package, {policy, 0, nullptr, 0, nullptr}, &plan), "the plan");
  std::map<std::string, std::string> planned;
  for (uint32_t node = 0; node < plan.node_count; ++node) {
    if (plan.nodes[node].folder) continue;
    char path[kMaxPathBytes * 2];
    const size_t length = PlanNodePath(&plan, node, path, sizeof path);
    Check(length != 0, "a planned path");
    planned[std::string(path, length)] = "d" + std::to_string(plan.nodes[node].entry) + "\n";
  }

  for (const auto& file : after.files) {
    const auto plan_at = planned.find(file.first);
    const auto before_at = before.find(file.first);
    const bool written = plan_at != planned.end() && file.second == plan_at->second;
    const bool untouched =
        before_at != before.end() && file.second == group_content[before_at->second];
    Check(written || untouched, "a file holds its planned data or is untouched");
    Check(before_at == before.end() || untouched || existing >= 2,
          "a file from before the run is touched only by -o");
  }
  for (const auto& path : before)
    Check(after.files.count(path.first) == 1, "no file from before the run goes");
  // Two names of one file: -o writes at most one of them.
  std::map<size_t, int> written_names;
  for (const auto& path : before)
    if (after.files[path.first] != group_content[path.second])
      Check(++written_names[path.second] == 1, "of two names of one file, one is written");
  for (const std::string& folder : after.folders) {
    bool on_the_way = start.folders.count(folder) == 1;
    for (auto at = planned.lower_bound(folder + "/");
         !on_the_way && at != planned.end() &&
         at->first.compare(0, folder.size() + 1, folder + "/") == 0;
         ++at)
      on_the_way = true;
    Check(on_the_way, "every folder stood before or leads to a planned file");
  }
  // -n keeps what stands at a planned path, and ends well.
  if (status == kYatDone && (existing >= 2 || nothing_stood))
    for (const auto& file : planned)
      Check(after.files.count(file.first) && after.files[file.first] == file.second,
            "a run that ends well wrote every planned file");

  CheckSystemPlan(package, policy);
  FreePlan(&plan);
  FreePackage(package);
  CloseStream(stream);
  Check(AllocLiveBlocks() == live, "every block given back");
  return 0;
}

// Extraction: a package, a few names and the answers to the overwrite question, all
// taken from the input, run in a directory of its own.
//
// Input: CONTROL 0x00 ANSWERS 0x00 PACKAGE. CONTROL is lines: the switch letters, then
// up to eight names. A name "#d" stands for the base name of entry d (mod the count),
// so that mutated packages stay reachable by name; a name that starts with '+' names a
// file that exists before the run. ANSWERS is what standard input delivers.
//
// Afterwards the directory holds only files under the names given: no temporary, of
// whatever name, is left behind, and no file from before the run has gone. Each is
// either untouched or exactly the first-language data of the entry that its name
// finds. Finding the names searched the destinations for their base names at most
// once for each name and once more for the index: the index is compiled into this
// target with its counters.
#include <dirent.h>
#include <fcntl.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

#include "package/alloc.h"
#include "package/loader.h"
#include "package/name_index.h"
#include "velkat/velkat.h"

namespace {

const char kOldContent[] = "there before the run\n";
const size_t kMaxNames = 8;

std::string g_answers_path;
std::string g_out;
int g_home = -1; // the directory the fuzzer started in

void EmptyDirectory() {
  DIR* dir = opendir(".");
  if (dir == nullptr) abort();
  std::vector<std::string> names;
  while (dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(dir);
  for (const std::string& name : names)
    if (unlink(name.c_str()) != 0) abort();
}

bool WriteWhole(const char* path, const void* bytes, size_t size) {
  FILE* file = fopen(path, "wb");
  if (file == nullptr) return false;
  const bool ok = fwrite(bytes, 1, size, file) == size;
  return fclose(file) == 0 && ok;
}

std::string ReadWhole(const char* path) {
  std::string bytes;
  FILE* file = fopen(path, "rb");
  if (file == nullptr) abort();
  char chunk[4096];
  size_t got;
  while ((got = fread(chunk, 1, sizeof chunk, file)) > 0) bytes.append(chunk, got);
  fclose(file);
  return bytes;
}

bool PlainName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

// The file left behind for name is what extraction may leave there.
void CheckLeftBehind(const Package* loaded, const std::string& name,
                     const std::set<std::string>& existing, const uint8_t* package, size_t size) {
  const std::string content = ReadWhole(name.c_str());
  if (existing.count(name) != 0 && content == kOldContent) return;
  if (name.find(':') != std::string::npos) abort(); // such names are never written
  const int index = FindFileEntry(loaded, nullptr, name.c_str());
  if (index < 0) abort();
  const FileEntry& entry = loaded->files[index];
  const uint64_t offset = entry.data_offsets[0];
  const uint64_t length = entry.data_lengths[0];
  // Data that the package does not hold is never written; a length of 0 reads nothing,
  // wherever its offset points.
  if (length != 0 && offset + length > size) abort();
  if (content.size() != length || memcmp(content.data(), package + offset, length) != 0) abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (freopen("/dev/null", "w", stdout) == nullptr) abort();
  // Every input writes files here: memory-backed where there is such a place.
  const char* base = getenv("TMPDIR");
  if (base == nullptr || *base == '\0') base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  std::string pattern = std::string(base) + "/yat-fuzz-XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (mkdtemp(buffer.data()) == nullptr) abort();
  const std::string root = buffer.data();
  g_answers_path = root + "/answers";
  g_out = root + "/out";
  g_home = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (g_home < 0 || mkdir(g_out.c_str(), 0700) != 0) abort();
  return 0;
}

namespace {

void RunInput(const uint8_t* data, size_t size) {
  const uint8_t* control_end = static_cast<const uint8_t*>(memchr(data, 0, size));
  if (control_end == nullptr) return;
  const uint8_t* answers = control_end + 1;
  const uint8_t* answers_end =
      static_cast<const uint8_t*>(memchr(answers, 0, size - (size_t)(answers - data)));
  if (answers_end == nullptr) return;
  const uint8_t* package_bytes = answers_end + 1;
  const size_t package_size = size - (size_t)(package_bytes - data);

  std::vector<std::string> lines;
  {
    std::string line;
    for (const uint8_t* c = data; c < control_end; ++c) {
      if (*c == '\n') {
        lines.push_back(line);
        line.clear();
      } else {
        line += (char)*c;
      }
    }
    lines.push_back(line);
  }
  if (lines.size() > kMaxNames + 1) lines.resize(kMaxNames + 1);

  const long live = AllocLiveBlocks();
  PackageStream* stream = OpenMemoryStream(package_bytes, package_size);
  if (stream == nullptr) abort();
  Package* package = LoadPackage(stream);
  if (package == nullptr) {
    CloseStream(stream);
    if (AllocLiveBlocks() != live) abort();
    return;
  }
  // The first line holds the switch letters of the command word "e...".
  SwitchSet switches;
  RecordSwitches(("e" + lines[0]).c_str(), &switches);

  EmptyDirectory();
  std::set<std::string> existing;
  std::vector<std::string> names;
  for (size_t i = 1; i < lines.size(); ++i) {
    std::string name = lines[i];
    const bool exists = !name.empty() && name[0] == '+';
    if (exists) name.erase(0, 1);
    if (name.size() == 2 && name[0] == '#' && package->file_count > 0)
      name = BaseName(package->files[(unsigned char)name[1] % package->file_count].dest_name);
    if (exists && PlainName(name) && existing.insert(name).second &&
        !WriteWhole(name.c_str(), kOldContent, strlen(kOldContent)))
      existing.erase(name); // not a name this file system takes
    names.push_back(name);
  }

  if (!WriteWhole(g_answers_path.c_str(), answers, (size_t)(answers_end - answers)) ||
      freopen(g_answers_path.c_str(), "rb", stdin) == nullptr)
    abort();

  std::vector<const char*> argv;
  for (const std::string& name : names) argv.push_back(name.c_str());
  const ExtractSwitches on = {switches.flags[(unsigned char)'q'] != 0,
                              switches.flags[(unsigned char)'y'] != 0, false};
  uint64_t destinations = 0; // the bytes that one walk over the entries searches
  for (uint16_t i = 0; i < package->file_count; ++i)
    destinations += strlen(package->files[i].dest_name);
  const long live_before_run = AllocLiveBlocks();
  const NameIndexWork before = NameIndexWorkDone();
  if (ExtractNames(package, stream, (int)argv.size(), argv.data(), on) != 0) abort();
  if (AllocLiveBlocks() != live_before_run) abort();
  if (NameIndexWorkDone().bytes_searched - before.bytes_searched > (argv.size() + 1) * destinations)
    abort();

  DIR* dir = opendir(".");
  if (dir == nullptr) abort();
  std::set<std::string> left;
  while (dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") left.insert(name);
  }
  closedir(dir);
  const std::set<std::string> named(names.begin(), names.end());
  for (const std::string& name : left) {
    if (named.count(name) == 0) abort();
    CheckLeftBehind(package, name, existing, package_bytes, package_size);
  }
  for (const std::string& name : existing)
    if (left.count(name) == 0) abort();

  FreePackage(package);
  CloseStream(stream);
  if (AllocLiveBlocks() != live) abort();
}

} // namespace

// Each input runs in the scratch directory; between inputs the fuzzer's own directory
// is current again, so that its relative paths (corpus, job logs) still hold.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (chdir(g_out.c_str()) != 0) abort();
  RunInput(data, size);
  if (fchdir(g_home) != 0) abort();
  return 0;
}

// benchextract: what writing a package's files costs when nothing else is paid, the floor
// of yat extract. It maps the package once and writes the first language's data of
// every entry under DIR at the entry's path (drive and leading backslash dropped, the
// backslashes as folders), with the fewest system calls that do the job:
//
//   benchextract new DIR PACKAGE    a new tree: per file an exclusive create relative
//                                   to its folder, one write, a close
//   benchextract over DIR PACKAGE   over the files that are there, durably and keeping
//                                   what mend 1 keeps: per file one look at the old file,
//                                   one list of its extended attributes, a temporary
//                                   created, written, given the old owner and bits,
//                                   closed; per batch of 128 one syncfs, then the renames
//
// The fixtures' names need no checks; a name that is not plain is not written.
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "package/layout.h"

namespace {

struct Staged {
  int folder;
  std::string temporary;
  std::string name;
};

// The folder of a path below dir, opened (and made, for a new tree) once while the
// entries stay in it.
struct Folders {
  int dir;
  bool make;
  std::string path;
  int fd = -1;
};

int FolderOf(Folders* folders, const std::string& path) {
  if (folders->fd >= 0 && path == folders->path) return folders->fd;
  if (folders->fd >= 0 && folders->fd != folders->dir) close(folders->fd);
  int at = folders->dir;
  size_t start = 0;
  while (start < path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string part = path.substr(start, end - start);
    if (folders->make) mkdirat(at, part.c_str(), 0777);
    const int next = openat(at, part.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (at != folders->dir) close(at);
    if (next < 0) return -1;
    at = next;
    start = end + 1;
  }
  folders->path = path;
  folders->fd = at;
  return at;
}

bool CommitBatch(std::vector<Staged>* batch) {
  bool all = batch->empty() || syncfs(batch->front().folder) == 0;
  for (const Staged& s : *batch)
    all = renameat(s.folder, s.temporary.c_str(), s.folder, s.name.c_str()) == 0 && all;
  batch->clear();
  return all;
}

} // namespace

int main(int argc, char** argv) {
  const bool over = argc == 4 && strcmp(argv[1], "over") == 0;
  if (argc != 4 || (!over && strcmp(argv[1], "new") != 0)) {
    fprintf(stderr, "usage: benchextract new|over DIR PACKAGE\n");
    return 2;
  }
  const int fd = open(argv[3], O_RDONLY | O_CLOEXEC);
  struct stat info;
  if (fd < 0 || fstat(fd, &info) != 0 || info.st_size < kHeaderSize) return 2;
  const size_t size = (size_t)info.st_size;
  void* mapped = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  if (mapped == MAP_FAILED) return 2;
  const unsigned char* bytes = static_cast<const unsigned char*>(mapped);
  if (!over) mkdir(argv[2], 0777);
  Folders folders = {open(argv[2], O_RDONLY | O_DIRECTORY | O_CLOEXEC), !over, "", -1};
  if (folders.dir < 0) return 2;
  const uint16_t languages = ReadU16Le(bytes + kHeaderLanguageCount);
  const uint16_t count = ReadU16Le(bytes + kHeaderFileCount);
  uint64_t record = ReadU32Le(bytes + kHeaderFilesOffset);
  std::vector<Staged> batch;
  const std::string dir = argv[2];
  int failures = 0;
  for (uint32_t i = 0; i < count; ++i) {
    if (record + kFileRecordFixedSize + 8 > size) return 1;
    const unsigned char* fixed = bytes + record;
    const uint32_t multi = ReadU32Le(fixed + kRecordMulti);
    const uint32_t variants = VariantCount(multi, languages);
    const uint32_t length = ReadU32Le(fixed + kFileRecordFixedSize);
    const uint32_t offset = ReadU32Le(fixed + kFileRecordFixedSize + 4 * variants);
    std::string path(reinterpret_cast<const char*>(bytes) +
                         ReadU32Le(fixed + kRecordDestNameOffset),
                     ReadU32Le(fixed + kRecordDestNameLength));
    record += FileRecordSize(multi, languages);
    if (path.size() > 1 && path[1] == ':') path.erase(0, 2);
    if (!path.empty() && path[0] == '\\') path.erase(0, 1);
    for (char& c : path)
      if (c == '\\') c = '/';
    const size_t slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::string parent = slash == std::string::npos ? "" : path.substr(0, slash);
    // A batch is committed before its folder is let go.
    if (parent != folders.path && !CommitBatch(&batch)) ++failures;
    const int folder = FolderOf(&folders, parent);
    if (folder < 0 || name.empty() || (uint64_t)offset + length > size) {
      ++failures;
      continue;
    }
    if (!over) {
      const int out = openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      failures += out < 0 || write(out, bytes + offset, length) != (ssize_t)length;
      if (out >= 0) close(out);
      continue;
    }
    struct stat old;
    char names[4096];
    if (fstatat(folder, name.c_str(), &old, AT_SYMLINK_NOFOLLOW) != 0) {
      ++failures;
      continue;
    }
    const ssize_t listed = llistxattr((dir + "/" + path).c_str(), names, sizeof names);
    (void)listed;
    Staged staged = {folder, "." + name + ".tmp", name};
    const int out =
        openat(folder, staged.temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (out < 0 || write(out, bytes + offset, length) != (ssize_t)length ||
        fchown(out, old.st_uid, old.st_gid) != 0 || fchmod(out, old.st_mode & 0777) != 0) {
      ++failures;
      if (out >= 0) close(out);
      continue;
    }
    close(out);
    batch.push_back(staged);
    if (batch.size() == 128 && !CommitBatch(&batch)) ++failures;
  }
  if (!CommitBatch(&batch)) ++failures;
  return failures == 0 ? 0 : 1;
}

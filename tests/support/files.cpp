/*
 * Whole-file reads and writes, sorted directory listings, a flat snapshot of a directory tree, and
 * a temporary directory that lasts as long as its object. The snapshot recurses over the sorted
 * listing and reads file contents with the same helper that TempDir uses. A listing or a TempDir
 * read that cannot open its target comes back empty, whereas TempDir throws when it cannot create
 * its directory or write a file.
 */
#include "tests/support/files.h"

#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

namespace support {

namespace {

void RemoveTree(const std::string& path) {
  DIR* dir = opendir(path.c_str());
  if (dir != nullptr) {
    while (dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name == "." || name == "..") continue;
      const std::string child = path + "/" + name;
      struct stat info;
      // lstat keeps a symbolic link to a directory from being followed: the link itself is
      // unlinked and its target stays untouched.
      if (lstat(child.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
        // A subdirectory left without permissions could not be listed or emptied, and the rmdir of
        // its parents would then fail too.
        chmod(child.c_str(), 0700);
        RemoveTree(child);
      } else {
        unlink(child.c_str());
      }
    }
    closedir(dir);
  }
  rmdir(path.c_str());
}

} // namespace

// Rewinds first, so the result covers the file from its start; the descriptor's offset is left
// where reading stopped.
std::string ReadDescriptor(int fd) {
  std::string bytes;
  lseek(fd, 0, SEEK_SET);
  char chunk[65536];
  ssize_t got;
  while ((got = read(fd, chunk, sizeof chunk)) > 0) bytes.append(chunk, (size_t)got);
  return bytes;
}

bool ReadFile(const std::string& path, std::string* bytes) {
  bytes->clear();
  FILE* file = fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  char chunk[65536];
  size_t got;
  while ((got = fread(chunk, 1, sizeof chunk, file)) > 0) bytes->append(chunk, got);
  fclose(file);
  return true;
}

bool WriteFile(const std::string& path, const std::string& bytes) {
  FILE* file = fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const bool ok = fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // fclose comes first so that the file is closed even after a short write, and its result counts
  // because buffered bytes may fail only at the flush.
  return fclose(file) == 0 && ok;
}

bool WriteFile(const std::string& path, const std::vector<unsigned char>& bytes) {
  return WriteFile(path, std::string(bytes.begin(), bytes.end()));
}

std::vector<std::string> ListDirectory(const std::string& path) {
  std::vector<std::string> names;
  DIR* dir = opendir(path.c_str());
  if (dir == nullptr) return names;
  while (dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

namespace {

// Directories become "a/", files "a/f=bytes" and links "a/l=target", with paths relative to root;
// below is empty at the top level.
void AddTree(const std::string& root, const std::string& below, std::vector<std::string>* found) {
  for (const std::string& name : ListDirectory(root + "/" + below)) {
    const std::string path = below.empty() ? name : below + "/" + name;
    struct stat info;
    if (lstat((root + "/" + path).c_str(), &info) != 0) continue;
    if (S_ISLNK(info.st_mode)) {
      char target[4096];
      const ssize_t length = readlink((root + "/" + path).c_str(), target, sizeof target);
      found->push_back(path + "=" + std::string(target, length > 0 ? (size_t)length : 0));
    } else if (S_ISDIR(info.st_mode)) {
      found->push_back(path + "/");
      AddTree(root, path, found);
    } else {
      std::string bytes;
      ReadFile(root + "/" + path, &bytes);
      found->push_back(path + "=" + bytes);
    }
  }
}

} // namespace

std::vector<std::string> Tree(const std::string& root) {
  std::vector<std::string> found;
  AddTree(root, "", &found);
  // Walk order is not string order: directory "a" gives "a/" before "a.txt=", yet '.' sorts before
  // '/'.
  std::sort(found.begin(), found.end());
  return found;
}

// A final newline adds no empty line: "a\n\nb\n" gives "a", "" and "b", and empty text gives none.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

TempDir::TempDir() {
  const char* base = getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/yat-test-XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  // mkdtemp replaces the X's in place, so it needs a writable, terminated buffer.
  buffer.push_back('\0');
  if (mkdtemp(buffer.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = buffer.data();
}

TempDir::~TempDir() { RemoveTree(path_); }

void TempDir::Write(const std::string& name, const std::string& bytes) const {
  if (!WriteFile(Path(name), bytes)) throw std::runtime_error("cannot write " + name);
}

void TempDir::Write(const std::string& name, const std::vector<unsigned char>& bytes) const {
  Write(name, std::string(bytes.begin(), bytes.end()));
}

std::string TempDir::Read(const std::string& name) const {
  std::string bytes;
  ReadFile(Path(name), &bytes);
  return bytes;
}

bool TempDir::Exists(const std::string& name) const {
  struct stat info;
  // A dangling symbolic link counts as existing.
  return lstat(Path(name).c_str(), &info) == 0;
}

} // namespace support

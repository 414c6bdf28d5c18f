// Files for the tests: read and written whole, directory listings, and a temporary
// directory that goes with everything in it.
#ifndef YAT_TESTS_SUPPORT_FILES_H
#define YAT_TESTS_SUPPORT_FILES_H

#include <string>
#include <vector>

namespace support {

// The whole file at path into *bytes; false when it cannot be opened.
bool ReadFile(const std::string& path, std::string* bytes);
// Everything in the open file fd, read from its start (a captured stream, say).
std::string ReadDescriptor(int fd);
// Writes bytes as the whole file at path; false when any step fails.
bool WriteFile(const std::string& path, const std::string& bytes);
bool WriteFile(const std::string& path, const std::vector<unsigned char>& bytes);

// Sorted names of the entries of the directory at path, without "." and "..", or
// none when it cannot be read.
std::vector<std::string> ListDirectory(const std::string& path);

// Everything below root, sorted: a file as "path=content", a link as "path=target", a
// folder as "path/".
std::vector<std::string> Tree(const std::string& root);

// The lines of text, without their line ends; a last line needs none.
std::vector<std::string> Lines(const std::string& text);

// A fresh empty directory, removed with everything in it when the object goes.
class TempDir {
public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string Path(const std::string& name) const { return path_ + "/" + name; }
  void Write(const std::string& name, const std::string& bytes) const;
  void Write(const std::string& name, const std::vector<unsigned char>& bytes) const;
  std::string Read(const std::string& name) const; // "" when absent
  bool Exists(const std::string& name) const;
  std::vector<std::string> List() const { return ListDirectory(path_); }

private:
  std::string path_;
};

} // namespace support

#endif

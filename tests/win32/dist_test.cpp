// What the zip's README-velkat.txt tells a Windows user to type, run as written in the
// unpacked zip's own folder, itself in a folder named R&D (an & in the path must not
// start a second command): the cmd recipe for every file of a package, typed in a
// console and in a .bat file, and the .bat files for a folder of packages, yat's and
// velkat's. The zip's own files must come out of every recipe byte for byte as they
// went in.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "tests/builder/package_builder.h"
#include "tests/support/files.h"
#include "tests/support/run.h"
#include "tests/win32/wine_env.h"
#include "velkat_version.h"

namespace {

using support::Result;
using support::TempDir;

const char kFolder[] = "velkat-" VELKAT_VERSION "-win32";
const char kReadme[] = "README-velkat.txt";

using win32::Wine;
using win32::Zip;

std::string Trim(std::string text) {
  while (!text.empty() && (text.back() == '\r' || text.back() == ' ')) text.pop_back();
  return text.substr(std::min(text.find_first_not_of(' '), text.size()));
}

std::string Lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
  return text;
}

std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
    text.replace(at, from.size(), to);
  return text;
}

// The nth indented block of the text whose first line, after the indent, is first: its
// lines without the indent, each ended with CR LF.
std::string Block(const std::string& text, const std::string& first, int nth = 0) {
  const std::vector<std::string> lines = support::Lines(text);
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].rfind("    ", 0) != 0 || Trim(lines[i]) != first || nth-- > 0) continue;
    std::string block;
    for (size_t j = i; j < lines.size() && lines[j].rfind("    ", 0) == 0; ++j)
      block += Trim(lines[j]) + "\r\n";
    return block;
  }
  return "";
}

// Every file of the folder at path and below, by relative name, with its bytes.
void ReadTree(const std::string& path, const std::string& prefix,
              std::map<std::string, std::string>* files) {
  for (const std::string& name : support::ListDirectory(path)) {
    struct stat info;
    ASSERT_EQ(stat((path + "/" + name).c_str(), &info), 0) << name;
    if (S_ISDIR(info.st_mode)) {
      ReadTree(path + "/" + name, prefix + name + "/", files);
      continue;
    }
    std::string bytes;
    EXPECT_TRUE(support::ReadFile(path + "/" + name, &bytes)) << name;
    (*files)[prefix + name] = bytes;
  }
}

// What every file out of a package looks like, from the native velkat: each non-empty
// name of the short listing, extracted.
std::map<std::string, std::string> ExpectedFiles(const std::string& package) {
  TempDir reference;
  EXPECT_TRUE(support::WriteFile(reference.Path("p.yat"), package));
  const Result list = support::Run(support::BuiltVelkat(), {"lsq", "p.yat"}, reference.path());
  std::vector<std::string> args = {"eyq", "p.yat"};
  for (const std::string& name : support::Lines(list.out))
    if (!name.empty()) args.push_back(name);
  EXPECT_EQ(support::Run(support::BuiltVelkat(), args, reference.path()).status, 0);
  EXPECT_TRUE(support::Run("rm", {"p.yat"}, reference.path()).status == 0);
  std::map<std::string, std::string> files;
  ReadTree(reference.path(), "", &files);
  return files;
}

class Win32DistRecipe : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_EQ(mkdir(unpacked_.Path("R&D").c_str(), 0755), 0);
    ASSERT_EQ(support::Run("cmake", {"-E", "tar", "xf", Zip()}, unpacked_.Path("R&D")).status, 0);
    folder_ = unpacked_.Path("R&D/" + std::string(kFolder));
    ReadTree(folder_, "", &zip_files_);
    ASSERT_EQ(zip_files_.count(kReadme), 1u) << "no " << kReadme << " in the zip";
    readme_ = zip_files_[kReadme];
    package_ = zip_files_["demo.yat"];
    std::string shipped;
    ASSERT_TRUE(support::ReadFile(YAT_SOURCE_DIR "/examples/demo.yat", &shipped));
    EXPECT_EQ(package_, shipped) << "the zip's demo.yat is not examples/demo.yat";
  }

  // The zip's folder holds what the zip holds, byte for byte, and the folders the
  // recipe made, each with what velkat would extract.
  void ExpectZipAndFolders(const std::map<std::string, std::map<std::string, std::string>>& made,
                           const std::vector<std::string>& extra = {}) {
    std::map<std::string, std::string> now;
    ReadTree(folder_, "", &now);
    std::map<std::string, std::string> want = zip_files_;
    for (const auto& folder : made)
      for (const auto& file : folder.second) want[folder.first + "/" + file.first] = file.second;
    for (const std::string& name : extra) {
      ASSERT_EQ(now.count(name), 1u) << "missing " << name;
      want[name] = now[name];
    }
    for (const auto& file : want) {
      ASSERT_EQ(now.count(file.first), 1u) << "missing " << file.first;
      EXPECT_EQ(now[file.first], file.second) << file.first << " is not as it should be";
    }
    for (const auto& file : now) EXPECT_EQ(want.count(file.first), 1u) << "more: " << file.first;
  }

  TempDir unpacked_;
  std::string folder_;
  std::map<std::string, std::string> zip_files_;
  std::string readme_;
  std::string package_;
};

// The demo unpacked anywhere could not replace one of the zip's own files.
TEST_F(Win32DistRecipe, NoFileOfTheZipHasTheNameOfAFileOfTheDemo) {
  for (const auto& file : ExpectedFiles(package_))
    for (const auto& own : zip_files_)
      EXPECT_NE(Lower(own.first), Lower(file.first)) << "the zip and demo.yat both hold it";
}

// The recipe line: the indented line that makes the folder demo and goes into it.
std::string ConsoleRecipe(const std::string& readme) {
  for (const std::string& line : support::Lines(readme))
    if (line.rfind("    mkdir demo && cd demo && for /f ", 0) == 0) return Trim(line);
  return "";
}

TEST_F(Win32DistRecipe, TypedInTheConsoleFillsAFolderOfItsOwn) {
  const std::string recipe = ConsoleRecipe(readme_);
  ASSERT_NE(recipe, "") << "no console recipe:\n" << readme_;
  ASSERT_EQ(recipe.find("%%f"), std::string::npos) << recipe;
  // cmd reading its commands from standard input takes them as typed.
  const Result run = support::Run(Wine(), {"cmd"}, folder_, recipe + "\r\nexit\r\n");
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("Unpacking demo.app ... OK"), std::string::npos) << run.out;
  ExpectZipAndFolders({{"demo", ExpectedFiles(package_)}});
}

TEST_F(Win32DistRecipe, InABatchFileFillsAFolderOfItsOwn) {
  const std::string recipe = ReplaceAll(ConsoleRecipe(readme_), "%f", "%%f");
  ASSERT_NE(recipe, "");
  support::WriteFile(folder_ + "/one.bat", "@echo off\r\n" + recipe + "\r\n");
  const Result run = support::Run(Wine(), {"cmd", "/c", "one.bat"}, folder_);
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("Unpacking demo.app ... OK"), std::string::npos) << run.out;
  ExpectZipAndFolders({{"demo", ExpectedFiles(package_)}}, {"one.bat"});
}

// The folder's .bat on the zip's folder with three more packages, one whose name holds
// blanks, one that cannot be read and one whose folder is there already: a new folder
// for each package that can be read, the unreadable one named, the folder that was
// there as it was, and the zip's files as they were.
TEST_F(Win32DistRecipe, BatchFileForAFolderOfPackages) {
  const std::string recipe = Block(readme_, "@echo off", 1);
  ASSERT_NE(recipe.find("if errorlevel"), std::string::npos) << "no folder recipe:\n" << readme_;
  builder::Description other;
  other.files = {builder::MakeFile("!:\\apps\\one.txt", {"one"}),
                 builder::MakeFile("c:\\x\\two words.txt", {"two"}),
                 builder::MakeFile("", {"no name"}, 0, 2)};
  const std::vector<unsigned char> built = builder::Build(other);
  const std::string bytes(built.begin(), built.end());
  support::WriteFile(folder_ + "/my pkg.yat", bytes);
  support::WriteFile(folder_ + "/bad.yat", "not a package");
  // A package whose folder is there already, holding a file of the package's name.
  support::WriteFile(folder_ + "/kept.yat", package_);
  ASSERT_EQ(support::Run("mkdir", {"kept"}, folder_).status, 0);
  support::WriteFile(folder_ + "/kept/demo.app", "mine");
  support::WriteFile(folder_ + "/every.bat", recipe);
  const Result run = support::Run(Wine(), {"cmd", "/c", "every.bat"}, folder_);
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("Cannot read "), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("bad.yat"), std::string::npos) << run.out;
  zip_files_["my pkg.yat"] = bytes;
  zip_files_["bad.yat"] = "not a package";
  zip_files_["kept.yat"] = package_;
  zip_files_["kept/demo.app"] = "mine";
  ExpectZipAndFolders({{"demo", ExpectedFiles(package_)}, {"my pkg", ExpectedFiles(bytes)}},
                      {"every.bat"});
}

// What yat extract writes of a package into a folder, from the native yat.
std::map<std::string, std::string> YatFiles(const std::string& package) {
  TempDir reference;
  EXPECT_TRUE(support::WriteFile(reference.Path("p.yat"), package));
  EXPECT_EQ(
      support::Run(YAT_NATIVE_YAT, {"extract", "-C", "out", "p.yat"}, reference.path()).status, 0);
  std::map<std::string, std::string> files;
  ReadTree(reference.Path("out"), "", &files);
  return files;
}

// yat's .bat for a folder of packages, on the same folder: every file of each package
// under its whole path, the unreadable one named, a file that was there left as it was.
TEST_F(Win32DistRecipe, YatBatchFileForAFolderOfPackages) {
  const std::string recipe = Block(readme_, "@echo off", 0);
  ASSERT_NE(recipe.find("yat extract --each"), std::string::npos) << "no yat recipe:\n" << readme_;
  ASSERT_NE(recipe.find("set \"PATH=%CD%;%PATH%\""), std::string::npos) << recipe;
  builder::Description other;
  other.files = {builder::MakeFile("!:\\apps\\one.txt", {"one"}),
                 builder::MakeFile("c:\\x\\two words.txt", {"two"})};
  const std::vector<unsigned char> built = builder::Build(other);
  const std::string bytes(built.begin(), built.end());
  support::WriteFile(folder_ + "/my pkg.yat", bytes);
  support::WriteFile(folder_ + "/bad.yat", "not a package");
  ASSERT_EQ(support::Run("mkdir", {"-p", "kept/system/apps/demo"}, folder_).status, 0);
  support::WriteFile(folder_ + "/kept.yat", package_);
  support::WriteFile(folder_ + "/kept/system/apps/demo/demo.app", "mine");
  support::WriteFile(folder_ + "/yat-every.bat", recipe);
  const Result run = support::Run(Wine(), {"cmd", "/c", "yat-every.bat"}, folder_);
  EXPECT_NE(run.out.find("Not every file was written"), std::string::npos) << run.out << run.err;
  EXPECT_NE(run.err.find("bad.yat: is no EPOC install package"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("demo.app"), std::string::npos) << run.err;
  zip_files_["my pkg.yat"] = bytes;
  zip_files_["bad.yat"] = "not a package";
  zip_files_["kept.yat"] = package_;
  std::map<std::string, std::string> kept = YatFiles(package_);
  kept["system/apps/demo/demo.app"] = "mine";
  ExpectZipAndFolders({{"demo", YatFiles(package_)}, {"my pkg", YatFiles(bytes)}, {"kept", kept}},
                      {"yat-every.bat"});
}

} // namespace

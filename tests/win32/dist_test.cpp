// What the zip's README.txt tells a Windows user to type, run as written: the cmd
// recipes that copy every file out of a package, typed in a console and in a .bat file,
// with the zip's own velkat.exe on the zip's own demo.yat.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/run.h"
#include "velkat_version.h"

namespace {

using support::Result;
using support::TempDir;

const char kFolder[] = "velkat-" VELKAT_VERSION "-win32";

std::string Zip() {
  const char* zip = getenv("YAT_DIST_ZIP");
  return zip != nullptr && *zip ? zip
                                : YAT_SOURCE_DIR "/build/dist/velkat-" VELKAT_VERSION "-win32.zip";
}

std::string Wine() {
  const char* wine = getenv("YAT_WINE");
  return wine != nullptr && *wine ? wine : "wine";
}

std::string Trim(std::string text) {
  while (!text.empty() && (text.back() == '\r' || text.back() == ' ')) text.pop_back();
  return text.substr(std::min(text.find_first_not_of(' '), text.size()));
}

// The recipe lines of README.txt: those that start, after the indent, with "for /f".
std::vector<std::string> Recipes(const std::string& text) {
  std::vector<std::string> recipes;
  for (const std::string& line : support::Lines(text))
    if (Trim(line).rfind("for /f ", 0) == 0) recipes.push_back(Trim(line));
  return recipes;
}

// What every file out of demo.yat looks like, from the native velkat: each non-empty
// name of the short listing, extracted.
std::vector<std::string> ExpectedFiles(const std::string& package, TempDir* reference) {
  EXPECT_TRUE(support::WriteFile(reference->Path("demo.yat"), package));
  const Result list = support::Run(support::BuiltVelkat(), {"lsq", "demo.yat"}, reference->path());
  std::vector<std::string> args = {"eyq", "demo.yat"};
  for (const std::string& name : support::Lines(list.out))
    if (!name.empty()) args.push_back(name);
  EXPECT_GT(args.size(), 4u) << list.out;
  EXPECT_EQ(support::Run(support::BuiltVelkat(), args, reference->path()).status, 0);
  return reference->List();
}

class Win32DistRecipe : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_EQ(support::Run("cmake", {"-E", "tar", "xf", Zip()}, unpacked_.path()).status, 0);
    folder_ = unpacked_.Path(kFolder);
    ASSERT_TRUE(support::ReadFile(folder_ + "/README.txt", &readme_));
    ASSERT_TRUE(support::ReadFile(folder_ + "/demo.yat", &package_));
    std::string shipped;
    ASSERT_TRUE(support::ReadFile(YAT_SOURCE_DIR "/examples/demo.yat", &shipped));
    EXPECT_EQ(package_, shipped) << "the zip's demo.yat is not examples/demo.yat";
    recipes_ = Recipes(readme_);
    ASSERT_EQ(recipes_.size(), 2u) << "README.txt gives a recipe for the console and one for .bat";
  }

  // A folder holding the zip's velkat.exe and demo.yat, as the user has it.
  void Stage(const TempDir& dir) {
    std::string program;
    ASSERT_TRUE(support::ReadFile(folder_ + "/velkat.exe", &program));
    dir.Write("velkat.exe", program);
    dir.Write("demo.yat", package_);
  }

  // The folder after the recipe: the staged files, what the recipe may add, and every
  // file of the package with the native velkat's bytes.
  void ExpectEveryFile(const TempDir& dir, const std::vector<std::string>& extra) {
    TempDir reference;
    std::vector<std::string> want = ExpectedFiles(package_, &reference);
    want.push_back("velkat.exe");
    want.insert(want.end(), extra.begin(), extra.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(dir.List(), want);
    for (const std::string& name : reference.List())
      EXPECT_EQ(dir.Read(name), reference.Read(name)) << name;
  }

  TempDir unpacked_;
  std::string folder_;
  std::string readme_;
  std::string package_;
  std::vector<std::string> recipes_;
};

TEST_F(Win32DistRecipe, TypedInTheConsoleCopiesEveryFile) {
  const std::string& recipe = recipes_[0];
  ASSERT_EQ(recipe.find("%%f"), std::string::npos) << recipe;
  TempDir dir;
  Stage(dir);
  // cmd reading its commands from standard input takes them as typed.
  const Result run = support::Run(Wine(), {"cmd"}, dir.path(), recipe + "\r\nexit\r\n");
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("Unpacking demo.app ... OK"), std::string::npos) << run.out;
  ExpectEveryFile(dir, {});
}

TEST_F(Win32DistRecipe, InABatchFileCopiesEveryFile) {
  const std::string& recipe = recipes_[1];
  ASSERT_NE(recipe.find("%%f"), std::string::npos) << recipe;
  TempDir dir;
  Stage(dir);
  dir.Write("every.bat", "@echo off\r\n" + recipe + "\r\n");
  const Result run = support::Run(Wine(), {"cmd", "/c", "every.bat"}, dir.path());
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("Unpacking demo.app ... OK"), std::string::npos) << run.out;
  ExpectEveryFile(dir, {"every.bat"});
}

} // namespace

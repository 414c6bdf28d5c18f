// The Windows deliverables as Windows and the host meet them: the images' headers and
// export table, the module driven by our own test host under Wine (compared with the
// native build's answers), the road of an extraction from the host to velkat.exe,
// velkat.exe where the Windows runtime and file system have a say, and the zip.
//
// Run by `make test-win32` with a Wine prefix and a wineserver already up. Paths come
// from the environment: YAT_WIN32_DIR (the cross build), YAT_WINE, YAT_OBJDUMP.
#include <gtest/gtest.h>

#include <ctype.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "package/layout.h"
#include "tests/builder/package_builder.h"
#include "tests/support/files.h"
#include "tests/support/run.h"
#include "tests/win32/wine_env.h"
#include "velkat_version.h"

namespace {

using support::Result;
using support::TempDir;

using win32::Env;
using win32::Win32Dir;
using win32::Wine;
std::string Objdump() { return Env("YAT_OBJDUMP", "i686-w64-mingw32-objdump"); }

// Wine's drive Z: is the Unix root.
std::string WinePath(const std::string& unix_path) {
  std::string path = "Z:" + unix_path;
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

Result RunWindows(const std::string& program, const std::vector<std::string>& args,
                  const std::string& dir, const std::string& input = "") {
  std::vector<std::string> words = {Win32Dir() + "/" + program};
  words.insert(words.end(), args.begin(), args.end());
  return support::Run(Wine(), words, dir, input);
}

// --- The images --------------------------------------------------------------------

struct Image {
  std::string format;               // "pei-i386"
  std::string subsystem;            // "(Windows CUI)", "(Windows GUI)"
  bool dll = false;                 // the DLL bit of the characteristics
  std::string export_name;          // what the export directory names the image
  std::vector<std::string> exports; // the name pointer table
  std::vector<std::string> imports; // DLL names, as written
  std::vector<std::string> calls;   // the functions imported by name, from every DLL
  std::string os_version;           // "5.1": MajorOSystemVersion.MinorOSystemVersion
  std::string subsystem_version;    // "5.1"
};

Image ReadImage(const std::string& path) {
  TempDir dir;
  const Result dump = support::Run(Objdump(), {"-p", path}, dir.path());
  EXPECT_EQ(dump.status, 0) << dump.err;
  Image image;
  std::map<std::string, std::string> fields;
  bool in_names = false;
  for (const std::string& line : support::Lines(dump.out)) {
    const size_t format = line.find("file format ");
    if (format != std::string::npos) image.format = line.substr(format + 12);
    if (line.rfind("Subsystem", 0) == 0) image.subsystem = line.substr(line.find('('));
    if (line.find("\tDLL") != std::string::npos && line.rfind("\t", 0) == 0 &&
        line.find("DLL Name") == std::string::npos)
      image.dll = true;
    if (line.rfind("Name ", 0) == 0) image.export_name = line.substr(line.rfind(' ') + 1);
    if (line.find("DLL Name: ") != std::string::npos)
      image.imports.push_back(line.substr(line.find("DLL Name: ") + 10));
    // An imported function: "\tVMA\t  HINT  NAME" under a DLL Name.
    unsigned vma = 0, hint = 0;
    char call[256];
    if (!image.imports.empty() && !in_names &&
        sscanf(line.c_str(), "\t%x\t %u %255s", &vma, &hint, call) == 3)
      image.calls.push_back(call);
    // A header field: "NAME\tVALUE".
    const size_t tab = line.find('\t');
    if (tab != std::string::npos && line.find("Version") < tab)
      fields[line.substr(0, tab)] = line.substr(line.rfind('\t') + 1);
    if (line.rfind("[Ordinal/Name Pointer] Table", 0) == 0) {
      in_names = true;
      continue;
    }
    if (in_names) {
      if (line.empty()) {
        in_names = false;
        continue;
      }
      image.exports.push_back(line.substr(line.rfind(' ') + 1));
    }
  }
  image.os_version = fields["MajorOSystemVersion"] + "." + fields["MinorOSystemVersion"];
  image.subsystem_version = fields["MajorSubsystemVersion"] + "." + fields["MinorSubsystemVersion"];
  return image;
}

// Only what every Windows has: the runtimes are linked in, so no libstdc++, libgcc or
// winpthread DLL may be asked for.
void ExpectSystemImportsOnly(const Image& image) {
  const std::vector<std::string> system = {"kernel32.dll", "msvcrt.dll", "user32.dll",
                                           "advapi32.dll", "ntdll.dll"};
  ASSERT_FALSE(image.imports.empty());
  for (std::string name : image.imports) {
    std::transform(name.begin(), name.end(), name.begin(), ::tolower);
    EXPECT_NE(std::find(system.begin(), system.end(), name), system.end()) << name;
  }
}

TEST(Win32Image, ModuleExportsExactlyTheSixPlainNames) {
  const Image image = ReadImage(Win32Dir() + "/Yat.fmt");
  EXPECT_EQ(image.format, "pei-i386");
  EXPECT_TRUE(image.dll);
  EXPECT_EQ(image.export_name, "Yat.fmt");
  // The name pointer table is sorted, as the loader's binary search needs it.
  const std::vector<std::string> six = {"CloseArchive",  "GetArcItem", "GetDefaultCommands",
                                        "GetFormatName", "IsArchive",  "OpenArchive"};
  EXPECT_EQ(image.exports, six);
  for (const std::string& name : image.exports) EXPECT_EQ(name.find('@'), std::string::npos);
  ExpectSystemImportsOnly(image);
}

TEST(Win32Image, VelkatIsAConsoleProgram) {
  const Image image = ReadImage(Win32Dir() + "/velkat.exe");
  EXPECT_EQ(image.format, "pei-i386");
  EXPECT_FALSE(image.dll);
  EXPECT_EQ(image.subsystem, "(Windows CUI)");
  EXPECT_TRUE(image.exports.empty());
  ExpectSystemImportsOnly(image);
}

// Every image in the Windows build (velkat.exe, Yat.fmt, and whatever program comes
// beside them) runs on Windows XP: its headers say 5.1, and it imports none of the calls
// that came with Vista, which XP's loader would refuse to start it without (the thread
// calls come with a C++ runtime or winpthread built for Vista).
TEST(Win32Image, EveryImageRunsOnWindowsXP) {
  std::vector<std::string> images;
  for (const std::string& name : support::ListDirectory(Win32Dir())) {
    const size_t dot = name.rfind('.');
    const std::string kind = dot == std::string::npos ? "" : name.substr(dot);
    if (kind == ".exe" || kind == ".fmt") images.push_back(name);
  }
  EXPECT_NE(std::find(images.begin(), images.end(), "velkat.exe"), images.end());
  EXPECT_NE(std::find(images.begin(), images.end(), "Yat.fmt"), images.end());
  const std::vector<std::string> vista = {"GetTickCount64",
                                          "GetFinalPathNameByHandleA",
                                          "GetFinalPathNameByHandleW",
                                          "GetFileInformationByHandleEx",
                                          "SetFileInformationByHandle",
                                          "CreateSymbolicLinkA",
                                          "CreateSymbolicLinkW"};
  const std::vector<std::string> vista_parts = {"InitOnce", "ConditionVariable", "SRWLock"};
  for (const std::string& name : images) {
    SCOPED_TRACE(name);
    const Image image = ReadImage(Win32Dir() + "/" + name);
    EXPECT_EQ(image.os_version, "5.1");
    EXPECT_EQ(image.subsystem_version, "5.1");
    EXPECT_FALSE(image.calls.empty());
    for (const std::string& call : image.calls) {
      EXPECT_TRUE(std::find(vista.begin(), vista.end(), call) == vista.end()) << call;
      for (const std::string& part : vista_parts)
        EXPECT_EQ(call.find(part), std::string::npos) << call;
    }
  }
}

// --- The module through the host -----------------------------------------------------

builder::File Item(const std::string& dest, std::vector<std::string> data, uint32_t type = 0,
                   uint32_t multi = 0) {
  builder::File file;
  file.source = "src";
  file.dest = dest;
  file.data = std::move(data);
  file.file_type = type;
  file.multi = multi;
  return file;
}

builder::Description Names() {
  builder::Description d;
  d.files = {
      Item("!:\\documents\\Hello World.txt", {"hello\n"}),
      Item("plain.txt", {"p"}),
      Item("!:\\system\\apps\\", {"trailing backslash"}),
      Item("c:\\data\\caf\xE9 \xC3\xA9t\xE9.txt", {"eight-bit"}),
      Item(std::string("a\\b\0c\\d.txt", 11), {"zero inside"}),
      Item("!:\\" + std::string(300, 'n') + "\\" + std::string(270, 'm'), {"long"}),
      Item("!:\\empty.dat", {""}),
      Item("", {"no name"}),
      Item("!:\\shown.txt", {"text"}, 1),
      Item("", {}, 2),
      Item("!:\\run.exe", {"run"}, 3),
      Item("!:\\made.ini", {}, 4),
      Item("!:\\last\\z.bin", {std::string(1000, 'z')}),
  };
  return d;
}

builder::Description Languages() {
  builder::Description d;
  d.languages = {1, 2, 3};
  d.files = {
      Item("!:\\one.rsc", {"English", "French", "German"}, 0, 1),
      Item("!:\\single.bin", {"single"}, 0, 0),
      Item("!:\\three.rsc", {"", "Fr", "De"}, 0, 3), // first variant empty: passed over
      Item("!:\\after.rsc", {"en", "fr", "de"}, 0, 3),
  };
  return d;
}

struct Package {
  std::string name;
  std::vector<unsigned char> bytes;
};

// Packages whose walk ends in each of the ways a walk can end.
std::vector<Package> BrokenPackages() {
  builder::Layout layout;
  const std::vector<unsigned char> good = Build(Names(), &layout);
  const uint32_t size = (uint32_t)good.size();
  std::vector<Package> broken;
  auto patched = [&](const char* name, uint32_t at, uint32_t value) {
    Package p{name, good};
    builder::PutU32(p.bytes, at, value);
    broken.push_back(p);
  };
  const uint32_t first = layout.file_records[0];
  patched("files-at-end.yat", kHeaderFilesOffset, size);
  patched("files-beyond-end.yat", kHeaderFilesOffset, size + 1);
  patched("files-far.yat", kHeaderFilesOffset, 0x80000000u);
  patched("short-record.yat", kHeaderFilesOffset, size - 20);
  patched("name-far.yat", first + kRecordDestNameOffset, 0x80000000u);
  patched("name-past-end.yat", first + kRecordDestNameOffset, size - 3);
  patched("name-length-max.yat", first + kRecordDestNameLength, 0xFFFFFFFFu);
  Package many{"count-too-high.yat", good};
  builder::PutU16(many.bytes, kHeaderFileCount, 4000);
  broken.push_back(many);
  Package multi{"multi-no-languages.yat", good};
  builder::PutU16(multi.bytes, kHeaderLanguageCount, 0);
  builder::PutU32(multi.bytes, first + kRecordMulti, 1);
  broken.push_back(multi);
  broken.push_back(
      {"header-67.yat", std::vector<unsigned char>(good.begin(), good.begin() + kHeaderSize - 1)});
  broken.push_back(
      {"header-68.yat", std::vector<unsigned char>(good.begin(), good.begin() + kHeaderSize)});
  Package uid{"wrong-uid.yat", good};
  builder::PutU32(uid.bytes, kHeaderSecondUid, kSecondUid - 1);
  broken.push_back(uid);
  Package zero{"zero-tested-set.yat", good};
  zero.bytes[kHeaderZeroTestedC + 3] = 1;
  broken.push_back(zero);
  const std::string text = "not a package at all\n";
  broken.push_back({"text.txt", std::vector<unsigned char>(text.begin(), text.end())});
  return broken;
}

std::vector<unsigned char> Demo() {
  std::string bytes;
  EXPECT_TRUE(support::ReadFile(YAT_SOURCE_DIR "/examples/demo.yat", &bytes));
  return std::vector<unsigned char>(bytes.begin(), bytes.end());
}

std::vector<Package> AllPackages() {
  std::vector<Package> all = {
      {"demo.yat", Demo()},
      {"names.yat", Build(Names())},
      {"languages.yat", Build(Languages())},
      {"empty.yat", Build(builder::Description())},
      {"many.yat", Build(builder::Synthetic(600, 4))},
  };
  for (Package& p : BrokenPackages()) all.push_back(p);
  return all;
}

class HostTest : public ::testing::Test {
protected:
  TempDir dir_;

  std::vector<std::string> WritePackages(const std::vector<Package>& packages) {
    std::vector<std::string> paths;
    for (const Package& p : packages) {
      EXPECT_TRUE(support::WriteFile(dir_.Path(p.name), p.bytes)) << p.name;
      paths.push_back(dir_.Path(p.name));
    }
    return paths;
  }

  Result WindowsHost(const std::vector<std::string>& args) {
    std::vector<std::string> words = {WinePath(Win32Dir() + "/Yat.fmt")};
    words.insert(words.end(), args.begin(), args.end());
    return RunWindows("yathost.exe", words, dir_.path());
  }
};

TEST_F(HostTest, WindowsModuleAnswersAsTheNativeOne) {
  std::vector<std::string> paths = WritePackages(AllPackages());
  paths.push_back(dir_.Path("missing.yat"));
  // Windows cannot open a directory as a file; the native stand-in refuses one too.
  mkdir(dir_.Path("folder.yat").c_str(), 0755);
  paths.push_back(dir_.Path("folder.yat"));
  std::vector<std::string> native_args = {YAT_NATIVE_MODULE, "report"};
  std::vector<std::string> windows_args = {"report"};
  for (const std::string& path : paths) {
    native_args.push_back(path);
    windows_args.push_back(WinePath(path));
  }
  const Result native = support::Run(YAT_NATIVE_HOST, native_args, dir_.path());
  const Result windows = WindowsHost(windows_args);
  ASSERT_EQ(native.status, 0) << native.out;
  ASSERT_EQ(windows.status, 0) << windows.out << windows.err;
  EXPECT_EQ(windows.out, native.out);

  // And the answers are the right ones, not only the same ones.
  const std::string demo = R"(package demo.yat
IsArchive 1
OpenArchive 1 type 0
item 1 size 29 name "demo.app" host "EPOC" path "!:\\system\\apps\\demo\\demo.app"
item 2 size 13 name "demo.rsc" host "EPOC" path "!:\\system\\apps\\demo\\demo.rsc"
item 3 size 64 name "demo.mbm" host "EPOC" path "!:\\system\\apps\\demo\\demo.mbm"
GetArcItem 0
stray bytes 0
CloseArchive nonzero
)";
  EXPECT_EQ(windows.out.rfind(demo, 0), 0u) << windows.out.substr(0, 600);
  for (const char* expected :
       {"package missing.yat\nIsArchive 0\nOpenArchive 0 type untouched\n",
        "package folder.yat\nIsArchive 0\nOpenArchive 0 type untouched\n",
        "package files-beyond-end.yat\nIsArchive 1\nOpenArchive 1 type 0\nGetArcItem 3\n",
        "package files-far.yat\nIsArchive 1\nOpenArchive 1 type 0\nGetArcItem 4\n",
        "package header-67.yat\nIsArchive 0\nOpenArchive 0 type 0\n",
        "GetDefaultCommands 0 1 -> 1 \"velkat ey %%A %%FMQ\"\n",
        "GetDefaultCommands 0 15 -> 0 untouched\n", "GetFormatName 0 -> 1 \"YAT\" \"yat\"\n"})
    EXPECT_NE(windows.out.find(expected), std::string::npos) << expected;
  EXPECT_EQ(windows.out.find("unterminated"), std::string::npos);
  EXPECT_EQ(windows.out.find("stray bytes 0\n"), windows.out.find("stray bytes "));
  EXPECT_EQ(windows.out.find("stray bytes 1"), std::string::npos);
}

// A wrong calling convention or a handle that is not closed shows long before this.
TEST_F(HostTest, TwoThousandCyclesInOneProcess) {
  const std::vector<std::string> paths =
      WritePackages({{"many.yat", Build(builder::Synthetic(40, 2))}});
  const Result stress = WindowsHost({"stress", WinePath(paths[0]), "2500"});
  const Result native =
      support::Run(YAT_NATIVE_HOST, {YAT_NATIVE_MODULE, "stress", paths[0], "2500"}, dir_.path());
  EXPECT_EQ(stress.status, 0) << stress.err;
  EXPECT_EQ(stress.out.rfind("stress 2500 cycles, ", 0), 0u) << stress.out;
  EXPECT_NE(stress.out.find("handles steady\n"), std::string::npos) << stress.out;
  EXPECT_EQ(stress.out, native.out);
}

TEST_F(HostTest, EveryExportRemovesItsOwnArguments) {
  const std::vector<std::string> paths = WritePackages({{"names.yat", Build(Names())}});
  const Result convention = WindowsHost({"convention", WinePath(paths[0])});
  EXPECT_EQ(convention.status, 0);
  EXPECT_EQ(convention.out, "IsArchive result 1 leaves 0 bytes\n"
                            "OpenArchive result 1 leaves 0 bytes\n"
                            "GetArcItem result 1 leaves 0 bytes\n"
                            "CloseArchive result 1 leaves 0 bytes\n"
                            "GetFormatName result 1 leaves 0 bytes\n"
                            "GetDefaultCommands result 1 leaves 0 bytes\n");
}

// --- From the host to velkat.exe ------------------------------------------------------

// The host lists the package, the user picks two items, the host expands the slot-1
// template and starts velkat.exe in a folder of its own. One of the two files is there
// already and is replaced without a question.
TEST_F(HostTest, HostExtractsTwoPickedItemsThroughVelkat) {
  builder::Description d;
  d.languages = {1, 2};
  d.files = {
      Item("!:\\documents\\Hello World.txt", {"Hello, world\r\n"}),
      Item("!:\\readme.txt", {"shown while installing"}, 1),
      Item("!:\\system\\apps\\demo\\demo.app", {"\x7f"
                                                "app"}),
      Item("!:\\system\\apps\\demo\\demo.rsc", {"English resource", "French resource"}, 0, 1),
  };
  mkdir(dir_.Path("my packages").c_str(), 0755);
  mkdir(dir_.Path("work dir").c_str(), 0755);
  const std::string package = dir_.Path("my packages/road demo.yat");
  ASSERT_TRUE(support::WriteFile(package, Build(d)));
  dir_.Write("work dir/demo.rsc", std::string("an older demo.rsc, longer than the new one\n"));

  // Items: 0 Hello World.txt, 1 demo.app, 2 demo.rsc (the text file is no item).
  const Result road =
      WindowsHost({"road", WinePath(package), WinePath(dir_.Path("work dir")), "0", "2"});
  ASSERT_EQ(road.status, 0) << road.out << road.err;
  EXPECT_EQ(road.out, "command velkat ey \"" + WinePath(package) +
                          "\" \"Hello World.txt\" \"demo.rsc\"\n"
                          "exit 0\n"
                          "output\n"
                          "Velkat " VELKAT_VERSION "\r\n\r\n"
                          "Unpacking Hello World.txt ... OK\r\n"
                          "Unpacking demo.rsc ... OK\r\n");
  EXPECT_EQ(dir_.Read("work dir/Hello World.txt"), "Hello, world\r\n");
  EXPECT_EQ(dir_.Read("work dir/demo.rsc"), "English resource");
  EXPECT_EQ(support::ListDirectory(dir_.Path("work dir")),
            (std::vector<std::string>{"Hello World.txt", "demo.rsc"}));
}

// --- velkat.exe where the Windows runtime has a say ------------------------------------

TEST(Win32Velkat, RuntimeSpecifics) {
  TempDir dir;
  builder::Description d;
  d.files = {Item("!:\\a.app", {"a"})};
  ASSERT_TRUE(support::WriteFile(dir.Path("p.yat"), Build(d)));
  mkdir(dir.Path("folder").c_str(), 0755);
  dir.Write("x.app", std::string("x"));
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;
  } cases[] = {
      // Text mode: every line end is CR LF.
      {{"l", "p.yat"},
       0,
       "Velkat " VELKAT_VERSION "\r\n\r\n"
       "destination file name                                 length multi type \r\n"},
      // The start-up code leaves wildcards alone, even with a matching file present.
      {{"e", "p.yat", "*.app", "?.app"},
       0,
       "Velkat " VELKAT_VERSION "\r\n\r\nCannot find file *.app\r\nCannot find file ?.app\r\n"},
      {{"l", "folder"},
       2,
       "Velkat " VELKAT_VERSION "\r\n\r\nCannot open file folder.\r\n"
       "Note that creating or modifying install packs is not possible for now.\r\n"},
  };
  for (const Case& c : cases) {
    const Result run = RunWindows("velkat.exe", c.args, dir.path());
    EXPECT_EQ(run.status, c.status) << c.args[0] << " " << c.args[1];
    EXPECT_EQ(run.out.substr(0, c.out.size()), c.out) << c.args[0] << " " << c.args[1];
  }
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"folder", "p.yat", "x.app"}));
}

// File names as Windows has them: no case, no trailing dots, and characters that no
// file name may hold. A native run would write "dot.txt." or "a<b>.txt".
TEST(Win32Velkat, FileNamesFollowWindowsRules) {
  builder::Description d;
  d.files = {Item("!:\\x.app", {"new x"}), Item("!:\\a<b>.txt", {"angle"}),
             Item("!:\\dot.txt.", {"dot"})};
  const std::vector<unsigned char> package = Build(d);
  struct Case {
    std::vector<std::string> args;
    std::string input;
    std::string out; // after the banner
    std::vector<std::string> files;
    std::string x_app;      // what x.app holds afterwards
    bool read_only = false; // x.app has the read-only attribute
  } cases[] = {
      // X.APP is the x.app that is there: the question comes, and y replaces it.
      {{"e", "p.yat", "X.APP"},
       "y\n",
       "Unpacking x.app ... File already exists. Overwrite (y/a/n/s)? OK\r\n",
       {"p.yat", "x.app"},
       "new x"},
      {{"e", "p.yat", "X.APP"},
       "n\n",
       "Unpacking x.app ... File already exists. Overwrite (y/a/n/s)? ",
       {"p.yat", "x.app"},
       "old x"},
      {{"e", "p.yat", "a<b>.txt"},
       "",
       "Unpacking a<b>.txt ... Error opening file for writing.\r\n",
       {"p.yat", "x.app"},
       "old x"},
      // Windows would write dot.txt: the name stands for another file.
      {{"e", "p.yat", "dot.txt."},
       "",
       "Cannot extract dot.txt.: not a plain file name.\r\n",
       {"p.yat", "x.app"},
       "old x"},
      // A read-only file is refused before anything is copied; no temporary remains.
      {{"ey", "p.yat", "x.app"},
       "",
       "Unpacking x.app ... Error opening file for writing.\r\n",
       {"p.yat", "x.app"},
       "old x",
       true},
  };
  for (const Case& c : cases) {
    TempDir dir;
    ASSERT_TRUE(support::WriteFile(dir.Path("p.yat"), package));
    dir.Write("x.app", std::string("old x"));
    if (c.read_only) chmod(dir.Path("x.app").c_str(), 0444);
    const Result run = RunWindows("velkat.exe", c.args, dir.path(), c.input);
    EXPECT_EQ(run.status, 0) << c.args[2];
    EXPECT_EQ(run.out, "Velkat " VELKAT_VERSION "\r\n\r\n" + c.out) << c.args[2];
    EXPECT_EQ(dir.List(), c.files) << c.args[2];
    EXPECT_EQ(dir.Read("x.app"), c.x_app) << c.args[2];
  }
}

// What a Wine console shows: its cursor and erase sequences (ESC [ ... letter) dropped,
// except that a cursor step forward (ESC [ n C), which it writes for a blank, counts
// as n blanks.
std::string VisibleText(const std::string& screen) {
  std::string text;
  for (size_t i = 0; i < screen.size(); ++i) {
    if (screen[i] == '\x1b' && i + 1 < screen.size() && screen[i + 1] == '[') {
      size_t end = i + 2;
      while (end < screen.size() && !isalpha((unsigned char)screen[end])) ++end;
      if (end < screen.size() && screen[end] == 'C') {
        const int steps = atoi(screen.substr(i + 2, end - i - 2).c_str());
        text.append(steps > 0 ? (size_t)steps : 1u, ' ');
      }
      i = end;
      continue;
    }
    if (screen[i] != '\r') text += screen[i];
  }
  return text;
}

// On a console the question is on the screen before velkat waits for the answer; the
// program's stdout is then the Windows console, not a pipe.
TEST(Win32Velkat, QuestionIsVisibleOnAConsoleBeforeTheAnswer) {
  TempDir dir;
  builder::Description d;
  d.files = {Item("!:\\demo.app", {"new"})};
  ASSERT_TRUE(support::WriteFile(dir.Path("p.yat"), Build(d)));
  dir.Write("demo.app", std::string("old"));
  int master = -1;
  const pid_t pid = support::StartOnTerminal(
      Wine(), {Win32Dir() + "/velkat.exe", "e", "p.yat", "demo.app"}, dir.path(), &master);
  ASSERT_GE(pid, 0);
  const std::string question = "Unpacking demo.app ... File already exists. Overwrite (y/a/n/s)? ";
  std::string screen;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  support::ReadScreenUntil(
      master,
      [&](const std::string& shown) {
        return VisibleText(shown).find(question) != std::string::npos;
      },
      &screen);
  const bool asked = VisibleText(screen).find(question) != std::string::npos;
  EXPECT_TRUE(asked) << screen;
  EXPECT_EQ(dir.Read("demo.app"), "old"); // still waiting for the answer
  // Wine's console takes the terminal out of line mode when the program first reads
  // it, dropping what was typed before; so the answer is typed once velkat reads.
  termios mode;
  while (asked && tcgetattr(master, &mode) == 0 && (mode.c_lflag & ICANON) != 0 &&
         std::chrono::steady_clock::now() < deadline)
    usleep(10000);
  if (asked) {
    EXPECT_EQ(write(master, "y\r", 2), 2);
  }
  // Wine's own processes may keep the terminal open, so the end of the program, not
  // the end of the terminal, ends the reading.
  const int status = support::FinishProgramOnTerminal(pid, master, asked ? 20 : 0, &screen);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_NE(VisibleText(screen).find(question + "y\nOK\n"), std::string::npos) << screen;
  EXPECT_EQ(dir.Read("demo.app"), "new");
}

// Wine hands a SIGINT to a console program as Ctrl+C. In the middle of a large copy
// the console control handler removes the temporary, the run ends, the existing file
// stays. Nothing is flushed at the end, as a signal on POSIX flushes nothing: the file
// holds what went out before, never more than the copy's announcement.
TEST(Win32Velkat, CtrlCInTheMiddleOfACopyLeavesNoTemporary) {
  TempDir dir;
  ASSERT_TRUE(builder::WriteHoleEntry(dir.Path("big.yat"), "!:\\big.bin", 256u << 20));
  bool caught = false;
  for (int attempt = 0; attempt < 5 && !caught; ++attempt) {
    TempDir work;
    work.Write("big.bin", std::string("old"));
    int status = 0;
    caught = support::SignalWhileBusy(
        Wine(), {Win32Dir() + "/velkat.exe", "ey", WinePath(dir.Path("big.yat")), "big.bin"},
        work.path(), dir.Path("out.txt"), 2, SIGINT, &status);
    if (!caught) continue; // the copy was over before velkat stopped: try again
    const std::string announced = "Velkat " VELKAT_VERSION "\r\n\r\nUnpacking big.bin ... ";
    const std::string said = dir.Read("out.txt");
    EXPECT_LE(said.size(), announced.size()) << said;
    EXPECT_EQ(said, announced.substr(0, said.size()));
    EXPECT_EQ(work.List(), std::vector<std::string>{"big.bin"});
    EXPECT_EQ(work.Read("big.bin"), "old");
  }
  EXPECT_TRUE(caught) << "no copy in progress was caught";
}

// --- What a Windows user downloads ----------------------------------------------------

// The zip unpacks to one folder holding the deliverables (velkat.exe, yat.exe, Yat.fmt),
// the texts and the example, and the unpacked, stripped copies work on their own.
TEST(Win32Dist, ZipHoldsWorkingDeliverables) {
  const std::string folder = "velkat-" VELKAT_VERSION "-win32";
  const std::string zip =
      Env("YAT_DIST_ZIP", YAT_SOURCE_DIR "/build/dist/velkat-" VELKAT_VERSION "-win32.zip");
  TempDir dir;
  const Result list = support::Run("cmake", {"-E", "tar", "tf", zip}, dir.path());
  ASSERT_EQ(list.status, 0) << list.err;
  std::vector<std::string> names;
  for (size_t start = 0, end; (end = list.out.find('\n', start)) != std::string::npos;
       start = end + 1)
    names.push_back(list.out.substr(start, end - start));
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{folder + "/", folder + "/LICENSE.txt",
                                             folder + "/README-velkat.txt", folder + "/Yat.fmt",
                                             folder + "/demo.yat", folder + "/velkat.exe",
                                             folder + "/yat.exe"}));
  ASSERT_EQ(support::Run("cmake", {"-E", "tar", "xf", zip}, dir.path()).status, 0);
  const std::string text = dir.Read(folder + "/README-velkat.txt");
  EXPECT_EQ(text.rfind("velkat " VELKAT_VERSION " for Windows\r\n", 0), 0u) << text;
  EXPECT_NE(text.find("\r\nVersion and licence\r\n"), std::string::npos);
  for (size_t at = 0; (at = text.find('@', at)) != std::string::npos; ++at)
    EXPECT_FALSE(isupper((unsigned char)text[at + 1]))
        << "a placeholder was left: " << text.substr(at, 20);

  builder::Description d;
  d.files = {Item("!:\\system\\apps\\demo\\demo.app", {"app"})};
  ASSERT_TRUE(support::WriteFile(dir.Path("p.yat"), Build(d)));
  const Result velkat =
      support::Run(Wine(), {dir.Path(folder + "/velkat.exe"), "ls", "p.yat"}, dir.path());
  EXPECT_EQ(velkat.status, 0);
  EXPECT_EQ(velkat.out, "Velkat " VELKAT_VERSION "\r\n\r\ndemo.app\r\n");
  const Result host =
      support::Run(Wine(),
                   {Win32Dir() + "/yathost.exe", WinePath(dir.Path(folder + "/Yat.fmt")), "report",
                    WinePath(dir.Path("p.yat"))},
                   dir.path());
  EXPECT_EQ(host.status, 0);
  EXPECT_NE(host.out.find("item 1 size 3 name \"demo.app\""), std::string::npos) << host.out;
}

} // namespace

int main(int argc, char** argv) {
  // These runs are raw: no runner before the program, no rewriting of line ends.
  unsetenv("VELKAT_RUNNER");
  unsetenv("VELKAT_CRLF");
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

// yathost: a small archive-browsing host for testing Yat.fmt the way a host meets it.
//
//   yathost MODULE report PACKAGE...           detection, open, walk, close, names, commands
//   yathost MODULE stress PACKAGE CYCLES        CYCLES open/walk/close rounds in one process
//   yathost MODULE convention PACKAGE           argument bytes each export leaves on the stack
//   yathost MODULE road PACKAGE WORKDIR I J     extract items I and J through velkat
//
// The same source builds on Windows (LoadLibraryA, GetProcAddress, WINAPI pointers) and
// natively (dlopen, plain C symbols), and the report is written byte for byte alike, so
// the two builds' reports can be compared directly. convention and road are Windows only.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#define YAT_CALL WINAPI
#else
#include <dirent.h>
#include <dlfcn.h>
#define YAT_CALL
#endif

namespace {

typedef int32_t(YAT_CALL* IsArchiveFn)(uint32_t, const void*, uint32_t);
typedef int32_t(YAT_CALL* OpenArchiveFn)(const char*, int32_t*);
typedef int32_t(YAT_CALL* GetArcItemFn)(void*, void*);
typedef int32_t(YAT_CALL* CloseArchiveFn)(uint32_t);
typedef int32_t(YAT_CALL* GetFormatNameFn)(int32_t, char*, char*);
typedef int32_t(YAT_CALL* GetDefaultCommandsFn)(int32_t, uint32_t, char*);

struct Module {
  IsArchiveFn is_archive;
  OpenArchiveFn open_archive;
  GetArcItemFn get_arc_item;
  CloseArchiveFn close_archive;
  GetFormatNameFn get_format_name;
  GetDefaultCommandsFn get_default_commands;
  void* raw[6]; // the same entry points untyped, for the convention check
};

const char* const kExportNames[6] = {"IsArchive",    "OpenArchive",   "GetArcItem",
                                     "CloseArchive", "GetFormatName", "GetDefaultCommands"};

// The host's records. HostItem is shaped like WIN32_FIND_DATAA (size at 32, name at 44,
// 260 bytes); HostItemInfo holds the host-system text at 0 and the path at 32.
enum {
  kItemSize = 320,
  kItemSizeField = 32,
  kItemName = 44,
  kItemNameCapacity = 260,
  kInfoSize = 288,
  kInfoHostSystem = 0,
  kInfoHostSystemCapacity = 32,
  kInfoPath = 32,
  kInfoPathCapacity = 256,
  kRecordSlack = 64, // guard bytes after each record
  kFill = 0xA5,
  kFirstBytes = 1024,
  kTextBuffer = 512,
  kUntouchedType = 0x5A5A5A5A
};

void* FindExport(void* library, const char* name) {
#ifdef _WIN32
  FARPROC proc = GetProcAddress(static_cast<HMODULE>(library), name);
  return reinterpret_cast<void*>(reinterpret_cast<void (*)(void)>(proc));
#else
  return dlsym(library, name);
#endif
}

template <typename Fn> Fn AsFunction(void* address) {
  return reinterpret_cast<Fn>(reinterpret_cast<void (*)(void)>(address));
}

bool LoadModule(const char* path, Module* module) {
#ifdef _WIN32
  void* library = LoadLibraryA(path);
#else
  void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
#endif
  if (library == nullptr) {
    printf("cannot load %s\n", path);
    return false;
  }
  for (int i = 0; i < 6; ++i) {
    module->raw[i] = FindExport(library, kExportNames[i]);
    if (module->raw[i] == nullptr) {
      printf("no export %s\n", kExportNames[i]);
      return false;
    }
  }
  module->is_archive = AsFunction<IsArchiveFn>(module->raw[0]);
  module->open_archive = AsFunction<OpenArchiveFn>(module->raw[1]);
  module->get_arc_item = AsFunction<GetArcItemFn>(module->raw[2]);
  module->close_archive = AsFunction<CloseArchiveFn>(module->raw[3]);
  module->get_format_name = AsFunction<GetFormatNameFn>(module->raw[4]);
  module->get_default_commands = AsFunction<GetDefaultCommandsFn>(module->raw[5]);
  return true;
}

// Text as a quoted literal with every byte outside printable ASCII escaped, so that
// reports stay comparable whatever a package's names hold.
std::string Quoted(const unsigned char* text, size_t capacity) {
  std::string out = "\"";
  size_t i = 0;
  for (; i < capacity && text[i] != 0; ++i) {
    const unsigned char c = text[i];
    if (c >= 0x20 && c < 0x7F && c != '"') {
      out += (char)c;
      if (c == '\\') out += '\\';
    } else {
      char escape[8];
      snprintf(escape, sizeof escape, "\\x%02X", c);
      out += escape;
    }
  }
  out += "\"";
  if (i == capacity) out += " unterminated";
  return out;
}

std::string BaseOfPath(const char* path) {
  const char* base = path;
  for (const char* c = path; *c; ++c)
    if (*c == '/' || *c == '\\') base = c + 1;
  return base;
}

std::vector<unsigned char> FirstBytes(const char* path) {
  std::vector<unsigned char> bytes(kFirstBytes);
  FILE* file = fopen(path, "rb");
  if (file == nullptr) return {};
  bytes.resize(fread(bytes.data(), 1, bytes.size(), file));
  fclose(file);
  return bytes;
}

// Bytes outside the fields that the module may write, changed from the fill.
int StrayBytes(const unsigned char* record, size_t size, const size_t (*fields)[2], int count) {
  int stray = 0;
  for (size_t i = 0; i < size + kRecordSlack; ++i) {
    bool inside = false;
    for (int f = 0; f < count; ++f) inside = inside || (i >= fields[f][0] && i < fields[f][1]);
    if (!inside && record[i] != kFill) ++stray;
  }
  return stray;
}

struct Walk {
  int32_t last = 0; // the result that ended it
  int stray = 0;
  std::vector<std::string> lines;
  std::vector<std::string> names; // raw base names, for picking
};

void WalkItems(const Module& module, Walk* walk) {
  static const size_t kItemFields[][2] = {{kItemSizeField, kItemSizeField + 4},
                                          {kItemName, kItemName + kItemNameCapacity}};
  static const size_t kInfoFields[][2] = {
      {kInfoHostSystem, kInfoHostSystem + kInfoHostSystemCapacity},
      {kInfoPath, kInfoPath + kInfoPathCapacity}};
  unsigned char item[kItemSize + kRecordSlack];
  unsigned char info[kInfoSize + kRecordSlack];
  // A package of n records gives at most n items; the bound only stops a runaway walk.
  for (long calls = 0; calls < 70000; ++calls) {
    memset(item, kFill, sizeof item);
    memset(info, kFill, sizeof info);
    const int32_t result = module.get_arc_item(item, info);
    walk->stray += StrayBytes(item, kItemSize, kItemFields, 2);
    walk->stray += StrayBytes(info, kInfoSize, kInfoFields, 2);
    if (result != 1) {
      walk->last = result;
      return;
    }
    const uint32_t size = (uint32_t)item[kItemSizeField] | (uint32_t)item[kItemSizeField + 1] << 8 |
                          (uint32_t)item[kItemSizeField + 2] << 16 |
                          (uint32_t)item[kItemSizeField + 3] << 24;
    char head[64];
    snprintf(head, sizeof head, "item %lu size %lu name ", (unsigned long)walk->lines.size() + 1,
             (unsigned long)size);
    walk->lines.push_back(std::string(head) + Quoted(item + kItemName, kItemNameCapacity) +
                          " host " + Quoted(info + kInfoHostSystem, kInfoHostSystemCapacity) +
                          " path " + Quoted(info + kInfoPath, kInfoPathCapacity));
    walk->names.push_back(
        std::string(reinterpret_cast<const char*>(item + kItemName),
                    strnlen(reinterpret_cast<const char*>(item + kItemName), kItemNameCapacity)));
  }
  walk->last = -1;
}

void ReportPackage(const Module& module, const char* path) {
  printf("package %s\n", BaseOfPath(path).c_str());
  const std::vector<unsigned char> first = FirstBytes(path);
  printf("IsArchive %d\n", (int)module.is_archive(0, first.data(), (uint32_t)first.size()));
  int32_t type = kUntouchedType;
  const int32_t opened = module.open_archive(path, &type);
  if (type == kUntouchedType)
    printf("OpenArchive %d type untouched\n", (int)opened);
  else
    printf("OpenArchive %d type %d\n", (int)opened, (int)type);
  if (opened != 1) return; // a failed open has nothing to walk or close
  Walk walk;
  WalkItems(module, &walk);
  for (const std::string& line : walk.lines) printf("%s\n", line.c_str());
  printf("GetArcItem %d\n", (int)walk.last);
  printf("stray bytes %d\n", walk.stray);
  printf("CloseArchive %s\n", module.close_archive(0) != 0 ? "nonzero" : "0");
}

void ReportNames(const Module& module) {
  const int32_t types[] = {0, 1, -1};
  for (int32_t type : types) {
    char name[kTextBuffer], extension[kTextBuffer];
    memset(name, kFill, sizeof name);
    memset(extension, kFill, sizeof extension);
    const int32_t result = module.get_format_name(type, name, extension);
    printf("GetFormatName %d -> %d", (int)type, (int)result);
    if ((unsigned char)name[0] == kFill && (unsigned char)extension[0] == kFill)
      printf(" untouched\n");
    else
      printf(" %s %s\n", Quoted((unsigned char*)name, sizeof name).c_str(),
             Quoted((unsigned char*)extension, sizeof extension).c_str());
  }
  const uint32_t slots[] = {0,  1,  2,  3,  4,  5,  6,  7,           8,          9,
                            10, 11, 12, 13, 14, 15, 16, 0x80000000u, 0xFFFFFFFFu};
  for (int32_t type : types) {
    for (uint32_t slot : slots) {
      if (type != 0 && slot > 1 && slot < 15) continue;
      char command[kTextBuffer];
      memset(command, kFill, sizeof command);
      const int32_t result = module.get_default_commands(type, slot, command);
      printf("GetDefaultCommands %d %lu -> %d", (int)type, (unsigned long)slot, (int)result);
      if ((unsigned char)command[0] == kFill)
        printf(" untouched\n");
      else
        printf(" %s\n", Quoted((unsigned char*)command, sizeof command).c_str());
    }
  }
}

long OpenHandles() {
#ifdef _WIN32
  DWORD count = 0;
  return GetProcessHandleCount(GetCurrentProcess(), &count) ? (long)count : -1;
#else
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr) return -1;
  long count = 0;
  while (readdir(dir) != nullptr) ++count;
  closedir(dir);
  return count;
#endif
}

int Stress(const Module& module, const char* path, long cycles) {
  const std::vector<unsigned char> first = FirstBytes(path);
  const long handles_before = OpenHandles();
  std::vector<std::string> expected;
  for (long cycle = 0; cycle < cycles; ++cycle) {
    int32_t type = kUntouchedType;
    if (module.is_archive(0, first.data(), (uint32_t)first.size()) != 1 ||
        module.open_archive(path, &type) != 1 || type != 0) {
      printf("cycle %ld: cannot open\n", cycle);
      return 1;
    }
    Walk walk;
    WalkItems(module, &walk);
    if (module.close_archive(0) == 0) {
      printf("cycle %ld: close failed\n", cycle);
      return 1;
    }
    if (cycle == 0) {
      expected = walk.lines;
    } else if (walk.lines != expected || walk.last != 0 || walk.stray != 0) {
      printf("cycle %ld: walk differs (%lu items, end %d)\n", cycle,
             (unsigned long)walk.lines.size(), (int)walk.last);
      return 1;
    }
  }
  const long handles_after = OpenHandles();
  printf("stress %ld cycles, %lu items each, handles %s\n", cycles, (unsigned long)expected.size(),
         handles_before == handles_after && handles_before >= 0 ? "steady" : "leaked");
  return handles_before == handles_after ? 0 : 1;
}

#if defined(_WIN32) && defined(__i386__)
// Calls fn with count 32-bit arguments, pushed last to first on a 16-byte aligned stack,
// and returns how many argument bytes are still on the stack after the call: 0 when the
// callee removed them (WINAPI), 4 * count when it left them to the caller (cdecl).
uint32_t CallMeasuringStack(void* fn, const uint32_t* args, uint32_t count, uint32_t* result) {
  uint32_t eax_out;
  uint32_t left = count;
  __asm__ volatile("movl %%esp, %%esi\n\t"
                   "andl $-16, %%esp\n\t"
                   "pushl %%esi\n\t" // the caller's stack pointer, 12 bytes above P
                   "subl $12, %%esp\n\t"
                   "leal (,%%ecx,4), %%edx\n\t"
                   "negl %%edx\n\t"
                   "andl $15, %%edx\n\t"
                   "subl %%edx, %%esp\n\t" // pad, so the stack is aligned at the call
                   "movl %%esp, %%esi\n\t"
                   "1:\n\t"
                   "testl %%ecx, %%ecx\n\t"
                   "jz 2f\n\t"
                   "pushl -4(%%edi,%%ecx,4)\n\t"
                   "decl %%ecx\n\t"
                   "jmp 1b\n\t"
                   "2:\n\t"
                   "call *%%ebx\n\t"
                   "movl %%esi, %%ecx\n\t"
                   "subl %%esp, %%ecx\n\t"
                   "movl %%esi, %%esp\n\t"
                   "addl $15, %%esp\n\t" // P is the aligned place above the pad
                   "andl $-16, %%esp\n\t"
                   "movl 12(%%esp), %%esp\n\t"
                   : "=a"(eax_out), "+c"(left)
                   : "b"(fn), "D"(args)
                   : "esi", "edx", "memory", "cc");
  *result = eax_out;
  return left;
}

int Convention(const Module& module, const char* path) {
  const std::vector<unsigned char> first = FirstBytes(path);
  int32_t type = kUntouchedType;
  unsigned char item[kItemSize + kRecordSlack], info[kInfoSize + kRecordSlack];
  char name[kTextBuffer], extension[kTextBuffer], command[kTextBuffer];
  struct Call {
    int index;
    uint32_t count;
    uint32_t args[3];
  } calls[] = {
      {0, 3, {0, (uint32_t)(uintptr_t)first.data(), (uint32_t)first.size()}},
      {1, 2, {(uint32_t)(uintptr_t)path, (uint32_t)(uintptr_t)&type, 0}},
      {2, 2, {(uint32_t)(uintptr_t)item, (uint32_t)(uintptr_t)info, 0}},
      {3, 1, {0, 0, 0}},
      {4, 3, {0, (uint32_t)(uintptr_t)name, (uint32_t)(uintptr_t)extension}},
      {5, 3, {0, 1, (uint32_t)(uintptr_t)command}},
  };
  int failures = 0;
  for (const Call& call : calls) {
    uint32_t result = 0;
    const uint32_t left =
        CallMeasuringStack(module.raw[call.index], call.args, call.count, &result);
    printf("%s result %lu leaves %lu bytes\n", kExportNames[call.index], (unsigned long)result,
           (unsigned long)left);
    if (left != 0) ++failures;
  }
  return failures == 0 ? 0 : 1;
}

// The host's expansion of a command template: %%A becomes the package path and %%FMQ
// the selected names, each in double quotes since paths and names may hold blanks.
std::string ExpandTemplate(const char* command, const std::string& archive,
                           const std::vector<std::string>& names) {
  std::string out;
  for (const char* c = command; *c;) {
    if (strncmp(c, "%%FMQ", 5) == 0) {
      for (size_t i = 0; i < names.size(); ++i) out += (i ? " \"" : "\"") + names[i] + "\"";
      c += 5;
    } else if (strncmp(c, "%%A", 3) == 0) {
      out += "\"" + archive + "\"";
      c += 3;
    } else {
      out += *c++;
    }
  }
  return out;
}

// Lists the package, picks two items, runs the slot-1 command in workdir and reports the
// command line, velkat's exit code and its output as it wrote it.
int Road(const Module& module, const char* path, const char* workdir, int first_pick,
         int second_pick) {
  const std::vector<unsigned char> first = FirstBytes(path);
  int32_t type = kUntouchedType;
  if (module.is_archive(0, first.data(), (uint32_t)first.size()) != 1 ||
      module.open_archive(path, &type) != 1) {
    printf("cannot open %s\n", path);
    return 1;
  }
  Walk walk;
  WalkItems(module, &walk);
  module.close_archive(0);
  if (first_pick < 0 || second_pick < 0 || (size_t)first_pick >= walk.names.size() ||
      (size_t)second_pick >= walk.names.size()) {
    printf("only %lu items\n", (unsigned long)walk.names.size());
    return 1;
  }
  char slot[kTextBuffer] = "";
  if (module.get_default_commands(type, 1, slot) != 1) {
    printf("no extraction command\n");
    return 1;
  }
  std::string command =
      ExpandTemplate(slot, path, {walk.names[first_pick], walk.names[second_pick]});
  printf("command %s\n", command.c_str());

  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE out_read = nullptr, out_write = nullptr;
  if (!CreatePipe(&out_read, &out_write, &inherit, 0)) return 1;
  SetHandleInformation(out_read, HANDLE_FLAG_INHERIT, 0);
  // No answers: a question would read end of input and keep the old file.
  HANDLE nothing = CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                               OPEN_EXISTING, 0, nullptr);
  STARTUPINFOA startup;
  memset(&startup, 0, sizeof startup);
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = nothing;
  startup.hStdOutput = out_write;
  startup.hStdError = out_write;
  PROCESS_INFORMATION process;
  std::vector<char> line(command.begin(), command.end());
  line.push_back('\0');
  if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, workdir, &startup,
                      &process)) {
    printf("CreateProcessA failed, error %lu\n", (unsigned long)GetLastError());
    return 1;
  }
  CloseHandle(out_write);
  CloseHandle(nothing);
  std::string output;
  char chunk[4096];
  DWORD got = 0;
  while (ReadFile(out_read, chunk, sizeof chunk, &got, nullptr) && got > 0)
    output.append(chunk, got);
  CloseHandle(out_read);
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  printf("exit %lu\noutput\n", (unsigned long)code);
  fwrite(output.data(), 1, output.size(), stdout);
  return 0;
}
#endif

} // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
  _setmode(_fileno(stdout), _O_BINARY); // reports end lines with LF on both builds
#endif
  if (argc < 3) {
    printf("usage: yathost MODULE report|stress|convention|road ...\n");
    return 2;
  }
  Module module;
  if (!LoadModule(argv[1], &module)) return 2;
  const std::string mode = argv[2];
  if (mode == "report") {
    for (int i = 3; i < argc; ++i) ReportPackage(module, argv[i]);
    ReportNames(module);
    return 0;
  }
  if (mode == "stress" && argc == 5) return Stress(module, argv[3], atol(argv[4]));
#if defined(_WIN32) && defined(__i386__)
  if (mode == "convention" && argc == 4) return Convention(module, argv[3]);
  if (mode == "road" && argc == 7)
    return Road(module, argv[3], argv[4], atoi(argv[5]), atoi(argv[6]));
#endif
  printf("unknown mode %s\n", mode.c_str());
  return 2;
}

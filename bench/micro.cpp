// Micro-benchmarks of the pieces whose cost grows with the package: the loader per file
// entry, the lookup by base name, BaseName itself, and the module's walk per record.
// Packages come from the package builder, in 3 languages with the multi bit set.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <stdio.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "package/loader.h"
#include "package/name_index.h"
#include "package/stream.h"
#include "tests/builder/package_builder.h"
#include "tests/support/files.h"
#include "velkat/velkat.h"

namespace {

const uint16_t kLanguages = 3;

// Built once per entry count and kept for the whole run.
const std::vector<unsigned char>& SyntheticBytes(uint32_t count) {
  static std::map<uint32_t, std::vector<unsigned char>> built;
  auto found = built.find(count);
  if (found == built.end())
    found = built.emplace(count, builder::Build(builder::Synthetic(count, kLanguages))).first;
  return found->second;
}

// The same package as a file, for the paths that open one.
std::string SyntheticFile(uint32_t count) {
  static std::map<uint32_t, std::string> written;
  auto found = written.find(count);
  if (found != written.end()) return found->second;
  const std::string path =
      std::string(BENCH_SCRATCH_DIR) + "/micro-s" + std::to_string(count) + ".yat";
  if (!support::WriteFile(path, SyntheticBytes(count))) return std::string();
  written[count] = path;
  return path;
}

// Time per file entry, the figure that must stay flat as the package grows.
void PerEntry(benchmark::State& state, uint32_t count) {
  state.SetItemsProcessed((int64_t)state.iterations() * count);
  state.counters["per_entry"] =
      benchmark::Counter((double)state.iterations() * count,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_LoadPackage(benchmark::State& state) {
  const uint32_t count = (uint32_t)state.range(0);
  const std::vector<unsigned char>& bytes = SyntheticBytes(count);
  for (auto _ : state) {
    PackageStream* stream = OpenMemoryStream(bytes.data(), bytes.size());
    Package* package = LoadPackage(stream);
    if (package == nullptr || package->file_count != count) state.SkipWithError("load failed");
    FreePackage(package);
    CloseStream(stream);
  }
  PerEntry(state, count);
}
BENCHMARK(BM_LoadPackage)->Arg(1024)->Arg(8192)->Arg(65535)->Unit(benchmark::kMicrosecond);

// From the file, as velkat loads it: the stream's blocks and the system calls included.
void BM_LoadPackageFile(benchmark::State& state) {
  const uint32_t count = (uint32_t)state.range(0);
  const std::string path = SyntheticFile(count);
  for (auto _ : state) {
    PackageStream* stream = OpenFileStream(path.c_str());
    Package* package = stream != nullptr ? LoadPackage(stream) : nullptr;
    if (package == nullptr) state.SkipWithError("load failed");
    FreePackage(package);
    if (stream != nullptr) CloseStream(stream);
  }
  PerEntry(state, count);
}
BENCHMARK(BM_LoadPackageFile)->Arg(1024)->Arg(8192)->Arg(65535)->Unit(benchmark::kMicrosecond);

// The lookup walks from the last entry, so the first entry's name is the longest walk
// and a missing name walks everything.
void BM_FindFileEntry(benchmark::State& state) {
  const uint32_t count = (uint32_t)state.range(0);
  const bool missing = state.range(1) != 0;
  const std::vector<unsigned char>& bytes = SyntheticBytes(count);
  PackageStream* stream = OpenMemoryStream(bytes.data(), bytes.size());
  Package* package = LoadPackage(stream);
  const std::string name =
      missing ? std::string("not-in-the-package.dat") : BaseName(package->files[0].dest_name);
  const int expected = missing ? -1 : 0;
  for (auto _ : state) {
    const int found = FindFileEntry(package, nullptr, name.c_str());
    if (found != expected) state.SkipWithError("wrong entry");
    benchmark::DoNotOptimize(found);
  }
  PerEntry(state, count);
  FreePackage(package);
  CloseStream(stream);
}
BENCHMARK(BM_FindFileEntry)->Args({1024, 0})->Args({65535, 0})->Args({65535, 1});

void BM_BaseName(benchmark::State& state) {
  static const char* const kNames[] = {
      "c:\\system\\apps\\demo\\demo.app", "readme.txt", "",
      "!:\\system\\apps\\a-rather-longer-directory-name\\with\\several\\levels\\file.rsc", "dir\\"};
  for (auto _ : state)
    for (const char* name : kNames) benchmark::DoNotOptimize(BaseName(name));
  state.SetItemsProcessed((int64_t)state.iterations() * 5);
}
BENCHMARK(BM_BaseName);

// What a run that extracts many names pays once: the index of every entry's base name.
void BM_BuildNameIndex(benchmark::State& state) {
  const uint32_t count = (uint32_t)state.range(0);
  const std::vector<unsigned char>& bytes = SyntheticBytes(count);
  PackageStream* stream = OpenMemoryStream(bytes.data(), bytes.size());
  Package* package = LoadPackage(stream);
  for (auto _ : state) {
    NameIndex index;
    InitNameIndex(&index);
    if (!BuildNameIndex(&index, package)) state.SkipWithError("no memory");
    FreeNameIndex(&index);
  }
  PerEntry(state, count);
  FreePackage(package);
  CloseStream(stream);
}
BENCHMARK(BM_BuildNameIndex)->Arg(1024)->Arg(65535)->Unit(benchmark::kMicrosecond);

// Then each name: one lookup through the index, found or missing.
void BM_FindThroughIndex(benchmark::State& state) {
  const uint32_t count = (uint32_t)state.range(0);
  const bool missing = state.range(1) != 0;
  const std::vector<unsigned char>& bytes = SyntheticBytes(count);
  PackageStream* stream = OpenMemoryStream(bytes.data(), bytes.size());
  Package* package = LoadPackage(stream);
  NameIndex index;
  InitNameIndex(&index);
  BuildNameIndex(&index, package);
  const std::string name =
      missing ? std::string("not-in-the-package.dat") : BaseName(package->files[0].dest_name);
  const int expected = missing ? -1 : 0;
  for (auto _ : state) {
    const int found = FindFileEntry(package, &index, name.c_str());
    if (found != expected) state.SkipWithError("wrong entry");
    benchmark::DoNotOptimize(found);
  }
  FreeNameIndex(&index);
  FreePackage(package);
  CloseStream(stream);
}
BENCHMARK(BM_FindThroughIndex)->Args({1024, 0})->Args({65535, 0})->Args({65535, 1});

#ifdef BENCH_YAT_FMT_PATH
typedef int32_t (*OpenArchiveFn)(const char*, int32_t*);
typedef int32_t (*GetArcItemFn)(void*, void*);
typedef int32_t (*CloseArchiveFn)(uint32_t);

struct ModuleCalls {
  OpenArchiveFn open_archive = nullptr;
  GetArcItemFn get_arc_item = nullptr;
  CloseArchiveFn close_archive = nullptr;
};

// The built Yat.fmt, loaded as a host loads it.
const ModuleCalls* Module() {
  static ModuleCalls calls;
  static bool tried = false;
  if (!tried) {
    tried = true;
    void* module = dlopen(BENCH_YAT_FMT_PATH, RTLD_NOW | RTLD_LOCAL);
    if (module != nullptr) {
      calls.open_archive = (OpenArchiveFn)dlsym(module, "OpenArchive");
      calls.get_arc_item = (GetArcItemFn)dlsym(module, "GetArcItem");
      calls.close_archive = (CloseArchiveFn)dlsym(module, "CloseArchive");
    }
  }
  return calls.get_arc_item != nullptr ? &calls : nullptr;
}

// One iteration is a full walk: open, GetArcItem until it stops, close.
void BM_GetArcItemWalk(benchmark::State& state) {
  const uint32_t count = (uint32_t)state.range(0);
  const ModuleCalls* calls = Module();
  const std::string path = SyntheticFile(count);
  if (calls == nullptr || path.empty()) {
    state.SkipWithError("Yat.fmt or the package is missing");
    return;
  }
  unsigned char item[320];
  unsigned char info[288];
  for (auto _ : state) {
    int32_t type = 0;
    if (!calls->open_archive(path.c_str(), &type)) {
      state.SkipWithError("OpenArchive failed");
      break;
    }
    long items = 0;
    while (calls->get_arc_item(item, info) == 1) ++items;
    calls->close_archive(0);
    benchmark::DoNotOptimize(items);
  }
  PerEntry(state, count);
}
BENCHMARK(BM_GetArcItemWalk)->Arg(1024)->Arg(8192)->Arg(65535)->Unit(benchmark::kMicrosecond);
#endif

} // namespace

BENCHMARK_MAIN();

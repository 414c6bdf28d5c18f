// Every allocation that velkat makes, failing in turn: the load fails cleanly, a run
// reports what could not be done, and nothing stays allocated.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "package/alloc.h"
#include "package/loader.h"
#include "package/stream.h"
#include "tests/hardening/hardening_support.h"
#include "tests/support/files.h"
#include "tests/support/package_seams.h"
#include "velkat_version.h"

namespace {

using hardening::Sample;

TEST(LoadAllocation, EachFailureOnEverySampleGivesNullAndLeavesNothing) {
  for (const Sample& sample : hardening::Samples()) {
    SCOPED_TRACE(sample.name);
    PackageStream* stream = OpenMemoryStream(sample.bytes.data(), sample.bytes.size());
    support::FailEachLoadAllocation(stream);
    // The failures leave nothing behind that a later load would trip over.
    ASSERT_TRUE(StreamSeek(stream, 0));
    Package* package = LoadPackage(stream);
    EXPECT_NE(package, nullptr);
    FreePackage(package);
    CloseStream(stream);
  }
}

const char kBanner[] = "Velkat " VELKAT_VERSION "\n\n";

// A whole run, e with four names, one of which is missing. Each allocation of the run
// fails once: opening the package, loading it, or the copy buffer, which the run grows
// for each entry larger than the ones before (as large as the entry, for entries this
// small): the names come smallest first.
TEST(RunAllocation, EachFailureIsReportedAndLeavesNothing) {
  const Sample demo = hardening::Samples()[0];
  support::TempDir packages;
  packages.Write("demo.yat", demo.bytes);
  const std::string path = packages.Path("demo.yat");
  const std::vector<std::string> args = {"velkat",      "e",          path,      "demo.rsc",
                                         "missing.txt", "README.TXT", "demo.app"};

  long open_calls, load_calls;
  {
    const long before = AllocCalls();
    PackageStream* stream = OpenFileStream(path.c_str());
    open_calls = AllocCalls() - before;
    const long loading = AllocCalls();
    FreePackage(LoadPackage(stream));
    load_calls = AllocCalls() - loading;
    CloseStream(stream);
  }
  const std::string open_failed = std::string(kBanner) + "Cannot open file " + path +
                                  ".\nNote that creating or modifying install packs is not "
                                  "possible for now.\n";
  const std::string load_failed = std::string(kBanner) + "Cannot read header. File is corrupt.\n";
  struct Extracted {
    const char* out;
    std::vector<std::string> files;
  } extracted[] = {
      {"Unpacking demo.rsc ... Error allocationg 6 bytes.\n"
       "Cannot find file missing.txt\n"
       "Unpacking readme.txt ... OK\n"
       "Unpacking demo.app ... OK\n",
       {"README.TXT", "demo.app"}},
      {"Unpacking demo.rsc ... OK\n"
       "Cannot find file missing.txt\n"
       "Unpacking readme.txt ... Error allocationg 9 bytes.\n"
       "Unpacking demo.app ... OK\n",
       {"demo.app", "demo.rsc"}},
      {"Unpacking demo.rsc ... OK\n"
       "Cannot find file missing.txt\n"
       "Unpacking readme.txt ... OK\n"
       "Unpacking demo.app ... Error allocationg 18 bytes.\n",
       {"README.TXT", "demo.rsc"}},
  };

  const auto run = [&](long n) {
    support::TempDir out;
    const hardening::Outcome run = hardening::VelkatInProcess(args, out.path());
    // The load's second allocation, after the model's own, is the stream's blocks:
    // without them each read is made on its own, and the run is the clean one.
    if (n < 0 || n == open_calls + 1) {
      EXPECT_EQ(run.status, 0);
      EXPECT_EQ(run.out, std::string(kBanner) + "Unpacking demo.rsc ... OK\n"
                                                "Cannot find file missing.txt\n"
                                                "Unpacking readme.txt ... OK\n"
                                                "Unpacking demo.app ... OK\n");
      EXPECT_EQ(out.List(), (std::vector<std::string>{"README.TXT", "demo.app", "demo.rsc"}));
    } else if (n < open_calls) {
      EXPECT_EQ(run.status, 2);
      EXPECT_EQ(run.out, open_failed);
      EXPECT_TRUE(out.List().empty());
    } else if (n < open_calls + load_calls) {
      EXPECT_EQ(run.status, 2);
      EXPECT_EQ(run.out, load_failed);
      EXPECT_TRUE(out.List().empty());
    } else {
      const Extracted& e = extracted[n - open_calls - load_calls];
      EXPECT_EQ(run.status, 0);
      EXPECT_EQ(run.out, kBanner + std::string(e.out));
      EXPECT_EQ(out.List(), e.files);
    }
  };
  const long run_calls = support::CountSteps(support::PackageAllocations(), run);
  // One copy buffer, grown for each name found.
  ASSERT_EQ(run_calls, open_calls + load_calls + (long)(sizeof extracted / sizeof extracted[0]));
  support::FailEachStep(support::PackageAllocations(), run_calls, run);
}

// A copy buffer that cannot be had leaves an existing file as it was, even after the
// user agreed to replace it, and makes no temporary.
TEST(RunAllocation, FailedBufferLeavesTheExistingFileAsItWas) {
  const Sample demo = hardening::Samples()[0];
  support::TempDir dir;
  dir.Write("demo.yat", demo.bytes);
  dir.Write("demo.app", std::string("kept\n"));
  const long live = AllocLiveBlocks();
  // The run's last allocation is the copy buffer.
  support::TempDir probe;
  probe.Write("demo.yat", demo.bytes);
  const long before = AllocCalls();
  hardening::VelkatInProcess({"velkat", "e", "demo.yat", "demo.app"}, probe.path());
  const long last = AllocCalls() - before - 1;

  AllocFailAt(last);
  const hardening::Outcome run =
      hardening::VelkatInProcess({"velkat", "e", "demo.yat", "demo.app"}, dir.path(), "y\n");
  AllocFailAt(-1);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, std::string(kBanner) + "Unpacking demo.app ... File already exists. "
                                            "Overwrite (y/a/n/s)? Error allocationg 18 bytes.\n");
  EXPECT_EQ(dir.Read("demo.app"), "kept\n");
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"demo.app", "demo.yat"}));
  EXPECT_EQ(AllocLiveBlocks(), live);
}

} // namespace

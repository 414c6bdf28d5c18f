// The package stream failing under the loader and the extraction: a file that ends too
// soon, a read that fails, a tell or seek that fails, and a file that shrinks between
// the load and the copy.
#include <gtest/gtest.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "package/alloc.h"
#include "package/loader.h"
#include "package/stream.h"
#include "tests/hardening/hardening_support.h"
#include "tests/support/fields.h"
#include "tests/support/files.h"
#include "tests/support/package_seams.h"
#include "tool/velkat.h"

namespace {

using hardening::Bytes;
using hardening::Sample;

// A source over bytes of which only the first `end` can still be read, as when the file
// shrank after it was opened; the read numbered fail_at reports a failure.
struct Shrunk {
  const Bytes* bytes;
  size_t end;
  long reads = 0;
  long fail_at = -1;
};

int64_t ShrunkReadAt(void* context, uint64_t position, void* buffer, size_t size) {
  Shrunk* source = static_cast<Shrunk*>(context);
  if (source->reads++ == source->fail_at) return -1;
  if (position >= source->end) return 0;
  const size_t n = size < source->end - position ? size : source->end - (size_t)position;
  memcpy(buffer, source->bytes->data() + position, n);
  return (int64_t)n;
}

// The size is the one the file had when it was opened, or unknown (-1), as for a source
// that cannot say.
PackageStream* OpenShrunk(Shrunk* source, bool size_known = true) {
  const int64_t size = size_known ? (int64_t)source->bytes->size() : -1;
  return OpenSourceStream({source, ShrunkReadAt, nullptr, size, nullptr, nullptr, false});
}

bool SameStrings(char** a, char** b, uint16_t count) {
  for (uint16_t i = 0; i < count; ++i)
    if (strcmp(a[i], b[i]) != 0) return false;
  return true;
}

// Every member of two loaded packages alike.
::testing::AssertionResult SamePackage(const Package* a, const Package* b) {
  if (memcmp(a->header, b->header, sizeof a->header) != 0)
    return ::testing::AssertionFailure() << "header";
  const uint16_t languages = a->language_count;
  if (memcmp(a->languages, b->languages, 2u * languages) != 0)
    return ::testing::AssertionFailure() << "language table";
  for (uint16_t i = 0; i < a->file_count; ++i) {
    const FileEntry& x = a->files[i];
    const FileEntry& y = b->files[i];
    if (x.multi != y.multi || x.file_type != y.file_type || x.detail != y.detail ||
        x.source_name_length != y.source_name_length ||
        x.source_name_offset != y.source_name_offset || x.dest_name_length != y.dest_name_length ||
        x.dest_name_offset != y.dest_name_offset || strcmp(x.source_name, y.source_name) != 0 ||
        strcmp(x.dest_name, y.dest_name) != 0 || x.variant_count != y.variant_count ||
        memcmp(x.data_lengths, y.data_lengths, 4u * x.variant_count) != 0 ||
        memcmp(x.data_offsets, y.data_offsets, 4u * x.variant_count) != 0)
      return ::testing::AssertionFailure() << "file entry " << i;
  }
  for (uint16_t i = 0; i < a->requisite_count; ++i)
    if (memcmp(a->requisites[i].fixed, b->requisites[i].fixed, sizeof a->requisites[i].fixed) !=
            0 ||
        !SameStrings(a->requisites[i].names, b->requisites[i].names, languages))
      return ::testing::AssertionFailure() << "requisite " << i;
  if (!SameStrings(a->component_names, b->component_names, languages))
    return ::testing::AssertionFailure() << "component names";
  return ::testing::AssertionSuccess();
}

// The loader needs every byte up to the end of the strings and none of the file data:
// cut anywhere before that end, the load fails; cut at it or later, it succeeds. The
// same whether the stream knows the size (so that the loader refuses what would end
// past it before reading) or not.
TEST(StreamFaults, FileThatEndsTooSoonLoadsOnlyWhenItHoldsEveryStructure) {
  for (const bool size_known : {true, false}) {
    for (const Sample& sample : hardening::Samples()) {
      const long live = AllocLiveBlocks();
      for (size_t end = 0; end <= sample.bytes.size(); ++end) {
        Shrunk source{&sample.bytes, end};
        PackageStream* stream = OpenShrunk(&source, size_known);
        Package* package = LoadPackage(stream);
        EXPECT_EQ(package != nullptr, end >= sample.structure_end)
            << sample.name << ", file cut at " << end << " of " << sample.bytes.size()
            << (size_known ? "" : ", size unknown");
        FreePackage(package);
        CloseStream(stream);
        ASSERT_EQ(AllocLiveBlocks(), live) << sample.name << ", file cut at " << end;
      }
    }
  }
}

// Reads at, across and past the end, from memory and from a file (whose blocks are the
// file's size, smaller than the cache's 64 KiB): the bytes that are there, and nothing
// beyond.
TEST(StreamSources, ReadsDeliverWhatLiesBeforeTheEnd) {
  Bytes bytes(100);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = (unsigned char)i;
  support::TempDir dir;
  dir.Write("hundred", bytes);
  struct Case {
    int64_t at;
    size_t size;
    size_t delivered;
  } cases[] = {{0, 100, 100}, {0, 68, 68},      {60, 30, 30},        {90, 20, 10},
               {99, 1, 1},    {100, 1, 0},      {5000, 4, 0},        {(int64_t)1 << 40, 4, 0},
               {0, 0, 0},     {50, 200000, 50}, {1000000, 200000, 0}};
  for (const bool in_memory : {true, false}) {
    PackageStream* stream = in_memory ? OpenMemoryStream(bytes.data(), bytes.size())
                                      : OpenFileStream(dir.Path("hundred").c_str());
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(StreamSize(stream), 100);
    for (const Case& c : cases) {
      Bytes out(c.size + 1, 0xEE);
      ASSERT_TRUE(StreamSeek(stream, c.at));
      EXPECT_EQ(StreamRead(stream, out.data(), c.size), c.delivered)
          << (in_memory ? "memory" : "file") << ", " << c.size << " at " << c.at;
      EXPECT_EQ(StreamTell(stream), c.at + (int64_t)c.delivered);
      for (size_t i = 0; i < c.delivered; ++i) ASSERT_EQ(out[i], bytes[c.at + i]);
      EXPECT_EQ(out[c.delivered], 0xEE); // nothing written past what was delivered
    }
    EXPECT_EQ(StreamError(stream), 0);
    CloseStream(stream);
  }
  // No bytes at all: an empty stream.
  PackageStream* empty = OpenMemoryStream(nullptr, 0);
  unsigned char byte;
  EXPECT_EQ(StreamSize(empty), 0);
  EXPECT_EQ(StreamRead(empty, &byte, 1), 0u);
  CloseStream(empty);
}

// A pipe cannot be positioned in: reads deliver what it holds, but every tell and seek
// fails, whatever the stream's blocks already hold.
TEST(StreamSources, TellAndSeekFailOnAPipe) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  ASSERT_EQ(write(ends[1], "0123456789", 10), 10);
  close(ends[1]);
  PackageStream* stream = OpenFileStream(("/proc/self/fd/" + std::to_string(ends[0])).c_str());
  close(ends[0]);
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(StreamSize(stream), -1);
  unsigned char bytes[4];
  EXPECT_EQ(StreamRead(stream, bytes, sizeof bytes), 4u);
  EXPECT_EQ(StreamTell(stream), -1);
  EXPECT_FALSE(StreamSeek(stream, 0));
  EXPECT_FALSE(StreamSeek(stream, 70000));
  CloseStream(stream);
}

// A package larger than the stream's cache, so that blocks are read, dropped and read
// again; each read of the file failing once fails the load and is seen as an error.
TEST(StreamFaults, EachFailingReadOfTheFileFailsTheLoad) {
  const Bytes bytes = builder::Build(builder::Synthetic(4000, 3));
  ASSERT_GT(bytes.size(), 4u * 64 * 1024);
  Shrunk source{&bytes, bytes.size()};
  const support::FaultSeam reads = {"read",
                                    [&](long n) { source.fail_at = n < 0 ? -1 : source.reads + n; },
                                    [&] { return source.reads; }, AllocLiveBlocks};
  const long count = support::FailEachStepInTurn(reads, [&](long n) {
    PackageStream* stream = OpenShrunk(&source);
    Package* package = LoadPackage(stream);
    EXPECT_EQ(package != nullptr, n < 0);
    EXPECT_EQ(StreamError(stream) != 0, n >= 0);
    FreePackage(package);
    CloseStream(stream);
  });
  EXPECT_GT(count, 4);
}

// A failing seek fails the load wherever it comes. A failing tell fails it after a
// fixed part, where the tables' position is needed; anywhere else it only costs a
// seek, and the package loads exactly as without the fault.
TEST(StreamFaults, EachFailingTellOrSeekFailsTheLoadOrChangesNothing) {
  for (const Sample& sample : hardening::Samples()) {
    SCOPED_TRACE(sample.name);
    PackageStream* stream = OpenMemoryStream(sample.bytes.data(), sample.bytes.size());
    const auto rewind = [&] { ASSERT_TRUE(StreamSeek(stream, 0)); };
    Package* clean = nullptr;
    support::FailEachStepInTurn(
        support::StreamSeeks(stream),
        [&](long n) {
          Package* package = LoadPackage(stream);
          if (n < 0) {
            clean = package;
            ASSERT_NE(clean, nullptr);
            return;
          }
          EXPECT_EQ(package, nullptr);
          FreePackage(package);
        },
        rewind);
    if (clean == nullptr) {
      CloseStream(stream);
      return;
    }
    long failed = 0;
    support::FailEachStepInTurn(
        support::StreamTells(stream),
        [&](long n) {
          Package* package = LoadPackage(stream);
          if (package == nullptr)
            failed += n >= 0;
          else
            EXPECT_TRUE(SamePackage(package, clean));
          FreePackage(package);
        },
        rewind);
    EXPECT_EQ(failed, clean->file_count + clean->requisite_count);
    FreePackage(clean);
    CloseStream(stream);
  }
}

struct Extraction {
  const Package* package;
  PackageStream* stream;
  std::vector<const char*> names;
};

void RunExtract(void* context) {
  const Extraction* e = static_cast<const Extraction*>(context);
  ExtractNames(e->package, e->stream, (int)e->names.size(), e->names.data(), {false, true, false});
}

// The package loses its tail after the load, or a read of it fails in the middle of a
// copy, or the positioning before it. Data that cannot be had is reported and leaves the
// existing output file as it was, with no temporary beside it; the data before the fault
// is still copied. The file shrinks under the copy through the buffer, under the
// kernel's copy (data on a page boundary), and under a stream that does not know the
// size, so that nothing is refused before the copy starts.
TEST(StreamFaults, FileThatShrinksOrFailsDuringTheCopy) {
  builder::Description d;
  d.files = {builder::MakeFile("c:\\small.txt", {"small\n"}),
             builder::MakeFile("c:\\large.bin", {std::string(600 * 1024, 'L')})};
  builder::Layout layout;
  const Bytes unaligned = builder::Build(d, &layout);
  // The same package with large.bin's data moved to the next page boundary at its end.
  Bytes aligned = unaligned;
  aligned.resize((aligned.size() + 4095) / 4096 * 4096, 0);
  const uint32_t page = (uint32_t)aligned.size();
  aligned.insert(aligned.end(), unaligned.begin() + layout.data[1][0],
                 unaligned.begin() + layout.data[1][0] + 600 * 1024);
  builder::PutU32(aligned, support::DataOffsetField(layout.file_records[1], 1, 0), page);

  enum Fault { kShrinks, kShrinksOnAPage, kShrinksUnseen, kReadFails, kSeekFails };
  const char* const names[] = {"file shrinks", "file shrinks under the kernel's copy",
                               "file of unknown size shrinks", "read fails", "seek fails"};
  for (const Fault fault : {kShrinks, kShrinksOnAPage, kShrinksUnseen, kReadFails, kSeekFails}) {
    SCOPED_TRACE(names[fault]);
    const Bytes& bytes = fault == kShrinksOnAPage ? aligned : unaligned;
    const uint32_t data = fault == kShrinksOnAPage ? page : layout.data[1][0];
    support::TempDir dir;
    dir.Write("package.yat", bytes);
    dir.Write("large.bin", std::string("before\n"));

    const long live = AllocLiveBlocks();
    Shrunk source{&bytes, bytes.size()};
    const bool file = fault == kShrinks || fault == kShrinksOnAPage;
    PackageStream* stream = file ? OpenFileStream(dir.Path("package.yat").c_str())
                                 : OpenShrunk(&source, fault != kShrinksUnseen);
    ASSERT_NE(stream, nullptr);
    Package* package = LoadPackage(stream);
    ASSERT_NE(package, nullptr);
    switch (fault) {
    case kShrinks:
    case kShrinksOnAPage:
      ASSERT_EQ(truncate(dir.Path("package.yat").c_str(), data + 300 * 1024), 0);
      break;
    case kShrinksUnseen: source.end = data + 300 * 1024; break;
    case kReadFails: source.fail_at = source.reads + 1; break; // the second read of the data
    case kSeekFails: StreamFailSeekAt(stream, 0); break;       // the one before the copy
    }

    Extraction e{package, stream, {"large.bin", "small.txt"}};
    const std::string out = hardening::CaptureOutput(dir.path(), RunExtract, &e);
    FreePackage(package);
    CloseStream(stream);

    EXPECT_EQ(out, "Unpacking large.bin ... Error reading archive.\n"
                   "Unpacking small.txt ... OK\n");
    EXPECT_EQ(dir.List(), (std::vector<std::string>{"large.bin", "package.yat", "small.txt"}));
    EXPECT_EQ(dir.Read("large.bin"), "before\n");
    EXPECT_EQ(dir.Read("small.txt"), "small\n");
    EXPECT_EQ(AllocLiveBlocks(), live);
  }
}

} // namespace

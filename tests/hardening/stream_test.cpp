// The package stream failing under the loader and the extraction: a file that ends too
// soon, a read that fails, a tell or seek that fails, and a file that shrinks between
// the load and the copy. And the stream's work, counted rather than timed: reads
// scattered over a large file cost the source what they need, not a block each.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "package/alloc.h"
#include "package/loader.h"
#include "package/stream.h"
#include "tests/hardening/hardening_support.h"
#include "tests/support/fields.h"
#include "tests/support/files.h"
#include "tests/support/package_seams.h"
#include "tests/support/refusals.h"
#include "velkat/velkat.h"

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

// A file whose system refuses to move it (a seek that fails on a device or a network
// file system) though it can be positioned: a read away from where the file stands is a
// read error and delivers nothing, and the next read does not take the file to be where
// the failed seek left it. Run in a child, whose kernel refuses the seeks.
TEST(StreamSources, AFailedSeekOfTheFileIsAReadError) {
  if (!support::CanRefuseCalls()) GTEST_SKIP() << "no seccomp here";
  Bytes bytes(1 << 20);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = (unsigned char)(i * 7);
  support::TempDir dir;
  dir.Write("large", bytes);
  const std::string path = dir.Path("large");
  fflush(stdout);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    PackageStream* stream = OpenFileStream(path.c_str());
    if (stream == nullptr) _exit(10);
    unsigned char start[16];
    if (StreamRead(stream, start, sizeof start) != sizeof start) _exit(11);
    // From now on each lseek of the package's file fails, as fseeko's does; the child's
    // other files (a coverage profile written at its exit) move as they always do.
    const uint32_t fd = (uint32_t)StreamFileDescriptor(stream);
    if (!support::RefuseCalls({{SYS_lseek, EIO, 0xFFFFFFFFu, fd, 0}})) _exit(77);
    unsigned char far[16];
    int result = 0;
    if (!StreamSeek(stream, 800000)) result = 12;
    if (result == 0 && StreamRead(stream, far, sizeof far) != 0) result = 13;
    if (result == 0 && StreamError(stream) == 0) result = 14;
    if (result == 0 && StreamSeek(stream, 900000) && StreamRead(stream, far, sizeof far) != 0)
      result = 15;
    CloseStream(stream);
    // The file's number stays taken, so that no file the child's exit opens gets it.
    dup2(open("/dev/null", O_RDONLY), (int)fd);
    exit(result);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "seccomp refused here";
  EXPECT_EQ(WEXITSTATUS(status), 0);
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

// A large file whose bytes are made as they are read: the bytes of `front` at its start,
// and past them every byte is `fill`, or a function of its position when fill is
// negative.
struct Made {
  const Bytes* front;
  uint64_t size;
  int fill = -1;
  long fail_at = -1; // the read numbered so fails
  long reads = 0;
};

unsigned char MadeByte(uint64_t position) { return (unsigned char)((position * 131) >> 3); }

int64_t MadeReadAt(void* context, uint64_t position, void* buffer, size_t size) {
  Made* made = static_cast<Made*>(context);
  if (made->reads++ == made->fail_at) return -1;
  if (position >= made->size) return 0;
  if (size > made->size - position) size = (size_t)(made->size - position);
  unsigned char* out = static_cast<unsigned char*>(buffer);
  for (size_t i = 0; i < size; ++i) {
    const uint64_t at = position + i;
    if (at < made->front->size())
      out[i] = (*made->front)[at];
    else if (made->fill >= 0)
      out[i] = (unsigned char)made->fill;
    else
      out[i] = MadeByte(at);
  }
  return (int64_t)size;
}

PackageStream* OpenMade(Made* made) {
  return OpenSourceStream(
      {made, MadeReadAt, nullptr, (int64_t)made->size, nullptr, nullptr, false});
}

// Small reads far apart in a file of 1 GiB give the file's bytes, whatever the table of
// small pieces that serves them holds, and cost the source what they need: one read a
// place at first, none when the same places are read again, one each time for a place
// that finds no room (a third in one 64 KiB block) or lies at the end of the file.
TEST(StreamWork, ScatteredReadsGiveTheFileBytesAndReadEachPlaceOnce) {
  const Bytes none;
  const uint64_t kBlock = 64 * 1024;
  const uint64_t kSize = (1ull << 30) + 30; // its last page is not whole
  struct Read {
    uint64_t at;
    size_t size;
  };
  std::vector<Read> reads;
  for (uint64_t block = 3; block < 16384; block += 7) reads.push_back({block * kBlock + 100, 1});
  const size_t places = reads.size();
  // The end of a page of the file, a read across it, and the end of a block.
  reads.push_back({20 * kBlock + 4095, 1});
  reads.push_back({40 * kBlock + 4090, 12});
  reads.push_back({60 * kBlock + kBlock - 3, 3});
  reads.push_back({80 * kBlock + 9000, 56});
  const size_t more_places = reads.size();
  // Three places in one block: two find a granule, the third is read each time; then a
  // read larger than a granule, one at the end of the file and one past it.
  reads.push_back({90 * kBlock + 10, 4});
  reads.push_back({90 * kBlock + 30000, 4});
  reads.push_back({90 * kBlock + 60000, 4});
  reads.push_back({100 * kBlock + 5, 100});
  reads.push_back({kSize - 10, 16});
  reads.push_back({kSize + 5000, 4});

  for (const bool fail_memory : {false, true}) {
    SCOPED_TRACE(fail_memory ? "no memory for the table" : "with the table");
    Made made{&none, kSize};
    PackageStream* stream = OpenMade(&made);
    ASSERT_NE(stream, nullptr);
    const auto read_all = [&](size_t from, size_t to) {
      for (size_t i = from; i < to; ++i) {
        unsigned char out[128];
        memset(out, 0xEE, sizeof out);
        ASSERT_TRUE(StreamSeek(stream, (int64_t)reads[i].at));
        const size_t want = reads[i].at >= made.size // short at the end
                                ? 0
                                : std::min<uint64_t>(reads[i].size, made.size - reads[i].at);
        ASSERT_EQ(StreamRead(stream, out, reads[i].size), want) << reads[i].at;
        for (size_t k = 0; k < want; ++k) ASSERT_EQ(out[k], MadeByte(reads[i].at + k));
        EXPECT_EQ(out[want], 0xEE);
      }
    };
    if (fail_memory) AllocFailAt(0); // the table's, the first scattered read's
    const StreamStats start = StreamStatistics(stream);
    read_all(0, more_places);
    AllocFailAt(-1);
    const long first = StreamStatistics(stream).source_reads - start.source_reads;
    EXPECT_EQ(first, (long)more_places);
    EXPECT_LE(StreamStatistics(stream).source_bytes - start.source_bytes, 64u * more_places);
    read_all(0, places);
    EXPECT_EQ(StreamStatistics(stream).source_reads - start.source_reads,
              fail_memory ? first + (long)places : first);
    // The third place of block 90, the large read, the short end and the read past it
    // cost reads every time.
    for (int round = 0; round < 2; ++round) {
      const long before = StreamStatistics(stream).source_reads;
      read_all(more_places, reads.size());
      const long in_block_90 = round == 0 || fail_memory ? 3 : 1;
      // Read on its own, the short end takes a second read to see the end.
      const long at_the_end = fail_memory ? 2 : 1;
      EXPECT_EQ(StreamStatistics(stream).source_reads - before, in_block_90 + 1 + at_the_end + 1);
    }
    EXPECT_EQ(StreamError(stream), 0);
    CloseStream(stream);
  }

  // A failing read of a small piece is an error, and delivers nothing.
  Made made{&none, 1ull << 30};
  made.fail_at = 0;
  PackageStream* stream = OpenMade(&made);
  unsigned char byte = 0;
  ASSERT_TRUE(StreamSeek(stream, 5 * (int64_t)kBlock));
  EXPECT_EQ(StreamRead(stream, &byte, 1), 0u);
  EXPECT_NE(StreamError(stream), 0);
  CloseStream(stream);
}

enum NamePlaces { kClustered, kAtBlockEnds, kAtBlockStarts };

// A package of `languages` languages and 30 requisites with no files, whose requisite
// names (one byte each, shared by all 30) lie one at the end or at the start of each
// 64 KiB block past the structures, or, clustered, one after the other after them.
// Returns the structures; the bytes past them are names.
Bytes RequisiteNamesPackage(uint16_t languages, NamePlaces places, uint64_t* size) {
  const uint32_t kRequisites = 30;
  const uint32_t table = 8u * languages;
  const uint32_t requisites = kHeaderSize + 2u * languages;
  const uint32_t components = requisites + kRequisites * (kRequisiteFixedSize + table);
  const uint32_t end = components + table;
  const uint32_t first_block = end / 65536 + 1;
  Bytes bytes(end, 0);
  builder::PutU32(bytes, kHeaderFirstUid, kFirstUid);
  builder::PutU32(bytes, kHeaderSecondUid, kSecondUid);
  builder::PutU16(bytes, kHeaderLanguageCount, languages);
  builder::PutU16(bytes, kHeaderRequisiteCount, (uint16_t)kRequisites);
  builder::PutU32(bytes, kHeaderLanguagesOffset, kHeaderSize);
  builder::PutU32(bytes, kHeaderRequisitesOffset, requisites);
  builder::PutU32(bytes, kHeaderComponentNameOffset, components); // all empty
  for (uint32_t r = 0; r < kRequisites; ++r) {
    const uint32_t names = requisites + r * (kRequisiteFixedSize + table) + kRequisiteFixedSize;
    for (uint32_t i = 0; i < languages; ++i) {
      const uint32_t block = (first_block + i) * 65536u;
      const uint32_t name = places == kClustered     ? end + i
                            : places == kAtBlockEnds ? block + 65535u
                                                     : block;
      builder::PutU32(bytes, names + 4 * i, 1);
      builder::PutU32(bytes, names + 4u * languages + 4 * i, name);
    }
  }
  *size = places == kClustered ? (uint64_t)end + languages
                               : (uint64_t)(first_block + languages) * 65536;
  return bytes;
}

// The loader reads every requisite name where it lies. Names scattered one in each block
// of the file cost the source within a small multiple of the bytes of the same names
// side by side, and a read for each block at most beyond them: not a block for each
// name, which was 30 times the file. Names at the starts of blocks, each just past the
// block of the one before, are no run either.
TEST(StreamWork, NamesScatteredOverTheFileCostWhatClusteredNamesCost) {
  const uint16_t kLanguages = 4096;
  StreamStats work[3];
  for (const NamePlaces places : {kClustered, kAtBlockEnds, kAtBlockStarts}) {
    SCOPED_TRACE(places);
    uint64_t size = 0;
    const Bytes front = RequisiteNamesPackage(kLanguages, places, &size);
    Made made{&front, size, 'n'};
    PackageStream* stream = OpenMade(&made);
    Package* package = LoadPackage(stream);
    ASSERT_NE(package, nullptr);
    for (uint16_t r = 0; r < package->requisite_count; ++r)
      for (uint16_t i = 0; i < kLanguages; i += 511)
        ASSERT_STREQ(package->requisites[r].names[i], "n");
    work[places] = StreamStatistics(stream);
    FreePackage(package);
    CloseStream(stream);
  }
  const StreamStats& clustered = work[kClustered];
  for (const NamePlaces places : {kAtBlockEnds, kAtBlockStarts}) {
    SCOPED_TRACE(places);
    const StreamStats& scattered = work[places];
    EXPECT_LE(scattered.source_bytes, 2 * clustered.source_bytes)
        << scattered.source_bytes << " bytes against " << clustered.source_bytes;
    EXPECT_LE(scattered.source_reads, clustered.source_reads + kLanguages)
        << scattered.source_reads << " reads against " << clustered.source_reads;
  }
}

} // namespace

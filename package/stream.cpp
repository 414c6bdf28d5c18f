// The package stream: reads, tells and seeks over a byte source, through a few cached
// blocks for runs of nearby reads and a table of small granules for reads scattered
// over the file; the descriptor beneath, for the in-kernel copy.
#include "package/stream.h"

#include <string.h>

#include "package/alloc.h"

namespace {

// Four blocks of 64 KiB: enough for the record section, the names and a table to be
// read side by side without one pushing the other out. A smaller file gets blocks of
// its own size. (The fuzzing build makes them 1 KiB, a power of two as well, so that
// inputs of a few KiB cross many blocks.)
#ifndef YAT_STREAM_BLOCK_SIZE
#define YAT_STREAM_BLOCK_SIZE (64 * 1024)
#endif
const size_t kBlockSize = YAT_STREAM_BLOCK_SIZE;
const int kBlockCount = 4;

struct CacheBlock {
  uint64_t start;
  size_t valid;    // bytes of the file held; fewer than the block size at the end
  size_t high;     // the end of the farthest read served from the block, from its start
  uint64_t served; // bytes of reads served from it
  unsigned long last_use;
  bool filled;
  unsigned char* bytes;
};

// A block is read for a run of nearby reads, and a run earns it: reads that follow one
// another, each starting within kRunGap bytes of where the one before ended, asking for
// kRunProof bytes in all, or the reads of a block that asked it for kRunProof bytes and
// ended where the next read starts. Any other small read of a large file is scattered
// (names one here, one a block away): it is read on its own or as a granule, below. A
// block for each of those would cost 64 KiB of reading for every byte that they need;
// a block that a run earned costs at most 64 times the bytes that the run asked for.
const uint64_t kRunGap = kBlockSize / 256;
const uint64_t kRunProof = kBlockSize / 64;

// A scattered read of up to a granule is served from the granule table: a granule
// holds the bytes around the read that took it, and the table keeps two of them for
// each block of the file, in the order of the blocks, for at most 65,536 blocks: a
// file of 4 GiB, the farthest that the format's offsets reach. The table is taken at
// the first scattered read, and only the pages of the granules filled are touched. A read
// that finds no room in its block's set is made on its own, so no placement of names
// can make the table cost more than the reads.
const size_t kGranuleSize = 56;
const uint32_t kGranuleWays = 2;
const uint32_t kMostGranuleSets = 65536;
const uint64_t kFilePage = 4096;

struct Granule {
  uint64_t start;
  unsigned char bytes[kGranuleSize];
};

struct GranuleTable {
  // The first way of every set, then the second: a way that no set uses costs no memory.
  Granule* slots;        // null until the first scattered read
  unsigned char* filled; // for each set, a bit for each way that holds a granule
  uint32_t sets;         // a power of two
  bool unavailable;      // its memory could not be had: scattered reads are made on their own
};

} // namespace

struct PackageStream {
  StreamSource source;
  int64_t position;
  int error;
  unsigned long clock;
  size_t block_size; // the blocks' storage is taken at the first read of the source
  bool no_blocks;    // that storage could not be had: every read is made on its own
  CacheBlock blocks[kBlockCount];
  CacheBlock* last; // the block of the latest read
  // The run of reads that the blocks did not answer: where its latest read ended, and
  // the bytes that it asked for. A stream starts in a run at 0: the header is followed
  // by its tables.
  uint64_t run_end;
  uint64_t run_bytes;
  GranuleTable granules;
#ifdef YAT_TEST_HOOKS
  StreamStats stats;
  long fail_tell_at; // tells counted so far at which one fails, -1 for none
  long fail_seek_at;
#endif
};

#ifdef YAT_TEST_HOOKS
#define YAT_COUNT(stream, counter) (++(stream)->stats.counter)
#define YAT_ADD(stream, counter, n) ((stream)->stats.counter += (n))
#else
#define YAT_COUNT(stream, counter) ((void)0)
#define YAT_ADD(stream, counter, n) ((void)0)
#endif

PackageStream* OpenSourceStream(StreamSource source) {
  PackageStream* stream = static_cast<PackageStream*>(YatAlloc(sizeof(PackageStream)));
  if (stream == nullptr) return nullptr;
  memset(stream, 0, sizeof *stream);
  stream->source = source;
  stream->run_bytes = kRunProof;
  stream->block_size = kBlockSize;
  if (source.size >= 0 && (uint64_t)source.size < kBlockSize)
    stream->block_size = source.size > 0 ? (size_t)source.size : 1;
  // One set of granules for each block of the file, as a power of two.
  stream->granules.sets = kMostGranuleSets;
  if (source.size >= 0)
    while (stream->granules.sets > 1 &&
           (uint64_t)(stream->granules.sets / 2) * kBlockSize >= (uint64_t)source.size)
      stream->granules.sets /= 2;
#ifdef YAT_TEST_HOOKS
  stream->fail_tell_at = -1;
  stream->fail_seek_at = -1;
#endif
  return stream;
}

int CloseStream(PackageStream* stream) {
  if (stream == nullptr) return EOF;
  int result = 0;
  if (stream->source.close != nullptr && stream->source.close(stream->source.context) != 0)
    result = EOF;
  YatFree(stream->blocks[0].bytes);
  YatFree(stream->granules.slots);
  YatFree(stream);
  return result;
}

namespace {

bool TakeBlocks(PackageStream* stream) {
  unsigned char* storage = static_cast<unsigned char*>(YatAlloc(stream->block_size * kBlockCount));
  if (storage == nullptr) {
    stream->no_blocks = true;
    return false;
  }
  for (int i = 0; i < kBlockCount; ++i) stream->blocks[i].bytes = storage + i * stream->block_size;
  return true;
}

CacheBlock* FindBlock(PackageStream* stream, uint64_t start) {
  for (int i = 0; i < kBlockCount; ++i) {
    CacheBlock* block = &stream->blocks[i];
    if (block->filled && block->start == start) return block;
  }
  return nullptr;
}

// Reads size bytes at position from the source into out, as many calls as it takes;
// the count, short only at the end of the source or where a read failed.
size_t ReadStraight(PackageStream* stream, uint64_t position, unsigned char* out, size_t size) {
  size_t done = 0;
  while (done < size) {
    YAT_COUNT(stream, source_reads);
    const int64_t got =
        stream->source.read_at(stream->source.context, position + done, out + done, size - done);
    if (got < 0) stream->error = 1;
    if (got <= 0) break;
    YAT_ADD(stream, source_bytes, got);
    done += (size_t)got;
  }
  return done;
}

CacheBlock* FillBlock(PackageStream* stream, uint64_t start) {
  if (stream->blocks[0].bytes == nullptr && !TakeBlocks(stream)) return nullptr;
  CacheBlock* victim = &stream->blocks[0];
  for (int i = 1; i < kBlockCount; ++i)
    if (!stream->blocks[i].filled ||
        (victim->filled && stream->blocks[i].last_use < victim->last_use))
      victim = &stream->blocks[i];
  victim->filled = false;
  if (stream->last == victim) stream->last = nullptr;
  YAT_COUNT(stream, source_reads);
  const int64_t got =
      stream->source.read_at(stream->source.context, start, victim->bytes, stream->block_size);
  if (got < 0) {
    stream->error = 1;
    return nullptr;
  }
  YAT_ADD(stream, source_bytes, got);
  victim->start = start;
  victim->valid = (size_t)got;
  victim->high = 0;
  victim->served = 0;
  victim->filled = true;
  return victim;
}

// A source in memory: the bytes are there, nothing to cache.
size_t ReadInMemory(PackageStream* stream, void* buffer, size_t size) {
  const uint64_t position = (uint64_t)stream->position;
  const uint64_t end = (uint64_t)stream->source.size;
  if (position >= end) return 0;
  const size_t n = size < end - position ? size : (size_t)(end - position);
  memcpy(buffer, stream->source.bytes + position, n);
  stream->position += (int64_t)n;
  return n;
}

uint64_t BlockStart(const PackageStream* stream, uint64_t position) {
  // A full-size block is a power of two; only a small file's blocks need a division.
  const size_t block_size = stream->block_size;
  return block_size == kBlockSize ? position & ~(uint64_t)(kBlockSize - 1)
                                  : position - position % block_size;
}

uint32_t GranuleSetOf(const GranuleTable* table, uint64_t position) {
  return (uint32_t)(position / kBlockSize) & (table->sets - 1);
}

// A granule that holds the size bytes at position, or null.
const Granule* HeldGranule(const GranuleTable* table, uint64_t position, size_t size) {
  const uint32_t set = GranuleSetOf(table, position);
  for (uint32_t way = 0; way < kGranuleWays; ++way) {
    if ((table->filled[set] >> way & 1) == 0) continue;
    const Granule* granule = &table->slots[(size_t)way * table->sets + set];
    const uint64_t inside = position - granule->start;
    if (inside < kGranuleSize && size <= kGranuleSize - inside) return granule;
  }
  return nullptr;
}

bool TakeGranules(GranuleTable* table) {
  const size_t slots = (size_t)table->sets * kGranuleWays * sizeof(Granule);
  unsigned char* storage = static_cast<unsigned char*>(YatAlloc(slots + table->sets));
  if (storage == nullptr) {
    table->unavailable = true;
    return false;
  }
  table->slots = reinterpret_cast<Granule*>(storage);
  table->filled = storage + slots;
  memset(table->filled, 0, table->sets);
  return true;
}

// A scattered read of at most a granule that no granule holds: from one read for it, or
// on its own when its set has no room.
size_t ReadThroughGranules(PackageStream* stream, uint64_t position, unsigned char* out,
                           size_t size) {
  GranuleTable* table = &stream->granules;
  if (table->slots == nullptr && (table->unavailable || !TakeGranules(table)))
    return ReadStraight(stream, position, out, size);
  const uint32_t set = GranuleSetOf(table, position);
  uint32_t way = 0;
  while (way < kGranuleWays && (table->filled[set] >> way & 1) != 0) ++way;
  if (way == kGranuleWays) return ReadStraight(stream, position, out, size);
  Granule* granule = &table->slots[(size_t)way * table->sets + set];
  // The granule ends at the end of the read's page of the file where the read ends
  // there, so that it costs the system one page.
  const uint64_t page_end = (position | (kFilePage - 1)) + 1;
  uint64_t start = position;
  if (position + size <= page_end && page_end - position < kGranuleSize)
    start = page_end - kGranuleSize;
  YAT_COUNT(stream, source_reads);
  const int64_t got =
      stream->source.read_at(stream->source.context, start, granule->bytes, kGranuleSize);
  if (got < 0) {
    stream->error = 1;
    return 0;
  }
  YAT_ADD(stream, source_bytes, got);
  const uint64_t inside = position - start;
  if ((uint64_t)got <= inside) return 0;
  // Kept only whole: bytes short of a granule lie at the end of the file, which a
  // later read there can have again.
  if ((size_t)got == kGranuleSize) {
    granule->start = start;
    table->filled[set] |= (unsigned char)(1u << way);
  }
  const size_t n = size < (size_t)got - inside ? size : (size_t)got - (size_t)inside;
  memcpy(out, granule->bytes + inside, n);
  return n;
}

// Whether a read of size bytes at position, which no block holds, earns a block: it
// continues a run, or the file is small enough for the blocks to hold it whole.
bool EarnsBlock(const PackageStream* stream, uint64_t position, size_t size) {
  if (stream->no_blocks) return false;
  const int64_t file_size = stream->source.size;
  if (file_size >= 0 && (uint64_t)file_size <= kBlockCount * (uint64_t)stream->block_size)
    return true;
  const uint64_t run = position - stream->run_end < kRunGap ? stream->run_bytes : 0;
  if (run + size >= kRunProof) return true;
  for (int i = 0; i < kBlockCount; ++i) {
    const CacheBlock& block = stream->blocks[i];
    if (block.filled && block.served >= kRunProof &&
        position - (block.start + block.high) < kRunGap)
      return true;
  }
  return false;
}

// Serves the read from the blocks as far as they hold it or a run earns them, and the
// rest on its own or, when it is small, as a granule.
size_t ReadNear(PackageStream* stream, uint64_t position, unsigned char* out, size_t size) {
  const size_t block_size = stream->block_size;
  size_t done = 0;
  while (done < size) {
    const uint64_t start = BlockStart(stream, position);
    CacheBlock* block = FindBlock(stream, start);
    if (block == nullptr) {
      // Without memory for the blocks a read is made on its own, as any read that earns
      // no block: a stream short of memory is slower, never shorter.
      if (!EarnsBlock(stream, position, size - done) ||
          ((block = FillBlock(stream, start)) == nullptr && stream->no_blocks)) {
        const size_t rest = size - done;
        done += rest <= kGranuleSize ? ReadThroughGranules(stream, position, out + done, rest)
                                     : ReadStraight(stream, position, out + done, rest);
        break;
      }
      if (block == nullptr) break;
      stream->run_bytes = 0; // a run earns one block with the bytes it asked for
    }
    block->last_use = ++stream->clock;
    stream->last = block;
    const size_t inside = (size_t)(position - start);
    if (inside >= block->valid) break;
    size_t n = block->valid - inside;
    if (n > size - done) n = size - done;
    memcpy(out + done, block->bytes + inside, n);
    block->served += n;
    if (inside + n > block->high) block->high = inside + n;
    done += n;
    position += n;
    if (block->valid < block_size) break; // the end of the file lies in this block
  }
  return done;
}

// A read that the last block does not answer: from a granule that holds it, file data
// straight from the source, anything else near the reads before it through the blocks.
size_t ReadFromSource(PackageStream* stream, void* buffer, size_t size) {
  unsigned char* out = static_cast<unsigned char*>(buffer);
  const uint64_t position = (uint64_t)stream->position;
  size_t done;
  const Granule* granule = nullptr;
  if (size <= kGranuleSize && stream->granules.slots != nullptr &&
      (granule = HeldGranule(&stream->granules, position, size)) != nullptr) {
    memcpy(out, granule->bytes + (position - granule->start), size);
    done = size;
  } else if (size >= 2 * kBlockSize) {
    done = ReadStraight(stream, position, out, size);
  } else {
    done = ReadNear(stream, position, out, size);
  }
  if (position - stream->run_end < kRunGap)
    stream->run_bytes += done;
  else
    stream->run_bytes = done;
  stream->run_end = position + done;
  stream->position += (int64_t)done;
  return done;
}

} // namespace

size_t StreamRead(PackageStream* stream, void* buffer, size_t size) {
  YAT_COUNT(stream, reads);
  // Most reads of the loader lie inside the block of the one before. A stream over
  // memory has no blocks.
  CacheBlock* last = stream->last;
  if (last != nullptr && (uint64_t)stream->position >= last->start) {
    const uint64_t inside = (uint64_t)stream->position - last->start;
    if (inside <= last->valid && size <= last->valid - inside) {
      last->last_use = ++stream->clock;
      last->served += size;
      if (inside + size > last->high) last->high = (size_t)(inside + size);
      memcpy(buffer, last->bytes + inside, size);
      stream->position += (int64_t)size;
      return size;
    }
  }
  if (stream->source.bytes != nullptr) return ReadInMemory(stream, buffer, size);
  return ReadFromSource(stream, buffer, size);
}

int64_t StreamTell(PackageStream* stream) {
#ifdef YAT_TEST_HOOKS
  if (stream->fail_tell_at >= 0 && stream->stats.tells == stream->fail_tell_at) {
    ++stream->stats.tells;
    stream->fail_tell_at = -1;
    return -1;
  }
#endif
  YAT_COUNT(stream, tells);
  if (stream->source.unpositionable) return -1;
  return stream->position;
}

bool StreamSeek(PackageStream* stream, int64_t position) {
#ifdef YAT_TEST_HOOKS
  if (stream->fail_seek_at >= 0 && stream->stats.seeks == stream->fail_seek_at) {
    ++stream->stats.seeks;
    stream->fail_seek_at = -1;
    return false;
  }
#endif
  YAT_COUNT(stream, seeks);
  if (position < 0 || stream->source.unpositionable) return false;
  stream->position = position;
  return true;
}

int StreamError(const PackageStream* stream) { return stream->error; }

int64_t StreamSize(const PackageStream* stream) { return stream->source.size; }

int StreamFileDescriptor(const PackageStream* stream) {
  const StreamSource& source = stream->source;
  return source.descriptor != nullptr ? source.descriptor(source.context) : -1;
}

#ifdef YAT_TEST_HOOKS
StreamStats StreamStatistics(const PackageStream* stream) { return stream->stats; }

void StreamFailTellAt(PackageStream* stream, long n) {
  stream->fail_tell_at = n < 0 ? -1 : stream->stats.tells + n;
}

void StreamFailSeekAt(PackageStream* stream, long n) {
  stream->fail_seek_at = n < 0 ? -1 : stream->stats.seeks + n;
}
#endif

// The package stream: reads, tells and seeks over a byte source, through a few cached
// blocks taken at the first read; the descriptor beneath, for the in-kernel copy.
#include "package/stream.h"

#include <string.h>

#include "package/alloc.h"

namespace {

// Four blocks of 64 KiB: enough for the record section, the names and a table to be
// read side by side without one pushing the other out. A smaller file gets blocks of
// its own size.
const size_t kBlockSize = 64 * 1024;
const int kBlockCount = 4;

struct CacheBlock {
  uint64_t start;
  size_t valid; // bytes of the file held; fewer than the block size at the end
  unsigned long last_use;
  bool filled;
  unsigned char* bytes;
};

} // namespace

struct PackageStream {
  StreamSource source;
  int64_t position;
  int error;
  unsigned long clock;
  size_t block_size; // the blocks' storage is taken at the first read of the source
  CacheBlock blocks[kBlockCount];
  CacheBlock* last; // the block of the latest read
#ifdef YAT_TEST_HOOKS
  StreamStats stats;
  long fail_tell_at; // tells counted so far at which one fails, -1 for none
  long fail_seek_at;
#endif
};

#ifdef YAT_TEST_HOOKS
#define YAT_COUNT(stream, counter) (++(stream)->stats.counter)
#else
#define YAT_COUNT(stream, counter) ((void)0)
#endif

PackageStream* OpenSourceStream(StreamSource source) {
  PackageStream* stream = static_cast<PackageStream*>(YatAlloc(sizeof(PackageStream)));
  if (stream == nullptr) return nullptr;
  memset(stream, 0, sizeof *stream);
  stream->source = source;
  stream->block_size = kBlockSize;
  if (source.size >= 0 && (uint64_t)source.size < kBlockSize)
    stream->block_size = source.size > 0 ? (size_t)source.size : 1;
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
  YatFree(stream);
  return result;
}

namespace {

bool TakeBlocks(PackageStream* stream) {
  unsigned char* storage = static_cast<unsigned char*>(YatAlloc(stream->block_size * kBlockCount));
  if (storage == nullptr) return false;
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
  victim->start = start;
  victim->valid = (size_t)got;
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

// A read that the last block does not answer: file data straight from the source, or
// structure through the blocks.
size_t ReadFromSource(PackageStream* stream, void* buffer, size_t size) {
  unsigned char* out = static_cast<unsigned char*>(buffer);
  uint64_t position = (uint64_t)stream->position;
  size_t done = 0;
  if (size >= 2 * kBlockSize) {
    while (done < size) {
      YAT_COUNT(stream, source_reads);
      const int64_t got =
          stream->source.read_at(stream->source.context, position + done, out + done, size - done);
      if (got < 0) stream->error = 1;
      if (got <= 0) break;
      done += (size_t)got;
    }
  } else {
    const size_t block_size = stream->block_size;
    while (done < size) {
      // A full-size block is a power of two; only a small file's blocks need a division.
      const uint64_t start = block_size == kBlockSize ? position & ~(uint64_t)(kBlockSize - 1)
                                                      : position - position % block_size;
      CacheBlock* block = FindBlock(stream, start);
      if (block == nullptr) block = FillBlock(stream, start);
      if (block == nullptr) break;
      block->last_use = ++stream->clock;
      stream->last = block;
      const size_t inside = (size_t)(position - start);
      if (inside >= block->valid) break;
      size_t n = block->valid - inside;
      if (n > size - done) n = size - done;
      memcpy(out + done, block->bytes + inside, n);
      done += n;
      position += n;
      if (block->valid < block_size) break; // the end of the file lies in this block
    }
  }
  stream->position += (int64_t)done;
  return done;
}

} // namespace

size_t StreamRead(PackageStream* stream, void* buffer, size_t size) {
  YAT_COUNT(stream, reads);
  // Most reads of the loader lie inside the block of the one before. A stream over
  // memory has no blocks.
  const CacheBlock* last = stream->last;
  if (last != nullptr && (uint64_t)stream->position >= last->start) {
    const uint64_t inside = (uint64_t)stream->position - last->start;
    if (inside <= last->valid && size <= last->valid - inside) {
      stream->last->last_use = ++stream->clock;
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

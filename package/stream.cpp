#include "package/stream.h"

#include <string.h>
#include <sys/stat.h>
#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "package/alloc.h"

namespace {

// Four blocks of 64 KiB: enough for the record section, the names and a table to be
// read side by side without one pushing the other out.
const size_t kBlockSize = 64 * 1024;
const int kBlockCount = 4;

struct CacheBlock {
  uint64_t start;
  size_t valid; // bytes of the file held; fewer than kBlockSize at the end
  unsigned long last_use;
  bool filled;
  unsigned char* bytes;
};

struct FileSource {
  FILE* file;
  int64_t file_position; // where the FILE stands, -1 when unknown
};

int SeekFile(FILE* file, int64_t position) {
#ifdef _WIN32
  return _fseeki64(file, position, SEEK_SET);
#else
  return fseeko(file, (off_t)position, SEEK_SET);
#endif
}

int64_t FileReadAt(void* context, uint64_t position, void* buffer, size_t size) {
  FileSource* source = static_cast<FileSource*>(context);
  if (position > (uint64_t)INT64_MAX) return 0;
  if (source->file_position != (int64_t)position) {
    if (SeekFile(source->file, (int64_t)position) != 0) {
      source->file_position = -1;
      return -1;
    }
    source->file_position = (int64_t)position;
  }
  const size_t got = fread(buffer, 1, size, source->file);
  source->file_position += (int64_t)got;
  if (got < size && ferror(source->file)) return -1;
  return (int64_t)got;
}

// Whether the file can be positioned in at all. The cache could answer tells and seeks
// inside what a pipe has delivered so far, but a package that loads only when it is
// small would be a package that loads by chance.
bool Positionable(FILE* file) {
#ifdef _WIN32
  return GetFileType((HANDLE)_get_osfhandle(_fileno(file))) == FILE_TYPE_DISK;
#else
  return lseek(fileno(file), 0, SEEK_CUR) >= 0;
#endif
}

int FileClose(void* context) {
  FileSource* source = static_cast<FileSource*>(context);
  const int result = fclose(source->file);
  YatFree(source);
  return result;
}

int64_t FileSizeOf(FILE* file) {
#ifdef _WIN32
  struct _stat64 info;
  if (_fstat64(_fileno(file), &info) != 0) return -1;
#else
  struct stat info;
  if (fstat(fileno(file), &info) != 0) return -1;
#endif
  if ((info.st_mode & S_IFMT) != S_IFREG) return -1;
  return (int64_t)info.st_size;
}

struct MemorySource {
  const unsigned char* bytes;
  size_t size;
};

int64_t MemoryReadAt(void* context, uint64_t position, void* buffer, size_t size) {
  const MemorySource* source = static_cast<const MemorySource*>(context);
  if (position >= source->size) return 0;
  const size_t left = source->size - (size_t)position;
  const size_t n = size < left ? size : left;
  memcpy(buffer, source->bytes + position, n);
  return (int64_t)n;
}

int MemoryClose(void* context) {
  YatFree(context);
  return 0;
}

} // namespace

struct PackageStream {
  StreamSource source;
  int64_t position;
  int error;
  unsigned long clock;
  CacheBlock blocks[kBlockCount];
  CacheBlock* last; // the block of the latest read
  StreamStats stats;
  long fail_tell_at; // tells counted so far at which one fails, -1 for none
  long fail_seek_at;
  bool unpositionable; // a pipe or a terminal: every tell and seek fails
};

PackageStream* OpenSourceStream(StreamSource source) {
  PackageStream* stream = static_cast<PackageStream*>(YatAlloc(sizeof(PackageStream)));
  if (stream == nullptr) return nullptr;
  unsigned char* storage = static_cast<unsigned char*>(YatAlloc(kBlockSize * kBlockCount));
  if (storage == nullptr) {
    YatFree(stream);
    return nullptr;
  }
  memset(stream, 0, sizeof *stream);
  stream->source = source;
  stream->fail_tell_at = -1;
  stream->fail_seek_at = -1;
  for (int i = 0; i < kBlockCount; ++i) stream->blocks[i].bytes = storage + i * kBlockSize;
  return stream;
}

PackageStream* OpenFileStream(const char* path) {
  FILE* file = fopen(path, "rb");
  if (file == nullptr) return nullptr;
  // The stream does its own buffering; the FILE only carries the reads.
  setvbuf(file, nullptr, _IONBF, 0);
  FileSource* context = static_cast<FileSource*>(YatAlloc(sizeof(FileSource)));
  if (context == nullptr) {
    fclose(file);
    return nullptr;
  }
  context->file = file;
  context->file_position = 0;
  StreamSource source = {context, FileReadAt, FileClose, FileSizeOf(file)};
  PackageStream* stream = OpenSourceStream(source);
  if (stream == nullptr)
    FileClose(context);
  else
    stream->unpositionable = !Positionable(file);
  return stream;
}

PackageStream* OpenMemoryStream(const void* bytes, size_t size) {
  MemorySource* context = static_cast<MemorySource*>(YatAlloc(sizeof(MemorySource)));
  if (context == nullptr) return nullptr;
  context->bytes = static_cast<const unsigned char*>(bytes);
  context->size = size;
  StreamSource source = {context, MemoryReadAt, MemoryClose, (int64_t)size};
  PackageStream* stream = OpenSourceStream(source);
  if (stream == nullptr) MemoryClose(context);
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

static CacheBlock* FindBlock(PackageStream* stream, uint64_t start) {
  for (int i = 0; i < kBlockCount; ++i) {
    CacheBlock* block = &stream->blocks[i];
    if (block->filled && block->start == start) return block;
  }
  return nullptr;
}

static CacheBlock* FillBlock(PackageStream* stream, uint64_t start) {
  CacheBlock* victim = &stream->blocks[0];
  for (int i = 1; i < kBlockCount; ++i)
    if (!stream->blocks[i].filled ||
        (victim->filled && stream->blocks[i].last_use < victim->last_use))
      victim = &stream->blocks[i];
  victim->filled = false;
  if (stream->last == victim) stream->last = nullptr;
  ++stream->stats.source_reads;
  const int64_t got =
      stream->source.read_at(stream->source.context, start, victim->bytes, kBlockSize);
  if (got < 0) {
    stream->error = 1;
    return nullptr;
  }
  victim->start = start;
  victim->valid = (size_t)got;
  victim->filled = true;
  return victim;
}

size_t StreamRead(PackageStream* stream, void* buffer, size_t size) {
  ++stream->stats.reads;
  // Most reads of the loader lie inside the block of the one before.
  CacheBlock* last = stream->last;
  if (last != nullptr && (uint64_t)stream->position >= last->start &&
      (uint64_t)stream->position - last->start + size <= last->valid) {
    last->last_use = ++stream->clock;
    memcpy(buffer, last->bytes + ((uint64_t)stream->position - last->start), size);
    stream->position += (int64_t)size;
    return size;
  }
  unsigned char* out = static_cast<unsigned char*>(buffer);
  uint64_t position = (uint64_t)stream->position;
  size_t done = 0;
  if (size >= 2 * kBlockSize) {
    // File data: straight from the source into the caller's buffer.
    while (done < size) {
      ++stream->stats.source_reads;
      const int64_t got =
          stream->source.read_at(stream->source.context, position + done, out + done, size - done);
      if (got < 0) stream->error = 1;
      if (got <= 0) break;
      done += (size_t)got;
    }
  } else {
    while (done < size) {
      const uint64_t start = position - position % kBlockSize;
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
      if (block->valid < kBlockSize) break; // the end of the file lies in this block
    }
  }
  stream->position += (int64_t)done;
  return done;
}

int64_t StreamTell(PackageStream* stream) {
  if (stream->fail_tell_at >= 0 && stream->stats.tells == stream->fail_tell_at) {
    ++stream->stats.tells;
    stream->fail_tell_at = -1;
    return -1;
  }
  ++stream->stats.tells;
  if (stream->unpositionable) return -1;
  return stream->position;
}

bool StreamSeek(PackageStream* stream, int64_t position) {
  if (stream->fail_seek_at >= 0 && stream->stats.seeks == stream->fail_seek_at) {
    ++stream->stats.seeks;
    stream->fail_seek_at = -1;
    return false;
  }
  ++stream->stats.seeks;
  if (position < 0 || stream->unpositionable) return false;
  stream->position = position;
  return true;
}

int StreamError(const PackageStream* stream) { return stream->error; }

int64_t StreamSize(const PackageStream* stream) { return stream->source.size; }

StreamStats StreamStatistics(const PackageStream* stream) { return stream->stats; }

void StreamFailTellAt(PackageStream* stream, long n) {
  stream->fail_tell_at = n < 0 ? -1 : stream->stats.tells + n;
}

void StreamFailSeekAt(PackageStream* stream, long n) {
  stream->fail_seek_at = n < 0 ? -1 : stream->stats.seeks + n;
}

int StreamFileDescriptor(const PackageStream* stream) {
  if (stream->source.read_at != FileReadAt) return -1;
  const FileSource* source = static_cast<const FileSource*>(stream->source.context);
#ifdef _WIN32
  return _fileno(source->file);
#else
  return fileno(source->file);
#endif
}

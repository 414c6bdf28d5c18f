// A binary input stream over a package: read, tell and seek, with a small cache.
//
// The loader tells and seeks for every string it reads; names usually lie far from
// the records that point at them. The stream therefore keeps a few aligned blocks of
// the file and answers tells, seeks and small reads inside them without asking the
// operating system. The blocks are taken at the first read that needs them and are
// never larger than the file; bytes already in memory need none, and a stream that gets
// no memory for them makes each read on its own. A block is read only for a run of
// nearby reads: a small read far from every block and from the latest reads (names one
// here, one a block away) is read with a few bytes around it into a table of small
// pieces, two for each 64 KiB of the file, or on its own, so that it costs what it
// needs and not a block. Seeking is lazy: a seek only records the
// position, so seeking past the end succeeds and the next read there delivers nothing.
#ifndef YAT_PACKAGE_STREAM_H
#define YAT_PACKAGE_STREAM_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

// Where the bytes come from. read_at delivers size bytes at an absolute position and
// returns their count, which is smaller only at the end of the source (0 at or past
// it), or -1 when the read failed. A source that lies whole in memory gives its bytes
// instead: reads are then served straight from them, with no cache and no read_at.
struct StreamSource {
  void* context;
  int64_t (*read_at)(void* context, uint64_t position, void* buffer, size_t size);
  int (*close)(void* context);      // 0 on success; may be null
  int64_t size;                     // bytes in the source, -1 when unknown
  const unsigned char* bytes;       // all size bytes, or null
  int (*descriptor)(void* context); // the file's descriptor; null when there is none
  bool unpositionable;              // a pipe or a terminal: every tell and seek fails
};

struct PackageStream;

// Opens a file for binary reading; null when it cannot be opened. In a file that cannot
// be positioned in (a pipe, a terminal) every tell and seek fails.
PackageStream* OpenFileStream(const char* path);
// A stream over a file already open for binary reading, which it owns from now on (and
// closes, also when the stream cannot be allocated: then null).
PackageStream* OpenStreamOnFile(FILE* file);
// A stream over the given source, which it owns from now on (and closes); null when
// the stream cannot be allocated, in which case the source is not closed.
PackageStream* OpenSourceStream(StreamSource source);
// A stream over bytes that the caller keeps alive while the stream lives.
PackageStream* OpenMemoryStream(const void* bytes, size_t size);

// Closes the source and releases the stream: 0 on success, EOF when the close failed.
int CloseStream(PackageStream* stream);

// Reads up to size bytes at the current position, advancing it; returns the count.
size_t StreamRead(PackageStream* stream, void* buffer, size_t size);
// The current position, or -1.
int64_t StreamTell(PackageStream* stream);
// Sets the position from the start; fails (false) for a negative position, and for
// any position in a source that cannot be positioned in.
bool StreamSeek(PackageStream* stream, int64_t position);
// Non-zero once a read of the source has failed.
int StreamError(const PackageStream* stream);
// Size of the underlying file, -1 when unknown.
int64_t StreamSize(const PackageStream* stream);
// The descriptor of the file under a stream from OpenFileStream, -1 for any other
// source: for copies that the system makes without the stream. Read it only at explicit
// positions (pread, copy_file_range with an offset), so that the stream's own reads
// find the file where they left it.
int StreamFileDescriptor(const PackageStream* stream);

#ifdef YAT_TEST_HOOKS
// Only in the test build of the package library (yat_package_testing).

// What a stream has been asked to do.
struct StreamStats {
  long tells;
  long seeks;
  long reads;
  long source_reads;
  uint64_t source_bytes; // what those reads delivered
};
StreamStats StreamStatistics(const PackageStream* stream);

// The n-th tell (or seek) from now, 0 the next one, fails once; a negative n turns
// failing off.
void StreamFailTellAt(PackageStream* stream, long n);
void StreamFailSeekAt(PackageStream* stream, long n);
#endif

#endif

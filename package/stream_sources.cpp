// The stream's byte sources: a file opened for binary reading, and bytes in memory.
#include "package/alloc.h"
#include "package/stream.h"
#include "package/system_calls.h"

namespace {

struct FileSource {
  FILE* file;
  int64_t file_position; // where the FILE stands, -1 when unknown
};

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

int FileDescriptor(void* context) {
  return FileDescriptorOf(static_cast<const FileSource*>(context)->file);
}

int FileClose(void* context) {
  FileSource* source = static_cast<FileSource*>(context);
  const int result = fclose(source->file);
  YatFree(source);
  return result;
}

} // namespace

PackageStream* OpenFileStream(const char* path) {
  FILE* file = fopen(path, "rb");
  if (file == nullptr) return nullptr;
  return OpenStreamOnFile(file);
}

PackageStream* OpenStreamOnFile(FILE* file) {
  // The stream does its own buffering; the FILE only carries the reads.
  setvbuf(file, nullptr, _IONBF, 0);
  FileSource* context = static_cast<FileSource*>(YatAlloc(sizeof(FileSource)));
  if (context == nullptr) {
    fclose(file);
    return nullptr;
  }
  context->file = file;
  context->file_position = 0;
  // The cache could answer tells and seeks inside what a pipe has delivered so far, but
  // a package that loads only when it is small would be a package that loads by chance.
  StreamSource source = {context,
                         FileReadAt,
                         FileClose,
                         RegularFileSize(file),
                         nullptr,
                         FileDescriptor,
                         !FileCanBePositioned(file)};
  PackageStream* stream = OpenSourceStream(source);
  if (stream == nullptr) FileClose(context);
  return stream;
}

// Served straight from the bytes: no context, no cache.
PackageStream* OpenMemoryStream(const void* bytes, size_t size) {
  static const unsigned char kNothing[1] = {0};
  if (bytes == nullptr)
    return OpenSourceStream({nullptr, nullptr, nullptr, 0, kNothing, nullptr, false});
  return OpenSourceStream({nullptr, nullptr, nullptr, (int64_t)size,
                           static_cast<const unsigned char*>(bytes), nullptr, false});
}

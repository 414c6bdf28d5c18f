// benchfloor: what listing a package costs when nothing else is paid. It maps the
// package once, walks the file records in place and prints what `velkat l` (or, with s,
// `velkat ls`) prints, through one buffered standard output: no model, no copies of the
// names, no stream. The comparison measures velkat against it.
//
//   benchfloor l|ls PACKAGE
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "package/layout.h"
#include "velkat_version.h"

namespace {

struct Mapped {
  const unsigned char* bytes;
  uint64_t size;
};

bool Inside(const Mapped& map, uint64_t position, uint64_t length) {
  return position <= map.size && length <= map.size - position;
}

// The name's bytes up to its first zero byte, as velkat's strings end there.
int VisibleLength(const Mapped& map, uint32_t offset, uint32_t length) {
  if (length == 0) return 0;
  const void* zero = memchr(map.bytes + offset, 0, length);
  return zero != nullptr ? (int)(static_cast<const unsigned char*>(zero) - (map.bytes + offset))
                         : (int)length;
}

// Everything in the package that the listing reads; 1 when it lies outside the file.
int List(const Mapped& map, bool short_form) {
  if (!Inside(map, 0, kHeaderSize)) return 1;
  const uint16_t languages = ReadU16Le(map.bytes + kHeaderLanguageCount);
  const uint16_t count = ReadU16Le(map.bytes + kHeaderFileCount);
  uint64_t record = ReadU32Le(map.bytes + kHeaderFilesOffset);

  printf("Velkat " VELKAT_VERSION "\n\n");
  if (!short_form) {
    printf("%-50s %9s %5s %-5s\n", "destination file name", "length", "multi", "type");
    printf("------------------------------------------------------------------------\n");
  }
  for (uint32_t i = 0; i < count; ++i) {
    if (!Inside(map, record, kFileRecordFixedSize + kTableValueSize)) return 1;
    const unsigned char* fixed = map.bytes + record;
    const uint32_t multi = ReadU32Le(fixed + kRecordMulti);
    const uint32_t name_length = ReadU32Le(fixed + kRecordDestNameLength);
    const uint32_t name_offset = ReadU32Le(fixed + kRecordDestNameOffset);
    if (name_length != 0 && !Inside(map, name_offset, name_length)) return 1;
    const char* name = reinterpret_cast<const char*>(map.bytes + name_offset);
    const int visible = VisibleLength(map, name_offset, name_length);
    if (short_form) {
      const char* base = name;
      for (int at = visible; at > 0; --at)
        if (name[at - 1] == '\\') {
          base = name + at;
          break;
        }
      printf("%.*s\n", visible - (int)(base - name), base);
    } else {
      char tag[6];
      FileTypeTag(ReadU32Le(fixed + kRecordFileType), ReadU32Le(fixed + kRecordDetail), tag);
      printf("%-50.*s %9d %5d %-5s\n", visible, name,
             (int)(int32_t)ReadU32Le(fixed + kFileRecordFixedSize), (int)(int32_t)multi, tag);
    }
    record += FileRecordSize(multi, languages);
  }
  return 0;
}

} // namespace

int main(int argc, char** argv) {
  if (argc != 3 || (strcmp(argv[1], "l") != 0 && strcmp(argv[1], "ls") != 0)) {
    fprintf(stderr, "usage: benchfloor l|ls PACKAGE\n");
    return 2;
  }
  static char output_buffer[64 * 1024];
  setvbuf(stdout, output_buffer, _IOFBF, sizeof output_buffer);
  const int fd = open(argv[2], O_RDONLY);
  struct stat info;
  if (fd < 0 || fstat(fd, &info) != 0 || info.st_size <= 0) {
    fprintf(stderr, "benchfloor: cannot open %s\n", argv[2]);
    return 2;
  }
  void* bytes = mmap(nullptr, (size_t)info.st_size, PROT_READ, MAP_PRIVATE, fd, 0);
  if (bytes == MAP_FAILED) {
    fprintf(stderr, "benchfloor: cannot map %s\n", argv[2]);
    return 2;
  }
  const Mapped map = {static_cast<const unsigned char*>(bytes), (uint64_t)info.st_size};
  const int status = List(map, strcmp(argv[1], "ls") == 0);
  if (status != 0) fprintf(stderr, "benchfloor: %s is cut short\n", argv[2]);
  munmap(bytes, (size_t)info.st_size);
  close(fd);
  return status;
}

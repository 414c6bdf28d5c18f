// benchwalk: a full walk of a package through Yat.fmt, the way a host browses it: the
// module is loaded by path, the first bytes go to IsArchive, then OpenArchive, GetArcItem
// until it stops, CloseArchive. Prints the number of items, their total size and the
// result that ended the walk.
//
//   benchwalk MODULE PACKAGE
#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>

namespace {

typedef int32_t (*IsArchiveFn)(uint32_t, const void*, uint32_t);
typedef int32_t (*OpenArchiveFn)(const char*, int32_t*);
typedef int32_t (*GetArcItemFn)(void*, void*);
typedef int32_t (*CloseArchiveFn)(uint32_t);

// The host's records: an item shaped like WIN32_FIND_DATAA, an info record of 288 bytes.
const size_t kItemSize = 320;
const size_t kInfoSize = 288;
const size_t kItemSizeField = 32;

} // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: benchwalk MODULE PACKAGE\n");
    return 2;
  }
  void* module = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    fprintf(stderr, "benchwalk: %s\n", dlerror());
    return 2;
  }
  IsArchiveFn is_archive = (IsArchiveFn)dlsym(module, "IsArchive");
  OpenArchiveFn open_archive = (OpenArchiveFn)dlsym(module, "OpenArchive");
  GetArcItemFn get_arc_item = (GetArcItemFn)dlsym(module, "GetArcItem");
  CloseArchiveFn close_archive = (CloseArchiveFn)dlsym(module, "CloseArchive");
  if (is_archive == nullptr || open_archive == nullptr || get_arc_item == nullptr ||
      close_archive == nullptr) {
    fprintf(stderr, "benchwalk: %s lacks an export\n", argv[1]);
    return 2;
  }

  unsigned char head[256] = {0};
  FILE* file = fopen(argv[2], "rb");
  const size_t got = file != nullptr ? fread(head, 1, sizeof head, file) : 0;
  if (file != nullptr) fclose(file);
  int32_t type = -1;
  if (!is_archive(0, head, (uint32_t)got) || !open_archive(argv[2], &type)) {
    fprintf(stderr, "benchwalk: %s is not a package the module opens\n", argv[2]);
    return 1;
  }
  unsigned char item[kItemSize];
  unsigned char info[kInfoSize];
  long items = 0;
  uint64_t total = 0;
  int32_t result;
  while ((result = get_arc_item(item, info)) == 1) {
    uint32_t size = 0;
    for (int b = 3; b >= 0; --b) size = (size << 8) | item[kItemSizeField + b];
    ++items;
    total += size;
  }
  close_archive(0);
  printf("%ld items, %llu bytes, ended with %d\n", items, (unsigned long long)total, (int)result);
  dlclose(module);
  return 0;
}

// The packages of extract --each and their folders.
#include "yat/each.h"

#include <stdlib.h>
#include <string.h>

#include "package/alloc.h"
#include "package/grow.h"
#include "system/names.h"
#include "yat/messages.h"
#include "yat/platform.h"

namespace {

char* Copy(const char* text) {
  const size_t size = strlen(text) + 1;
  char* copy = static_cast<char*>(YatAlloc(size));
  if (copy != nullptr) memcpy(copy, text, size);
  return copy;
}

// Adds one package to the list in context; a return of 1 means that memory ran out, which
// CollectEachPackages reports as false.
int Collect(void* context, const char* path) {
  EachList* list = static_cast<EachList*>(context);
  if (!Grow(&list->items, &list->capacity, list->count, 1)) return 1;
  EachPackage& item = list->items[list->count];
  item.path = Copy(path);
  item.folder = nullptr;
  item.refused = false;
  if (item.path == nullptr) return 1;
  // Counted only once the path is held and folder is null, so FreeEachPackages finds a complete
  // item even if copying the folder fails below.
  ++list->count;
  char name[4096];
  // When no name can be made, folder stays null, and RefuseSharedFolders refuses the package for
  // it.
  if (EachFolderName(path, name, sizeof name)) {
    item.folder = Copy(name);
    if (item.folder == nullptr) return 1;
  }
  return 0;
}

// For qsort over an array of pointers, hence the double indirection. Both folders must be
// non-null.
int CompareFolded(const void* a, const void* b) {
  const unsigned char* x =
      (const unsigned char*)(*static_cast<const EachPackage* const*>(a))->folder;
  const unsigned char* y =
      (const unsigned char*)(*static_cast<const EachPackage* const*>(b))->folder;
  for (;; ++x, ++y) {
    const int d = (int)FoldAsciiLetter(*x) - (int)FoldAsciiLetter(*y);
    if (d != 0 || *x == '\0') return d;
  }
}

} // namespace

bool EachFolderName(const char* path, char* name, size_t size) {
  const char* base = path;
  for (const char* c = path; *c != '\0'; ++c)
    if (*c == '/' || *c == '\\') base = c + 1;
  size_t length = strlen(base);
  // "a/game.yat" leaves "game"; ".yat" alone leaves nothing and fails on the next line, as does a
  // path ending in a separator.
  if (length >= 4 && SameName(base + length - 4, ".yat")) length -= 4;
  if (length == 0 || length >= size) return false;
  memcpy(name, base, length);
  name[length] = '\0';
  // Tested after the suffix is cut, since "..yat" becomes "." and would name the current
  // directory.
  return strcmp(name, ".") != 0 && strcmp(name, "..") != 0;
}

bool CollectEachPackages(int count, char* const* words, EachList* list) {
  memset(list, 0, sizeof *list);
  return ForEachPackage(count, words, Collect, list) == 0;
}

uint32_t RefuseSharedFolders(EachList* list) {
  uint32_t refused = 0;
  // The extra element keeps the request above zero bytes for an empty list.
  EachPackage** order =
      static_cast<EachPackage**>(YatAlloc(sizeof(EachPackage*) * (list->count + 1)));
  uint32_t named = 0;
  for (uint32_t i = 0; i < list->count; ++i) {
    if (list->items[i].folder == nullptr) {
      list->items[i].refused = true;
      SayAbout(list->items[i].path, "refused: its name leaves no name for its folder (--each)");
      ++refused;
    } else if (order != nullptr) {
      order[named++] = &list->items[i];
    }
  }
  // Without the array shared folders cannot be found, so every package is refused.
  if (order == nullptr) {
    for (uint32_t i = 0; i < list->count; ++i) list->items[i].refused = true;
    Say("out of memory");
    return list->count;
  }
  // Sorting pointers brings equal folders together while the items keep their own order for the
  // messages.
  qsort(order, named, sizeof *order, CompareFolded);
  // Written as i + 1 < named because named - 1 would wrap when named is 0. Of three equal folders,
  // the two overlapping pairs mark all three.
  for (uint32_t i = 0; i + 1 < named; ++i)
    if (CompareFolded(&order[i], &order[i + 1]) == 0)
      order[i]->refused = order[i + 1]->refused = true;
  YatFree(order);
  // Said in the packages' order, each with the folder it would share.
  for (uint32_t i = 0; i < list->count; ++i) {
    EachPackage& item = list->items[i];
    // Packages without a folder were reported and counted in the first loop.
    if (!item.refused || item.folder == nullptr) continue;
    SayAbout(
        item.path,
        "refused: another package given would share its folder %s (--each); nothing written for it",
        item.folder);
    ++refused;
  }
  return refused;
}

void FreeEachPackages(EachList* list) {
  for (uint32_t i = 0; i < list->count; ++i) {
    YatFree(list->items[i].path);
    YatFree(list->items[i].folder);
  }
  YatFree(list->items);
  memset(list, 0, sizeof *list);
}

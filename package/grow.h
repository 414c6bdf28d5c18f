// The one growable array of the programs: a block of items that doubles when it is full.
#ifndef YAT_PACKAGE_GROW_H
#define YAT_PACKAGE_GROW_H

#include <stddef.h>

// Makes room in *block, an array of *capacity items of size bytes whose first used hold
// data, for more items after those: a block of twice the capacity or more (16 items at
// the least), the used items copied over, the old block freed unless it is fixed (the
// caller's own storage, such as a buffer inside a struct). True at once when the room is
// there; false when the memory cannot be had, and the block is then as it was.
bool GrowItems(void** block, size_t* capacity, size_t used, size_t more, size_t size,
               const void* fixed = nullptr);

// The same for a block of items of type T.
template <typename T>
bool Grow(T** block, size_t* capacity, size_t used, size_t more, const void* fixed = nullptr) {
  void* untyped = *block;
  const bool grown = GrowItems(&untyped, capacity, used, more, sizeof(T), fixed);
  *block = static_cast<T*>(untyped);
  return grown;
}

#endif

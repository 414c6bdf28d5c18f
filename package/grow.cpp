// Growing a block of items by doubling it.
#include "package/grow.h"

#include <stdint.h>
#include <string.h>

#include "package/alloc.h"

// Copies into a new block before changing *block or *capacity, so a failure leaves both intact;
// used must not exceed *capacity.
bool GrowItems(void** block, size_t* capacity, size_t used, size_t more, size_t size,
               const void* fixed) {
  if (more <= *capacity - used) return true;
  // Keeps used + more, and its size in bytes, from wrapping below.
  if (more > SIZE_MAX / size - used) return false;
  size_t grown = *capacity < 16 ? 16 : *capacity;
  while (grown < used + more) grown = grown > SIZE_MAX / size / 2 ? used + more : grown * 2;
  void* bigger = YatAlloc(grown * size);
  if (bigger == nullptr) return false;
  // memcpy must not be given a null block, even for zero bytes.
  if (used > 0) memcpy(bigger, *block, used * size);
  if (*block != fixed) YatFree(*block);
  *block = bigger;
  *capacity = grown;
  return true;
}

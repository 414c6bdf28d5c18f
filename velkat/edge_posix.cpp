// velkat's names on POSIX: the door takes their bytes as they are.
#include <string.h>

#include "velkat/edge.h"

bool DoorName(const char* given, char* out, size_t size) {
  const size_t length = strlen(given);
  if (length >= size) return false;
  memcpy(out, given, length + 1);
  return true;
}

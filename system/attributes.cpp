// The rule of which extended attributes a replaced file keeps.
#include "system/attributes.h"

#include <string.h>

namespace {

bool StartsWith(const char* name, const char* prefix) {
  return strncmp(name, prefix, strlen(prefix)) == 0;
}

} // namespace

bool AttributeCarriesOver(const char* name) {
  return !StartsWith(name, "security.") && !StartsWith(name, "trusted.");
}

// The plain-name rule that POSIX adds: none, every name is stored as it is given.
#include "system/names.h"

bool SystemKeepsName(const char*) { return true; }

bool SystemMayFoldNames() { return false; }

// velkat's edge with the write door: the names of its command line in the form the door
// takes, converted once. One file per system.
#ifndef YAT_VELKAT_EDGE_H
#define YAT_VELKAT_EDGE_H

#include <stddef.h>

// Holds any one component in the door's form.
const size_t kDoorNameSize = 4096;

// A name as the command line gave it into out of size bytes, in the door's form: its
// bytes on POSIX; on Windows the ANSI code page's text in UTF-8. False when it does not
// fit or cannot be converted.
bool DoorName(const char* given, char* out, size_t size);

#endif

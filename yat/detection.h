// Whether a file is an EPOC install package at all, asked first as the format module
// asks it: its header's identifiers and zero-tested fields. A file that the loader could
// read (a package whose identifiers are zero) is no package all the same, and a text
// file renamed .yat is said to be none rather than a package with a broken table.
#ifndef YAT_YAT_DETECTION_H
#define YAT_YAT_DETECTION_H

#include <stddef.h>
#include <stdint.h>

#include "package/layout.h"
#include "package/stream.h"

struct Detection {
  bool known;     // the first bytes could be read (a file that can be positioned in)
  bool detected;  // they are a package's header
  uint32_t bytes; // read of the header, fewer than 68 when the file is shorter
  unsigned char header[kHeaderSize];
};

// The header as the loader kept it.
void DetectFromHeader(const unsigned char* header, Detection* detection);
// The first bytes of the stream, read afresh (after a load that failed).
void DetectFromStream(PackageStream* stream, Detection* detection);

// Whether path names a regular file that the detection takes: a name given to extract
// that is itself a package.
bool IsPackageFile(const char* path);

// What was found, after "is no EPOC install package: ": "it holds 5 bytes, fewer than
// a header's 68", "its identifiers are 0x00000000 and 0x00000000, not 0x1000006D and
// 0x10000419", "the header's fields at 24, 26 and 28 are not zero". Ends in a zero byte.
void DescribeDetection(const Detection* detection, char* text, size_t size);

#endif

// The module's detection rule, applied to what yat read.
#include "yat/detection.h"

#include <stdio.h>
#include <string.h>

#include "package/layout.h"
#include "yat/platform.h"

void DetectFromHeader(const unsigned char* header, Detection* detection) {
  memcpy(detection->header, header, kHeaderSize);
  detection->known = true;
  detection->bytes = kHeaderSize;
  detection->detected = LooksLikePackage(header);
}

void DetectFromStream(PackageStream* stream, Detection* detection) {
  memset(detection, 0, sizeof *detection);
  if (!StreamSeek(stream, 0)) return;
  detection->bytes = (uint32_t)StreamRead(stream, detection->header, kHeaderSize);
  // A short read of a file that holds more (the stream without memory for its blocks) says
  // nothing about the file.
  if (StreamError(stream) != 0) return;
  if (detection->bytes < kHeaderSize && StreamSize(stream) != (int64_t)detection->bytes) return;
  detection->known = true;
  detection->detected = detection->bytes == kHeaderSize && LooksLikePackage(detection->header);
}

bool IsPackageFile(const char* path) {
  // Opened as a package is: never a FIFO or a device, and on Windows the UTF-8 path as
  // the system's own name.
  int error = 0;
  NotAPackageFile kind = kIsAFile;
  FILE* file = OpenPackageFile(path, &error, &kind);
  PackageStream* stream = file != nullptr ? OpenStreamOnFile(file) : nullptr;
  if (stream == nullptr) return false;
  Detection detection;
  DetectFromStream(stream, &detection);
  CloseStream(stream);
  return detection.detected;
}

void DescribeDetection(const Detection* detection, char* text, size_t size) {
  const unsigned char* header = detection->header;
  if (detection->bytes < kHeaderSize) {
    snprintf(text, size, "it holds %u byte%s, fewer than a header's %u", (unsigned)detection->bytes,
             detection->bytes == 1 ? "" : "s", (unsigned)kHeaderSize);
    return;
  }
  const uint32_t first = ReadU32Le(header + kHeaderFirstUid);
  const uint32_t second = ReadU32Le(header + kHeaderSecondUid);
  if (first != kFirstUid || second != kSecondUid) {
    snprintf(text, size, "its identifiers are 0x%08X and 0x%08X, not 0x%08X and 0x%08X",
             (unsigned)first, (unsigned)second, (unsigned)kFirstUid, (unsigned)kSecondUid);
    return;
  }
  snprintf(text, size, "the header's fields at %u, %u and %u are %u, %u and %u, not zero",
           (unsigned)kHeaderZeroTestedA, (unsigned)kHeaderZeroTestedB, (unsigned)kHeaderZeroTestedC,
           (unsigned)ReadU16Le(header + kHeaderZeroTestedA),
           (unsigned)ReadU16Le(header + kHeaderZeroTestedB),
           (unsigned)ReadU32Le(header + kHeaderZeroTestedC));
}

// What the hardening tests share: sample packages of several shapes, and velkat run
// inside the test process (so that the allocation seam reaches it) with its output
// captured. Runs of velkat as a child, under limits, are tests/support/run.h's.
#ifndef YAT_TESTS_HARDENING_SUPPORT_H
#define YAT_TESTS_HARDENING_SUPPORT_H

#include <stdint.h>

#include <string>
#include <vector>

#include "tests/builder/package_builder.h"

namespace hardening {

using Bytes = std::vector<unsigned char>;

struct Sample {
  std::string name;
  Bytes bytes;
  builder::Layout layout;
  // Where the strings end and the file data begins: the loader needs every byte before
  // it and none after it.
  uint32_t structure_end;
};

// Valid packages of several shapes: the shipped example's, several languages with
// requisites, every file type with odd names, shared strings, a large synthetic one.
std::vector<Sample> Samples();

struct Outcome {
  int status = -1;
  std::string out;
};

// Runs VelkatMain with args (program name first) in dir, standard input reading input,
// standard output captured.
Outcome VelkatInProcess(const std::vector<std::string>& args, const std::string& dir,
                        const std::string& input = "");

// Captures what fn prints on standard output, run in dir.
std::string CaptureOutput(const std::string& dir, void (*fn)(void*), void* context);

} // namespace hardening

#endif

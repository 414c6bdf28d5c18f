// What the hardening tests share: sample packages of several shapes, velkat run inside
// the test process (so that the allocation seam reaches it) with its output captured,
// and velkat started as a child under resource limits with its peak memory measured.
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

struct Launched {
  int status = -1; // exit status, -1 when the program did not exit normally
  std::string out;
  long peak_rss_kib = 0; // the child's peak resident set
};

// Starts program with args in dir, standard input reading input. With file_size_limit
// >= 0 the child may write no file beyond that many bytes; a write past it fails, or,
// with raise_size_signal, raises SIGXFSZ as the signal's default would have it.
Launched Launch(const std::string& program, const std::vector<std::string>& args,
                const std::string& dir, const std::string& input = "", long file_size_limit = -1,
                bool raise_size_signal = false);

} // namespace hardening

#endif

/*
 * Builds sample packages in memory and runs code inside the test process with standard input and
 * output moved to temporary files. Redirect and Restore work as a pair around each run: the first
 * saves descriptors 0 and 1 and the working directory, the second puts them back and returns what
 * was printed. All three belong to the whole process, so runs cannot overlap or nest threads that
 * use them. Samples is independent of this and derives where each package's file data begins from
 * the layout that the builder reports.
 */
#include "tests/hardening/hardening_support.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <stdexcept>
#include <utility>

#include "tests/support/files.h"
#include "velkat/velkat.h"

namespace hardening {

namespace {

// An unnamed temporary file holding bytes, positioned at its start.
int TemporaryFileWith(const std::string& bytes) {
  FILE* file = tmpfile();
  if (file == nullptr) throw std::runtime_error("tmpfile failed");
  // The duplicate keeps the unnamed file alive after fclose, which would otherwise delete it with
  // its last descriptor.
  const int fd = dup(fileno(file));
  fclose(file);
  if (!bytes.empty() && write(fd, bytes.data(), bytes.size()) != (ssize_t)bytes.size())
    throw std::runtime_error("cannot write a temporary file");
  // The write left the offset at the end, where a reader would find nothing.
  lseek(fd, 0, SEEK_SET);
  return fd;
}

// Holds duplicates of the original descriptors, the temporary files standing in for them, and the
// directory to return to.
struct Redirection {
  int saved_in, saved_out, in, out;
  char cwd[4096];
};

void Redirect(Redirection* r, const std::string& dir, const std::string& input) {
  // Text the test has already buffered must reach the real output before descriptor 1 changes, or
  // it would be captured too.
  fflush(stdout);
  r->in = TemporaryFileWith(input);
  r->out = TemporaryFileWith("");
  r->saved_in = dup(0);
  r->saved_out = dup(1);
  dup2(r->in, 0);
  dup2(r->out, 1);
  // An end of file met by an earlier run stays set on the stream and could stop this run's reads.
  clearerr(stdin);
  if (getcwd(r->cwd, sizeof r->cwd) == nullptr || chdir(dir.c_str()) != 0)
    throw std::runtime_error("cannot enter " + dir);
}

std::string Restore(Redirection* r) {
  // Flushed while descriptor 1 is still the temporary file, so that the run's last buffered text
  // is captured.
  fflush(stdout);
  // Whatever standard input had buffered belongs to this run only: a seek drops the
  // stream's buffer (the temporary file under it can be positioned in).
  fseek(stdin, 0, SEEK_END);
  clearerr(stdin);
  if (chdir(r->cwd) != 0) throw std::runtime_error("cannot go back");
  dup2(r->saved_in, 0);
  dup2(r->saved_out, 1);
  close(r->saved_in);
  close(r->saved_out);
  const std::string out = support::ReadDescriptor(r->out);
  close(r->in);
  close(r->out);
  return out;
}

} // namespace

std::vector<Sample> Samples() {
  std::vector<std::pair<std::string, builder::Description>> shapes;

  builder::Description demo;
  demo.languages = {1, 2};
  demo.components = {"Velkat Demo", "Velkat Demo (FR)"};
  // The literal is split because the E of EPOC would otherwise be read as another digit of the hex
  // escape.
  demo.files = {builder::MakeFile("!:\\system\\apps\\demo\\demo.app", {"\x7f"
                                                                       "EPOC application\n"}),
                builder::MakeFile("!:\\system\\apps\\demo\\demo.rsc", {"Hello\n", "Bonjour\n"}, 1),
                builder::MakeFile("readme.txt", {"Read me.\n"}, 0, 1),
                builder::MakeFile("", {}, 0, 2),
                builder::MakeFile("c:\\system\\temp\\setup.exe", {"MZ\n"}, 0, 3),
                builder::MakeFile("!:\\system\\apps\\demo\\demo.ini", {}, 0, 4)};
  builder::Requisite system;
  system.names = {"EPOC Release 5", "EPOC Version 5"};
  demo.requisites = {system};
  shapes.push_back({"demo", demo});

  builder::Description languages;
  languages.languages = {1, 2, 3};
  languages.components = {"Three", "Trois", "Drei"};
  languages.files = {builder::MakeFile("c:\\m\\m.rsc", {"en\n", "fr\n", "de\n"}, 1),
                     builder::MakeFile("c:\\m\\m.app", {"app\n"}, 3),
                     builder::MakeFile("c:\\m\\m.txt", {"text\n"}, 2)};
  builder::Requisite first, second;
  first.names = {"one", "un", "eins"};
  second.names = {"", "deux", ""};
  languages.requisites = {first, second};
  shapes.push_back({"languages", languages});

  builder::Description odd;
  odd.components = {"Odd"};
  odd.files = {builder::MakeFile("", {"nameless"}), builder::MakeFile("c:\\dir\\", {"dir"}),
               builder::MakeFile(std::string("c:\\zero\0byte", 12), {"zero"}),
               builder::MakeFile("c:\\empty.dat", {""}),
               builder::MakeFile("c:\\odd.bin", {"odd"}, 0, 0xFFFFFFFF)};
  odd.files[0].source.clear();
  shapes.push_back({"odd-names", odd});

  builder::Description shared;
  shared.share_strings = true;
  shared.components = {"Shared"};
  shared.files = {builder::MakeFile("c:\\one\\same.txt", {"first\n"}),
                  builder::MakeFile("c:\\two\\same.txt", {"2\n"}),
                  builder::MakeFile("c:\\two\\same.txt", {"third\n"})};
  shapes.push_back({"shared", shared});

  shapes.push_back({"synthetic", builder::Synthetic(40, 3)});

  std::vector<Sample> samples;
  for (const auto& shape : shapes) {
    Sample sample;
    sample.name = shape.first;
    sample.bytes = builder::Build(shape.second, &sample.layout);
    // Starts at the package's size and drops to the lowest data offset: offsets 700 and 650 in 900
    // bytes give 650.
    sample.structure_end = (uint32_t)sample.bytes.size();
    for (const auto& variants : sample.layout.data)
      for (uint32_t at : variants)
        if (at < sample.structure_end) sample.structure_end = at;
    samples.push_back(std::move(sample));
  }
  return samples;
}

Outcome VelkatInProcess(const std::vector<std::string>& args, const std::string& dir,
                        const std::string& input) {
  std::vector<std::string> words = args;
  std::vector<char*> argv;
  // The pointers refer into words, which must outlive the call and not be resized; the closing
  // null is not counted in argc.
  for (std::string& word : words) argv.push_back(&word[0]);
  argv.push_back(nullptr);
  Redirection r;
  Redirect(&r, dir, input);
  Outcome outcome;
  outcome.status = VelkatMain((int)words.size(), argv.data());
  outcome.out = Restore(&r);
  return outcome;
}

std::string CaptureOutput(const std::string& dir, void (*fn)(void*), void* context) {
  Redirection r;
  Redirect(&r, dir, "");
  fn(context);
  return Restore(&r);
}

} // namespace hardening

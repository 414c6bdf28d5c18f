// libyat through its public interface alone: any bytes as a package, opened from memory
// or through the read callback, then a random sequence of calls on it.
//
// Input: a COUNT byte, COUNT calls of three bytes each (what, and two arguments), then the
// PACKAGE. Bit 7 of COUNT opens it through the read callback in place of memory.
//
// What must hold: every call returns a status the interface names and leaves its texts
// ended; a read gives the package's own bytes at the variant's offset; a walk gives what
// the model of the entries holds; an extraction into a fresh folder writes only files
// below it, within its cap; closing gives back every block and closes the reader once.
#include <ftw.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "library/libyat.h"
#include "package/alloc.h"

namespace {

// The folder that extractions write into, "out" below the temporary folder made in
// LLVMFuzzerInitialize. It is not created there, and Extract removes it before each run.
std::string g_out;

// Aborts instead of returning an error, since the fuzzer records an abort as a crash together with
// its input. Unlike assert, it also stays active under NDEBUG.
void Check(bool ok, const char* what) {
  if (!ok) {
    fprintf(stderr, "fuzz_library: %s\n", what);
    abort();
  }
}

// Callers pass the struct without filling it, so the library has to set status and end the reason
// on success too.
void CheckError(const yat_error& error, yat_status status) {
  Check(error.status == status, "the error's status is the call's");
  Check(memchr(error.reason, 0, sizeof error.reason) != nullptr, "the reason ends");
  Check(status == YAT_OK || error.reason[0] != '\0', "a failure has its reason");
}

// A view of the fuzzer's input that owns nothing. It is also the context that ReadAt gets, so it
// must outlive the package.
struct Bytes {
  const uint8_t* data;
  size_t size;
};

// How often the package closed the reader: once, by yat_close.
int g_reader_closed = 0;
void CloseReader(void*) { ++g_reader_closed; }

// Returns the count copied, short at the end and 0 from there on: of 10 bytes, 5 asked at offset 8
// give 2.
int64_t ReadAt(void* context, uint64_t offset, void* buffer, uint64_t size) {
  const Bytes* b = static_cast<const Bytes*>(context);
  if (offset >= b->size) return 0;
  // The offset is below the size here, so the subtraction cannot wrap, while offset + size could.
  const uint64_t n = size < b->size - offset ? size : b->size - offset;
  memcpy(buffer, b->data + offset, (size_t)n);
  return (int64_t)n;
}

int Remove(const char* path, const struct stat*, int, struct FTW*) { return remove(path); }

// A relative path of plain components: none empty, "." or "..".
bool BelowTheFolder(const char* path) {
  if (path == nullptr || path[0] == '\0') return false;
  for (const char* at = path;;) {
    const char* end = strchr(at, '/');
    const size_t n = end != nullptr ? (size_t)(end - at) : strlen(at);
    // The zero length also catches a leading slash, a double one and a trailing one: after "a/"
    // the rest is empty, so n is 0.
    if (n == 0 || (n == 1 && at[0] == '.') || (n == 2 && at[0] == '.' && at[1] == '.'))
      return false;
    if (end == nullptr) return true;
    at = end + 1;
  }
}

void Walk(yat_package* p, uint32_t language) {
  yat_walk* walk = nullptr;
  yat_error error;
  const yat_status started = yat_walk_start(p, language, &walk, &error);
  CheckError(error, started);
  if (started != YAT_OK) return;
  yat_walked w;
  w.size = sizeof w;
  yat_entry e;
  e.size = sizeof e;
  int more;
  uint32_t count = 0;
  while ((more = yat_walk_next(walk, &w)) == 1) {
    Check(w.index == count, "the walk goes in order");
    if (yat_get_entry(p, count, &e) == YAT_OK) {
      Check(w.destination.length == e.destination.length &&
                memcmp(w.destination.bytes, e.destination.bytes, w.destination.length) == 0,
            "the walk's destination is the model's");
      // Stays 0 when the variant lookup fails, so the walk has to report 0 for such an entry too.
      uint64_t length = 0;
      yat_entry_variant(p, count, yat_variant_for_language(p, count, language), nullptr, &length);
      Check(w.length == length, "the walk's length is the model's");
    }
    ++count;
  }
  Check(more == 0, "a walk over memory reads every record");
  Check(count == yat_entry_count(p), "the walk sees every entry");
  yat_walk_end(walk);
}

// The one byte `at` picks both the variant and the position where the read starts.
void Read(yat_package* p, const Bytes& bytes, uint32_t index, uint8_t at) {
  yat_entry e;
  e.size = sizeof e;
  if (yat_get_entry(p, index, &e) != YAT_OK) return;
  const uint32_t variant = at % (e.variant_count + 1); // one past the end now and then
  uint64_t offset = 0, length = 0;
  const bool known = yat_entry_variant(p, index, variant, &offset, &length) == YAT_OK;
  unsigned char buffer[300];
  // Not 0, so that a read of no bytes still has to set it to pass the comparison with want.
  uint64_t got = 7;
  yat_error error;
  // Runs from 0 to length inclusive, so a read may start right at the end and want nothing. With
  // length 10 and at 3, 111 % 11 starts it at 1.
  const uint64_t from = length != 0 ? (uint64_t)at * 37 % (length + 1) : 0;
  const yat_status status = yat_read(p, index, variant, from, buffer, sizeof buffer, &got, &error);
  CheckError(error, status);
  if (!known) {
    Check(status == YAT_ERROR_ARGUMENT, "no such variant");
    return;
  }
  // The variant's whole range counts, not just the part asked for: in a package of 100 bytes, 20
  // bytes at offset 90 must fail even when read from their start.
  if (length != 0 && offset + length > bytes.size) {
    Check(status == YAT_ERROR_READ, "data past the end is a read error");
    return;
  }
  Check(status == YAT_OK, "data within the package reads");
  const uint64_t want = length - from < sizeof buffer ? length - from : sizeof buffer;
  Check(got == want, "a read gives what was asked within the data");
  Check(memcmp(buffer, bytes.data + offset + from, got) == 0, "a read gives the package's bytes");
}

// The remainder by 3 uses the whole byte and the flags use single bits of it: 37 gives existing
// mode 1, the small cap and a single entry.
void Extract(yat_package* p, uint8_t how, uint8_t language) {
  // FTW_DEPTH visits contents before their folder, as remove takes only empty folders. FTW_PHYS
  // follows no symbolic link, so nothing outside is deleted. Before the first extraction there is
  // no folder, and the failure is ignored.
  nftw(g_out.c_str(), Remove, 16, FTW_DEPTH | FTW_PHYS);
  yat_extract_options options;
  yat_extract_defaults(&options);
  options.language = language % (yat_language_count(p) + 1);
  options.existing = (yat_existing)(how % 3);
  options.max_output = (how & 4) ? 256 : 1u << 20;
  options.names.keep_drive = (how & 8) != 0;
  options.names.flat = (how & 16) != 0;
  // Not reduced to the entry count, so it may name no entry. It must live until yat_extract
  // returns, because options points to it.
  uint32_t one = language;
  if (how & 32) {
    options.entries = &one;
    options.entry_count = 1;
  }
  struct Count {
    uint64_t written;
  } count = {0};
  options.context = &count;
  // Captures nothing, so that it converts to a plain function pointer; its state comes through
  // context.
  options.result = [](void* context, const yat_entry_result* r) {
    Check(r->outcome <= YAT_OUTCOME_NO_NAME, "an outcome the interface names");
    Check(r->outcome != YAT_OUTCOME_WRITTEN || BelowTheFolder(r->path),
          "a written path lies below the folder");
    Check(r->outcome != YAT_OUTCOME_REFUSED || r->reason != nullptr, "a refusal says why");
    if (r->outcome == YAT_OUTCOME_WRITTEN) ++static_cast<Count*>(context)->written;
  };
  yat_error error;
  const yat_status status = yat_extract(p, g_out.c_str(), &options, &error);
  CheckError(error, status);
  Check(status == YAT_OK || status == YAT_ERROR_EXTRACT || status == YAT_ERROR_ARGUMENT ||
            status == YAT_ERROR_NO_MEMORY,
        "an extraction's status");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // A writable array, because mkdtemp puts the final name in place of the X's.
  char folder[] = "/tmp/fuzz_library.XXXXXX";
  Check(mkdtemp(folder) != nullptr, "a folder for the extractions");
  g_out = std::string(folder) + "/out";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const size_t calls = data[0] & 0x3F;
  const bool through_reader = (data[0] & 0x80) != 0;
  // Must come before the package's size is computed, which would wrap on a short input. A COUNT of
  // 0x82 means the reader and two calls: the script is bytes 1 to 6, the package starts at byte 7.
  if (size < 1 + 3 * calls) return 0;
  const uint8_t* script = data + 1;
  const Bytes bytes = {data + 1 + 3 * calls, size - 1 - 3 * calls};
  const long live = AllocLiveBlocks();

  yat_package* p = nullptr;
  yat_error error;
  const yat_status opened =
      through_reader
          ? yat_open_reader(ReadAt, CloseReader, const_cast<Bytes*>(&bytes), bytes.size, &p, &error)
          : yat_open_memory(bytes.data, bytes.size, &p, &error);
  CheckError(error, opened);
  Check((opened == YAT_OK) == (p != nullptr), "a handle exactly when opened");
  Check(opened == YAT_OK || opened == YAT_ERROR_BAD_PACKAGE || opened == YAT_ERROR_NO_MEMORY,
        "an open's status");
  if (p != nullptr) {
    for (size_t c = 0; c < calls; ++c) {
      const uint8_t what = script[3 * c], a = script[3 * c + 1], b = script[3 * c + 2];
      const uint32_t entries = yat_entry_count(p);
      // Reaches one past the last entry: with 4 entries, 9 gives 4. In an empty package every
      // index is out of range, so the byte is used as it is.
      const uint32_t index = entries != 0 ? a % (entries + 1) : a;
      switch (what % 9) {
      case 0: {
        yat_header h;
        h.size = sizeof h;
        Check(yat_get_header(p, &h) == YAT_OK && h.file_count == entries, "the header");
        break;
      }
      case 1:
        for (uint32_t l = 0; l < yat_language_count(p); ++l) {
          const yat_text t = yat_component_name(p, l);
          Check(t.bytes[t.length] == '\0', "a name ends in a zero byte");
        }
        for (uint32_t r = 0; r < yat_requisite_count(p) && r < 4; ++r) {
          // The language may be one past the last; the text must still point to an ended string.
          const yat_text t = yat_requisite_name(p, r, b % (yat_language_count(p) + 1));
          Check(t.bytes[t.length] == '\0', "a requisite's name ends in a zero byte");
        }
        break;
      case 2: {
        char path[4097];
        yat_name_options names = {sizeof names, b & 1, (char)('a' + b % 26),
                                  (b >> 1) & 1, 0,     (b & 4) ? "auto" : nullptr};
        const yat_status s = yat_entry_safe_path(p, index, &names, path, sizeof path, &error);
        CheckError(error, s);
        if (s == YAT_OK)
          Check(path[0] != '/' && strstr(path, "\\") == nullptr, "a safe path is relative");
        break;
      }
      case 3: {
        // Starts at 0 rather than -1, so a call that returns 1 has to set it. With no entries, 0
        // would fail the second check as well.
        int64_t hidden = 0;
        const int reachable = yat_entry_reachable(p, index, &hidden);
        Check(reachable != 1 || hidden == -1, "a reachable entry is hidden by none");
        Check(hidden < (int64_t)entries, "hidden by an entry of the package");
        break;
      }
      case 4: Read(p, bytes, index, b); break;
      case 5: Walk(p, b % (yat_language_count(p) + 1)); break;
      case 6: {
        yat_test_result result;
        result.size = sizeof result;
        const yat_status s = yat_test(p, nullptr, nullptr, &result, &error);
        CheckError(error, s);
        Check((s == YAT_ERROR_NOT_WHOLE) == (result.past_end != 0 || result.unreadable != 0) ||
                  s == YAT_ERROR_NO_MEMORY,
              "not whole exactly when data is past the end or unreadable");
        break;
      }
      case 7:
        if (c + 1 == calls) Extract(p, b, a); // the last call only: it writes files
        break;
      default: Check(yat_detect(bytes.data, bytes.size) <= 1, "detection"); break;
      }
    }
  }
  // The package takes the reader over: a failed open closes it, yat_close else.
  Check(g_reader_closed == (through_reader && opened != YAT_OK ? 1 : 0),
        "the reader open exactly while the package is");
  // Also runs with a null handle after a failed open, and must not close the reader a second time
  // then.
  yat_close(p);
  Check(g_reader_closed == (through_reader ? 1 : 0), "the reader closed once");
  // The process goes on to the next input, which has to start from zero.
  g_reader_closed = 0;
  Check(AllocLiveBlocks() == live, "every block given back");
  return 0;
}

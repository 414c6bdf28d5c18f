// A package's texts decoded from the code page its names are read in, with yat's tables and
// its auto rule, so that a program shows the names yat list shows.
#include <string.h>

#include "library/handle.h"
#include "yat/code_pages.h"
#include "yat/encoding.h"
#include "yat/paths.h"

extern "C" {

yat_status yat_decode_text(const yat_package* package, const yat_name_options* options,
                           const char* bytes, uint64_t length, char* out, uint64_t capacity,
                           uint64_t* written, yat_error* error) {
  if (package == nullptr || (bytes == nullptr && length != 0) || out == nullptr)
    return Fail(error, YAT_ERROR_ARGUMENT, 0, "no package, text or buffer");
  if (options != nullptr && options->size < sizeof(yat_name_options))
    return Fail(error, YAT_ERROR_ARGUMENT, 0, "the name options are of an unknown size");
  NamePolicy policy;
  const yat_status chosen = PolicyOf(package, options, &policy, error);
  if (chosen != YAT_OK) return chosen;
  if (capacity < 3 * length + 1)
    return Fail(error, YAT_ERROR_ARGUMENT, 0, "the text needs %llu bytes of room",
                (unsigned long long)(3 * length + 1));
  const CodePage* page = policy.code_page != nullptr ? policy.code_page : DefaultCodePage();
  const unsigned char* text = reinterpret_cast<const unsigned char*>(bytes);
  uint64_t used = 0;
  for (uint64_t i = 0; i < length;) {
    // Each byte or pair is one character, at most 3 bytes of UTF-8: one that the page leaves
    // undefined is the stand-in that the decoder gives it (a C1 control, U+FFFD).
    const DecodedCharacter c = DecodeCharacter(page, text + i, (size_t)(length - i));
    used += PutUtf8(c.character, out + used);
    i += c.length;
  }
  out[used] = '\0';
  if (written != nullptr) *written = used;
  return Succeed(error);
}

} // extern "C"

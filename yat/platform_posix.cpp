// The POSIX side of yat's platform room: the shell has expanded the patterns already.
#include "yat/platform.h"

#include <errno.h>
#include <langinfo.h>
#include <locale.h>
#include <string.h>
#include <unistd.h>

void PrepareStandardStreams() {}

bool WriteStandardOutput(const char* bytes, size_t size) {
  while (size > 0) {
    const ssize_t written = write(1, bytes, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes += written;
    size -= (size_t)written;
  }
  return true;
}

bool StandardErrorIsTerminal() { return isatty(2) == 1; }

bool TerminalTakesUtf8() {
  // Only the character type is taken from the environment: numbers stay in the C form.
  if (setlocale(LC_CTYPE, "") == nullptr) return false;
  const char* codeset = nl_langinfo(CODESET);
  return codeset != nullptr && (strcmp(codeset, "UTF-8") == 0 || strcmp(codeset, "utf8") == 0);
}

int ForEachPackage(int count, char* const* words, int (*each)(void* context, const char* path),
                   void* context) {
  int status = 0;
  for (int i = 0; i < count; ++i) {
    const int one = each(context, words[i]);
    if (one > status) status = one;
  }
  return status;
}

bool SeveralPackages(int count, char* const*) { return count > 1; }

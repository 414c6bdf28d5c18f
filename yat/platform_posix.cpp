// The POSIX side of yat's platform room: the shell has expanded the patterns already.
#include "yat/platform.h"

#include <langinfo.h>
#include <locale.h>
#include <string.h>
#include <unistd.h>

void PrepareStandardStreams() {}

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

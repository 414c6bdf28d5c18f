/*
 * Swaps argv for the platform's words, then YatMain's status becomes the exit status.
 */
#include <stdio.h>

#include "yat/platform.h"
#include "yat/yat.h"

int main(int argc, char** argv) {
  // argc goes by address, so the count can change with the words.
  char** words = CommandLineWords(&argc, argv);
  if (words == nullptr) {
    fputs("yat: out of memory\n", stderr);
    // Same value as kYatFailed.
    return 1;
  }
  return YatMain(argc, words);
}

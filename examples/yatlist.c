/* yatlist: the destination path of every entry of a package, one a line, as yat list
 * prints them. cc yatlist.c $(pkg-config --cflags --libs libyat) -o yatlist */
#include <libyat.h>
#include <stdio.h>

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: yatlist PACKAGE\n");
    return 2;
  }
  yat_package* package;
  yat_error error;
  if (yat_open_path(argv[1], &package, &error) != YAT_OK) {
    fprintf(stderr, "yatlist: %s: %s\n", argv[1], error.reason);
    return 1;
  }
  yat_entry entry;
  entry.size = sizeof entry;
  for (uint32_t i = 0; i < yat_entry_count(package); ++i) {
    yat_get_entry(package, i, &entry);
    fwrite(entry.destination.bytes, 1, entry.destination.length, stdout);
    putchar('\n');
  }
  yat_close(package);
  return fflush(stdout) == 0 ? 0 : 1;
}

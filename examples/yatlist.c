/* yatlist: the destination path of every entry of a package, one a line, as yat list
 * prints them. cc yatlist.c $(pkg-config --cflags --libs libyat) -o yatlist */
#include <libyat.h>
#include <stdio.h>
#include <string.h>

/* The lines go out a block at a time, not a call of stdio for each name. */
static char block[1 << 16];
static size_t used;

static void put_line(const char* bytes, size_t size) {
  if (used + size + 1 > sizeof block) {
    fwrite(block, 1, used, stdout);
    used = 0;
  }
  if (size + 1 > sizeof block) {
    fwrite(bytes, 1, size, stdout);
    putchar('\n');
    return;
  }
  memcpy(block + used, bytes, size);
  used += size;
  block[used++] = '\n';
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: yatlist PACKAGE\n");
    return 2;
  }
  yat_package* package;
  yat_walk* walk;
  yat_error error;
  if (yat_open_path(argv[1], &package, &error) != YAT_OK) {
    fprintf(stderr, "yatlist: %s: %s\n", argv[1], error.reason);
    return 1;
  }
  if (yat_walk_start(package, 0, &walk, &error) != YAT_OK) {
    fprintf(stderr, "yatlist: %s: %s\n", argv[1], error.reason);
    yat_close(package);
    return 1;
  }
  yat_walked entry;
  entry.size = sizeof entry;
  int more;
  while ((more = yat_walk_next(walk, &entry)) == 1) {
    put_line(entry.destination.bytes, (size_t)entry.destination.length);
  }
  yat_walk_end(walk);
  yat_close(package);
  fwrite(block, 1, used, stdout);
  if (more < 0) fprintf(stderr, "yatlist: %s: a read of the package failed\n", argv[1]);
  return more == 0 && fflush(stdout) == 0 ? 0 : 1;
}

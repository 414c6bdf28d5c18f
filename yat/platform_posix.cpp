// The POSIX side of yat's platform room: the shell has expanded the patterns already.
#include "yat/platform.h"

#include <errno.h>
#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

char** CommandLineWords(int*, char** argv) { return argv; }

void PrepareStandardStreams() {}

FILE* OpenPackageFile(const char* path, int* error, NotAPackageFile* kind) {
  *error = 0;
  *kind = kIsAFile;
  int fd;
  do fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  while (fd < 0 && errno == EINTR);
  struct stat info;
  if (fd < 0) {
    *error = errno;
    // A socket cannot be opened at all: say what it is.
    if (*error == ENXIO && stat(path, &info) == 0 && S_ISSOCK(info.st_mode)) {
      *error = 0;
      *kind = kIsASocket;
    }
    return nullptr;
  }
  // Looked at on what was opened, so that nothing can swap it in between.
  if (fstat(fd, &info) != 0) {
    *error = errno;
  } else if (S_ISDIR(info.st_mode)) {
    *error = EISDIR;
  } else if (S_ISFIFO(info.st_mode)) {
    *kind = kIsAFifo;
  } else if (S_ISSOCK(info.st_mode)) {
    *kind = kIsASocket;
  } else if (S_ISCHR(info.st_mode)) {
    *kind = kIsACharacterDevice;
  } else {
    // A file of data (or a block device): its reads may wait as usual.
    const int flags = fcntl(fd, F_GETFL);
    FILE* file = nullptr;
    if (flags != -1 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0) file = fdopen(fd, "rb");
    if (file != nullptr) return file;
    *error = errno;
  }
  close(fd);
  return nullptr;
}

FILE* StandardInputAsFile(bool* terminal) {
  *terminal = isatty(0) == 1;
  struct stat info;
  if (fstat(0, &info) != 0 || !S_ISREG(info.st_mode) || lseek(0, 0, SEEK_CUR) != 0) return nullptr;
  const int fd = fcntl(0, F_DUPFD_CLOEXEC, 3);
  if (fd < 0) return nullptr;
  FILE* file = fdopen(fd, "rb");
  if (file == nullptr) close(fd);
  return file;
}

FILE* OpenUnnamedFile(int* error) {
  const char* folder = getenv("TMPDIR");
  if (folder == nullptr || folder[0] != '/') folder = "/tmp";
  int fd = -1;
#ifdef O_TMPFILE
  fd = open(folder, O_RDWR | O_TMPFILE | O_CLOEXEC, 0600);
#endif
  if (fd < 0) {
    // No unnamed files on this system or file system: a name, removed at once.
    char path[4096];
    if (snprintf(path, sizeof path, "%s/yat-stdin-XXXXXX", folder) >= (int)sizeof path) {
      *error = ENAMETOOLONG;
      return nullptr;
    }
    fd = mkstemp(path);
    if (fd < 0) {
      *error = errno;
      return nullptr;
    }
    unlink(path);
    fcntl(fd, F_SETFD, FD_CLOEXEC);
  }
  FILE* file = fdopen(fd, "w+b");
  if (file == nullptr) {
    *error = errno;
    close(fd);
  }
  return file;
}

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

bool PipesTakeUtf8() { return TerminalTakesUtf8(); }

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
